#include "commands/gather_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string_view>

#include "support/process.h"
#include "support/text.h"

namespace corvane {
namespace fs = std::filesystem;
namespace {

std::optional<std::string> read_whole_file(const fs::path& path) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0)
    return std::nullopt;
  std::string content;
  char buffer[16384];
  for (;;) {
    ssize_t n = read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return std::nullopt;
    if (n == 0)
      return content;
    content.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace

fs::path gather_dir(const std::string& project) {
  return fs::path(project) / ".cvn" / "gather";
}

fs::path requirements_file(const std::string& project) {
  return gather_dir(project) / "source-requirements.txt";
}

fs::path outline_file(const std::string& project) {
  return gather_dir(project) / "outline.json";
}

std::optional<Json> load_saved_outline(const std::string& project) {
  std::optional<std::string> text = read_whole_file(outline_file(project));
  if (!text || !is_valid_utf8(*text))
    return std::nullopt;
  Json value = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded())
    return std::nullopt;
  return value;
}

std::optional<std::string> write_text_file(const fs::path& path, const std::string& content) {
  UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0)
    return os_error_text(errno);
  std::string_view rest(content);
  while (!rest.empty()) {
    ssize_t n = write(fd.get(), rest.data(), rest.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return os_error_text(errno);
    rest.remove_prefix(static_cast<size_t>(n));
  }
  // A failing close can be the first report of a full disk.
  if (close(fd.release()) != 0)
    return os_error_text(errno);
  return std::nullopt;
}

std::optional<FileSnapshot> snapshot_file(const fs::path& path) {
  std::error_code ec;
  FileSnapshot snapshot;
  snapshot.modified = fs::last_write_time(path, ec);
  if (ec)
    return std::nullopt;
  std::optional<std::string> content = read_whole_file(path);
  if (!content)
    return std::nullopt;
  snapshot.size = content->size();
  snapshot.content_hash = std::hash<std::string>{}(*content);
  return snapshot;
}

}  // namespace corvane
