/*
 * Checks a path given as text by its form, file name and parent folder before opening anything,
 * then returns the file's text or a failure that says which step refused it.
 */
#include "commands/install_log.h"

#include <filesystem>
#include <system_error>

#include "installer/transcript.h"
#include "support/environ.h"
#include "support/file_read.h"
#include "support/paths.h"
#include "support/process.h"
#include "support/text.h"

namespace corvane {
namespace fs = std::filesystem;

CommandResult read_install_log(const std::string& path) {
  const fs::path given(trim(path));
  std::optional<fs::path> folder = transcript_folder(EnvBlock::current());
  std::error_code ec;
  // The folder is tested first because it is dereferenced below. The parents are compared as
  // directories on disk, not as spellings, and a lookup error lands in `ec` and counts as no
  // match.
  const bool ours = folder && given.is_absolute() &&
                    is_transcript_name(given.filename().string()) &&
                    fs::equivalent(given.parent_path(), *folder, ec);
  if (!ours) {
    return CommandResult::failure("Not an install log of Corvane Setup: " + path_text(given),
                                  "Only the install logs in the cache folder can be read.");
  }
  // Not through a link, and never a FIFO: opening one for reading waits for a writer.
  FileRead read = read_file(given, static_cast<size_t>(-1), Links::kRefuse);
  // A link with a transcript's name passes the checks above and is refused here.
  if (read.not_regular)
    return CommandResult::failure(not_regular_file_text(given));
  if (!read.ok()) {
    return CommandResult::failure(
        "Cannot read the install log " + path_text(given) + ": " + os_error_text(read.error) + ".",
        "Open the log file from its folder instead.");
  }
  // Bytes that are not UTF-8 do not fail the read, unlike in a saved outline.
  return CommandResult{true, decode_utf8_lossy(read.content), "", std::nullopt};
}

}  // namespace corvane
