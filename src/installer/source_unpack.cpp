/*
 * Runs an archive through unpack_archive_file under the configured limits and turns the outcome
 * into a CommandResult. unpack_archive announces the step for the downloaded archive and hands
 * over to unpack_source, which does the work.
 */
#include "installer/source_unpack.h"

#include "installer/progress.h"

namespace corvane {
namespace fs = std::filesystem;

namespace {

// Archives from this size on show their unpacking as it goes.
constexpr std::uint64_t kUnpackReportBytes = 20'000'000;
constexpr std::size_t kUnpackReportMembers = 5'000;

}  // namespace

CommandResult unpack_archive(const InstallContext& context, const WorkPaths& paths) {
  emit_progress(context.sink, stage::kExtracting, 48, "Unpacking CLI source…", false);
  UnpackOptions options;
  options.strip_lone_top_folder = true;
  return unpack_source(context, paths.archive, paths.source, "The downloaded archive", options);
}

CommandResult unpack_source(const InstallContext& context, const fs::path& archive,
                            const fs::path& dest, std::string_view shown, UnpackOptions options) {
  const Settings& settings = context.config.settings;
  // The limits, cancel check and progress callback replace whatever the caller set; other options,
  // such as strip_lone_top_folder, pass through.
  options.max_bytes = settings.unpack_max_bytes;
  options.max_members = settings.unpack_max_members;
  options.stop = [&context] { return context.cancelled(); };
  int shown_percent = 0;
  // Captures shown_percent by reference, which holds because the unpacking ends before this
  // function returns.
  options.progress = [&](const UnpackProgress& progress) {
    // The CLI's own source unpacks in a blink; only a large archive needs to show that it moves.
    if (progress.total_members < kUnpackReportMembers && progress.total_bytes < kUnpackReportBytes)
      return;
    const int percent = progress.percent();
    // Each whole percent is shown at most once, and 0 not at all.
    if (percent <= shown_percent)
      return;
    shown_percent = percent;
    // Maps 0 to 100 onto 48 to 54 in whole numbers: 50 gives 48 + 300 / 100 = 51.
    emit_progress(context.sink, stage::kExtracting, static_cast<uint8_t>(48 + percent * 6 / 100),
                  "Unpacked " + std::to_string(percent) + " %", false);
  };
  UnpackOutcome outcome = unpack_archive_file(archive, dest, options);
  if (!outcome.ok())
    return unpack_failure(outcome, shown, options);
  return CommandResult{true, "", "", std::nullopt};
}

}  // namespace corvane
