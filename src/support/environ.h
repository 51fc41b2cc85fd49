// A process environment as a value: read from this process, changed, handed to a child.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// What the shell sets for itself and its web process, and no program it starts inherits: a
// browser or file manager opened from the wizard would run with them too.
struct ShellSetting {
  const char* name;
  const char* value;
};
inline constexpr ShellSetting kShellSettings[] = {
    // One small page needs no JIT: the interpreter draws it as fast, holds the install log well
    // above its pace, leaves megabytes of compiler code untouched, and offers less to an exploit.
    {"JSC_useJIT", "false"},
    // The page is drawn in software. GDK's GL probe and WebKit's DMA-BUF renderer only delay the
    // first frame, and the renderer's buffers cost the app ~4.5 MiB.
    {"GDK_GL", "disable"},
    {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
    // The web process paints on its own thread rather than handing tiles to a worker and waiting.
    {"WEBKIT_SKIA_CPU_PAINTING_THREADS", "0"},
};

class EnvBlock {
 public:
  // A copy of this process's environment as it is now.
  static EnvBlock current();
  // What every child starts from: this process's environment without kShellSettings.
  static EnvBlock for_children();

  std::optional<std::string> get(const std::string& name) const;
  void set(const std::string& name, std::string value);
  void unset(const std::string& name);
  // "NAME=VALUE" strings for exec.
  std::vector<std::string> entries() const;

 private:
  std::map<std::string, std::string> vars_;
};

}  // namespace corvane
