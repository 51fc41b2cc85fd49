// The install-progress event and the rule that turns a line of tool output into a percentage.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/event_sink.h"

namespace corvane {

inline constexpr const char* kInstallProgressEvent = "install-progress";

// Stage names shown by the page.
namespace stage {
inline constexpr const char* kPreparing = "Preparing";
inline constexpr const char* kDownloading = "Downloading CLI";
inline constexpr const char* kExtracting = "Extracting";
inline constexpr const char* kInstalling = "Installing CLI";
inline constexpr const char* kVerifying = "Verifying";
inline constexpr const char* kInstalled = "Installed";
inline constexpr const char* kFailed = "Failed";
}  // namespace stage

// Install-progress events of one stage whose record is kept between sends, so a stream of lines
// reuses its storage instead of building a record per line. One per thread.
class ProgressEvents {
 public:
  explicit ProgressEvents(std::string_view stage);
  ProgressEvents(const ProgressEvents&) = delete;
  ProgressEvents& operator=(const ProgressEvents&) = delete;

  // A sink that fails is ignored.
  void emit(EventSink& sink, uint8_t percent, std::string_view line, bool done = false);

 private:
  OrderedJson payload_;
  OrderedJson* percent_;
  OrderedJson* line_;
  OrderedJson* done_;
};

// Sends one install-progress event; a sink that fails is ignored.
void emit_progress(EventSink& sink, std::string_view stage, uint8_t percent, std::string_view line,
                   bool done);

// The run's new percent after `line`; never below `current` unless `current` exceeds 95.
uint8_t next_percent(std::string_view line, uint8_t current);

}  // namespace corvane
