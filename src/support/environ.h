// A process environment as a value: read from this process, changed, handed to a child.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

class EnvBlock {
 public:
  // A copy of this process's environment as it is now.
  static EnvBlock current();

  std::optional<std::string> get(const std::string& name) const;
  void set(const std::string& name, std::string value);
  void unset(const std::string& name);
  // "NAME=VALUE" strings for exec.
  std::vector<std::string> entries() const;

 private:
  std::map<std::string, std::string> vars_;
};

}  // namespace corvane
