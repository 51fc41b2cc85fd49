/*
 * Keeps an environment as a map from name to value, filled from the process's environ and turned
 * back into strings for exec. Changes touch the map alone, so the running process's own
 * environment stays as it was.
 */
#include "support/environ.h"

#include <cstring>

extern char** environ;

namespace corvane {

EnvBlock EnvBlock::current() {
  EnvBlock block;
  for (char** entry = environ; entry && *entry; ++entry) {
    const char* eq = std::strchr(*entry, '=');
    // The first '=' splits the entry, so "A=b=c" gives A the value "b=c"; an entry without a name
    // is skipped.
    if (!eq || eq == *entry)
      continue;
    // emplace keeps the first of two entries with the same name.
    block.vars_.emplace(std::string(*entry, static_cast<size_t>(eq - *entry)), std::string(eq + 1));
  }
  return block;
}

EnvBlock EnvBlock::for_children() {
  EnvBlock block = current();
  for (const ShellSetting& setting : kShellSettings)
    block.unset(setting.name);
  return block;
}

std::optional<std::string> EnvBlock::get(const std::string& name) const {
  auto it = vars_.find(name);
  if (it == vars_.end())
    return std::nullopt;
  return it->second;
}

void EnvBlock::set(const std::string& name, std::string value) {
  vars_[name] = std::move(value);
}

void EnvBlock::unset(const std::string& name) {
  vars_.erase(name);
}

std::vector<std::string> EnvBlock::entries() const {
  std::vector<std::string> out;
  out.reserve(vars_.size());
  for (const auto& [name, value] : vars_)
    out.push_back(name + "=" + value);
  return out;
}

}  // namespace corvane
