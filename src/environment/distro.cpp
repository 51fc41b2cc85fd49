/*
 * Picks a package command for the machine by reading two values out of os-release text. Parsing
 * keeps the ID and ID_LIKE values in lower case, and first_known then offers the ID, followed by
 * the ID_LIKE entries in their order, to one of two lookup functions. A missing or unreadable file
 * gives no error: it turns into empty text, an empty OsRelease and finally no command, which
 * pipx_install_advice replaces with general words.
 */
#include "environment/distro.h"

#include <fstream>
#include <sstream>

#include "support/text.h"

namespace corvane {
namespace {

// A shell-style value: double quotes with backslash escapes, single quotes verbatim, or bare.
std::string unquote(std::string_view value) {
  std::string out;
  // Holds the quote character that is open, 0 outside quotes. The other kind of quote inside it is
  // plain text, so "it's" in double quotes keeps its apostrophe.
  char quote = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (quote == 0 && (c == '"' || c == '\'')) {
      quote = c;
    } else if (c == quote) {
      quote = 0;
    } else if (c == '\\' && quote != '\'' && i + 1 < value.size()) {
      out += value[++i];
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::istringstream in{std::string(text)};
  for (std::string word; in >> word;)
    out.push_back(word);
  return out;
}

// Ids are compared in lower case, as parse_os_release stores them.
std::optional<std::string> command_for(std::string_view id) {
  if (id == "debian" || id == "ubuntu")
    return "sudo apt install pipx";
  if (id == "fedora" || id == "rhel" || id == "centos")
    return "sudo dnf install pipx";
  if (id == "arch")
    return "sudo pacman -S python-pipx";
  if (id == "suse" || id == "sles" || starts_with(id, "opensuse"))
    return "sudo zypper install python3-pipx";
  return std::nullopt;
}

std::optional<std::string> python_command_for(std::string_view id) {
  if (id == "debian" || id == "ubuntu")
    return "sudo apt install python3 python3-venv";
  if (id == "fedora" || id == "rhel" || id == "centos")
    return "sudo dnf install python3";
  if (id == "arch")
    return "sudo pacman -S python";
  if (id == "suse" || id == "sles" || starts_with(id, "opensuse"))
    return "sudo zypper install python311";
  return std::nullopt;
}

// With ID=linuxmint and ID_LIKE="ubuntu debian", the id gives nothing, "ubuntu" answers and
// "debian" is never asked.
template <class For>
std::optional<std::string> first_known(const OsRelease& release, For command_of) {
  if (auto command = command_of(release.id))
    return command;
  for (const auto& like : release.id_like) {
    if (auto command = command_of(like))
      return command;
  }
  return std::nullopt;
}

}  // namespace

OsRelease parse_os_release(std::string_view text) {
  OsRelease release;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string line = trim(text.substr(0, end));
    // A last line without a newline must empty the text here: npos + 1 wraps to 0, so substr would
    // return the same text and the loop would never end.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    size_t equals = line.find('=');
    if (line.empty() || line.front() == '#' || equals == std::string::npos)
      continue;
    std::string key = line.substr(0, equals);
    std::string value = unquote(std::string_view(line).substr(equals + 1));
    // The key must match exactly, so VERSION_ID is passed over. When a key comes twice, the later
    // line wins.
    if (key == "ID")
      release.id = to_lower(value);
    else if (key == "ID_LIKE")
      release.id_like = words(to_lower(value));
  }
  return release;
}

std::optional<std::string> pipx_install_command(const OsRelease& release) {
  return first_known(release, command_for);
}

std::optional<std::string> python_install_command(const OsRelease& release) {
  return first_known(release, python_command_for);
}

OsRelease read_os_release(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  if (in)
    text << in.rdbuf();
  return parse_os_release(text.str());
}

std::string pipx_install_advice(const std::string& os_release_path) {
  return pipx_install_command(read_os_release(os_release_path))
      .value_or("install pipx with your system's package manager");
}

}  // namespace corvane
