// A short-lived worker with a stack of a chosen size (the platform default can be as small as
// 512 KiB for secondary threads).
#pragma once

#include <cstddef>
#include <functional>

namespace corvane {

inline constexpr std::size_t kContextStackSize = 8u * 1024u * 1024u;

// Runs `body` on a new thread whose stack holds `stack_bytes`, and waits for it to end. False
// when the thread could not be created (then `body` did not run).
bool run_on_sized_thread(std::size_t stack_bytes, const std::function<void()>& body);

}  // namespace corvane
