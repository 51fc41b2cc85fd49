/*
 * Finds a project's name and version by scanning text line by line, without running Python, and
 * turns away a source that names another project. check_source_is_cli drives it:
 * read_source_project gathers the facts, for a folder through read_small_file and
 * read_project_files, for a wheel through read_wheel and header_value, and the verdict is drawn
 * from the SourceProject that results. Text that cannot be read leaves fields empty instead of
 * raising an error, and where there is something to build, a missing name counts in the source's
 * favour.
 */
#include "installer/source_identity.h"

#include <archive.h>
#include <archive_entry.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>

#include "installer/cli_package.h"
#include "support/ascii_text.h"
#include "support/file_read.h"
#include "support/paths.h"
#include "support/process.h"
#include "support/text.h"

namespace corvane {
namespace fs = std::filesystem;
namespace {

// Project files are small; a larger one is read only this far.
constexpr size_t kMaxProjectFile = 256 * 1024;

// Lets unique_ptr release the libarchive reader on each way out of read_wheel; archive_read_free
// also closes the file.
struct ReaderFree {
  void operator()(archive* a) const { archive_read_free(a); }
};

// "Corvane_CLI", "corvane.cli" and "corvane-cli" are one distribution name.
std::string normalized_name(std::string_view name) {
  std::string out;
  for (char c : ascii_lower(trim(name))) {
    const bool separator = c == '-' || c == '_' || c == '.';
    // A run of separators becomes one dash: in "corvane-_cli" the underscore finds a dash already
    // at the end of `out` and is dropped, giving "corvane-cli".
    if (separator && !out.empty() && out.back() == '-')
      continue;
    out += separator ? '-' : c;
  }
  return out;
}

// The trailing comment is cut first, so that the closing quote is the last character when the
// quotes are tested: `"1.2" # beta` becomes `"1.2"` and then 1.2. A # with no space before it
// stays in the value.
std::string unquoted(std::string_view value) {
  std::string text = trim(value);
  const size_t comment = text.find(" #");
  if (comment != std::string::npos)
    text = trim(text.substr(0, comment));
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
      text.back() == text.front())
    return text.substr(1, text.size() - 2);
  return text;
}

// `key = value` lines of one `[section]` of an INI or TOML text.
std::optional<std::string> section_value(std::string_view text, std::string_view section,
                                         std::string_view key) {
  bool inside = false;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string line = trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (starts_with(line, "[")) {
      // Only the exact header opens the section, and any other line that starts with a bracket
      // closes it: after [project.urls], a `name` is no longer taken for the one in [project].
      inside = line == "[" + std::string(section) + "]";
      continue;
    }
    if (!inside)
      continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos || trim(std::string_view(line).substr(0, equals)) != key)
      continue;
    std::string value = unquoted(std::string_view(line).substr(equals + 1));
    // An empty value does not end the search, so a caller gets a non-empty text or nothing.
    if (!value.empty())
      return value;
  }
  return std::nullopt;
}

// `key="value"` as a setup() argument.
std::optional<std::string> call_argument(std::string_view text, std::string_view key) {
  for (size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
    // Passes over the tail of a longer identifier, such as the `name` in `package_name="x"`. A
    // word that goes on after the key, like `names=`, fails below, where an equals sign must come
    // next.
    if (at > 0 &&
        (is_ascii_letter(text[at - 1]) || is_ascii_digit(text[at - 1]) || text[at - 1] == '_'))
      continue;
    size_t i = at + key.size();
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
      ++i;
    if (i >= text.size() || text[i] != '=')
      continue;
    ++i;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
      ++i;
    // Only a quoted literal counts. `name=NAME` and `name == "x"` have no quote at this point, so
    // the search goes on to the key's next occurrence.
    if (i >= text.size() || (text[i] != '"' && text[i] != '\''))
      continue;
    const char quote = text[i];
    const size_t close = text.find(quote, i + 1);
    if (close == std::string_view::npos)
      return std::nullopt;
    return std::string(text.substr(i + 1, close - i - 1));
  }
  return std::nullopt;
}

// A wheel's METADATA header: "Name: …", "Version: …".
std::optional<std::string> header_value(std::string_view text, std::string_view key) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (trim(line).empty())
      break;  // the headers end at the first blank line
    // The colon belongs to the match, so a longer header that merely begins with the key is not
    // taken.
    if (starts_with(line, std::string(key) + ":"))
      return trim(line.substr(key.size() + 1));
  }
  return std::nullopt;
}

// The first kMaxProjectFile bytes of a project file; empty when there is none or it cannot be
// read (its build says why). Only a regular file is read: opening a FIFO would wait for a writer.
struct ProjectFile {
  std::string text;
  bool not_regular = false;
};

ProjectFile read_small_file(const fs::path& path) {
  ProjectFile file;
  // O_NONBLOCK makes the open of a FIFO return at once, so its type can be checked below; O_NOCTTY
  // keeps a terminal device from becoming the controlling terminal.
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat info {};
  // errno is tested before stat() can overwrite it. A regular file that may not be opened keeps
  // not_regular false and its text empty.
  if (fd.get() < 0) {
    // A socket cannot be opened at all; it is still something in the file's place.
    file.not_regular = errno != ENOENT && stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
    return file;
  }
  // The type comes from the open descriptor, so the file checked is the file read even if the path
  // is replaced in between.
  if (fstat(fd.get(), &info) != 0)
    return file;
  if (!S_ISREG(info.st_mode)) {
    file.not_regular = true;
    return file;
  }
  file.text.resize(kMaxProjectFile);
  size_t got = 0;
  // read() may give less than was asked for, so it repeats until the buffer is full, the file ends
  // or an error comes; the bytes read before an error are kept.
  while (got < file.text.size()) {
    const ssize_t n = read(fd.get(), file.text.data() + got, file.text.size() - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    got += static_cast<size_t>(n);
  }
  file.text.resize(got);
  return file;
}

// A wheel's metadata and whether it holds the CLI's package.
struct ArchiveFiles {
  std::string metadata;
  bool any_build_file = false;
  bool cli_package = false;
  bool read_through = false;  // to its end: a damaged archive is the unpack's to explain
};

// Goes through the members in order. Only reaching the end sets read_through; an earlier stop
// leaves it false and returns what was gathered so far.
ArchiveFiles read_wheel(const fs::path& path) {
  ArchiveFiles files;
  std::unique_ptr<archive, ReaderFree> in(archive_read_new());
  if (!in)
    return files;
  archive_read_support_format_zip(in.get());
  if (archive_read_open_filename(in.get(), path.c_str(), 64 * 1024) != ARCHIVE_OK)
    return files;
  archive_entry* entry = nullptr;
  size_t members = 0;
  for (;;) {
    const int status = archive_read_next_header(in.get(), &entry);
    // An archive without members reaches its end too, but does not count as read through.
    if (status == ARCHIVE_EOF)
      files.read_through = members > 0;
    if (status != ARCHIVE_OK)
      break;
    ++members;
    const char* raw = archive_entry_pathname(entry);
    const std::vector<std::string_view> parts = path_parts(raw ? raw : "");
    if (parts.empty())
      continue;
    const std::string_view leaf = parts.back();
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      // The package folder must be the direct parent, at whatever depth: "src/cvn_cli/__init__.py"
      // counts, "cvn_cli/sub/__init__.py" does not.
      if (parts[i] == "cvn_cli" && leaf == "__init__.py" && i + 2 == parts.size())
        files.cli_package = true;
    }
    std::string* wanted = nullptr;
    if (parts.size() == 2 && ends_with(parts[0], ".dist-info") && leaf == "METADATA")
      wanted = &files.metadata;
    // Once one METADATA has given text, a later one is skipped like the other members.
    if (!wanted || !wanted->empty()) {
      // Skipped data is still read through, so a cut-short archive shows as one.
      if (archive_read_data_skip(in.get()) < ARCHIVE_WARN)
        break;
      continue;
    }
    files.any_build_file = true;
    std::string text(kMaxProjectFile, '\0');
    const la_ssize_t got = archive_read_data(in.get(), text.data(), text.size());
    if (got < 0)
      break;
    text.resize(static_cast<size_t>(got));
    *wanted = std::move(text);
  }
  return files;
}

// Looks in both usual layouts, the package at the top or under src. With the error_code overload,
// a path that cannot be examined counts as absent instead of throwing.
bool folder_has_cli_package(const fs::path& dir) {
  std::error_code ec;
  return fs::exists(dir / "cvn_cli/__init__.py", ec) ||
         fs::exists(dir / "src/cvn_cli/__init__.py", ec);
}

}  // namespace

// Name and version are each looked up on their own, in the order pyproject.toml, setup.cfg,
// setup.py, so a name from the first can be paired with a version from the last.
SourceProject read_project_files(std::string_view pyproject, std::string_view setup_cfg,
                                 std::string_view setup_py) {
  SourceProject project;
  project.has_build_files = !pyproject.empty() || !setup_cfg.empty() || !setup_py.empty();
  project.name = section_value(pyproject, "project", "name");
  project.version = section_value(pyproject, "project", "version");
  if (!project.name)
    project.name = section_value(setup_cfg, "metadata", "name");
  if (!project.version)
    project.version = section_value(setup_cfg, "metadata", "version");
  if (!project.name)
    project.name = call_argument(setup_py, "name");
  if (!project.version)
    project.version = call_argument(setup_py, "version");
  return project;
}

SourceProject read_source_project(const fs::path& path, SourceForm form) {
  if (form == SourceForm::kFolder) {
    std::error_code ec;
    // Asked apart from the reading: an empty or unreadable pyproject.toml yields no text but is
    // still there to build, so `any` replaces the has_build_files that was derived from the texts.
    const bool any = fs::exists(path / "pyproject.toml", ec) ||
                     fs::exists(path / "setup.cfg", ec) || fs::exists(path / "setup.py", ec);
    // The order must match the parameters of read_project_files; it also decides which irregular
    // file is reported when there are several.
    const fs::path names[] = {path / "pyproject.toml", path / "setup.cfg", path / "setup.py"};
    ProjectFile files[3];
    for (size_t i = 0; i < 3; ++i)
      files[i] = read_small_file(names[i]);
    SourceProject project = read_project_files(files[0].text, files[1].text, files[2].text);
    project.has_build_files = any;
    for (size_t i = 0; i < 3 && !project.not_regular; ++i) {
      if (files[i].not_regular)
        project.not_regular = names[i];
    }
    project.has_cli_package = folder_has_cli_package(path);
    return project;
  }
  const ArchiveFiles files = read_wheel(path);
  SourceProject project;
  project.readable = files.read_through;
  project.has_build_files = !files.metadata.empty();
  project.name = header_value(files.metadata, "Name");
  project.version = header_value(files.metadata, "Version");
  project.has_cli_package = files.cli_package;
  return project;
}

// The order of checks matters: an irregular file is reported first, since its text was never read
// and the source could otherwise pass as unnamed or be judged by another file.
Status check_source_is_cli(const fs::path& path, SourceForm form, const std::string& shown) {
  SourceProject project = read_source_project(path, form);
  if (project.not_regular) {
    return Failure::of(FailureKind::kSource, not_regular_file_text(*project.not_regular))
        .because("source-wrong-kind");
  }
  if (form == SourceForm::kWheel) {
    // The file name says what a wheel holds too, and a renamed one is caught by its metadata.
    const std::string file = path_text(path.filename());
    // Fills only what the metadata left open. For "foo-1.2-py3-none-any.whl" the dashes are at 3
    // and 7, so the name is "foo" and the version the 7 - 3 - 1 = 3 characters from 4, "1.2".
    const size_t dash = file.find('-');
    if (!project.name && dash != std::string::npos)
      project.name = file.substr(0, dash);
    if (!project.version && dash != std::string::npos) {
      const size_t next = file.find('-', dash + 1);
      project.version = file.substr(dash + 1, next == std::string::npos ? next : next - dash - 1);
    }
    // A wheel is already built, so the "no Python project" refusal below can only meet a folder.
    project.has_build_files = true;
  }
  if (!project.has_build_files) {
    return Failure::of(FailureKind::kSource, shown + " holds no Python project to build.")
        .because("no-project");
  }
  // Compared as it stands with a normalized name, so the constant must itself be lower case with
  // single dashes.
  const std::string cli(kCliDistribution);
  if (project.name && normalized_name(*project.name) == cli)
    return {};
  // A source that names nothing it can be told by is left to its build, which says more.
  if (project.has_cli_package || !project.name)
    return {};
  std::string holds = *project.name;
  if (project.version)
    holds += " " + *project.version;
  return Failure::of(FailureKind::kSource,
                     shown + " is not the Corvane CLI: it holds " + holds + ".")
      .because("source-not-cli");
}

}  // namespace corvane
