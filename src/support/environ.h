// A process environment as a value: read from this process, changed, handed to a child.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// The web engine's JIT switch, which the shell sets for its own web process alone.
inline constexpr const char* kWebProcessJitSwitch = "JSC_useJIT";

class EnvBlock {
 public:
  // A copy of this process's environment as it is now.
  static EnvBlock current();
  // What every child starts from: this process's environment without kWebProcessJitSwitch, or a
  // browser opened from the wizard would run its pages without JIT.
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
