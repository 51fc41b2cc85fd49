// The last lines of a long output, within a byte budget: a record that keeps a long run's head
// as it comes keeps its end here, and says how much lay between.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace corvane {

class TailLines {
 public:
  explicit TailLines(size_t keep_bytes) : keep_bytes_(keep_bytes) {}

  // Keeps `line` (its bytes and a line feed count against the budget), dropping the oldest
  // lines that no longer fit.
  void add(std::string_view line);
  // Bytes of the lines dropped so far, line feeds included.
  size_t dropped() const { return dropped_; }
  bool empty() const { return lines_.empty() && dropped_ == 0; }
  // The kept lines, oldest first; starts afresh.
  std::deque<std::string> take();

 private:
  size_t keep_bytes_;
  std::deque<std::string> lines_;
  size_t kept_ = 0;
  size_t dropped_ = 0;
};

}  // namespace corvane
