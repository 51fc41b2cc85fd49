// Runs one installer tool with both of its outputs streamed, line by line, as progress events.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/event_sink.h"
#include "core/records.h"
#include "environment/tool_env.h"
#include "installer/progress.h"
#include "installer/run_observer.h"
#include "support/process.h"

namespace corvane {

// What a caller's own reading makes of one output line.
struct LineVerdict {
  enum class Kind {
    kRule,  // shown and collected as it is, its percent from the progress rule
    kDrop,  // neither shown nor collected
    kShow,  // `line` shown and collected in its place, at `percent` (never below the run's)
  };
  Kind kind = Kind::kRule;
  uint8_t percent = 0;
  std::string line;

  static LineVerdict rule() { return {Kind::kRule, 0, {}}; }
  static LineVerdict drop() { return {Kind::kDrop, 0, {}}; }
  static LineVerdict show(uint8_t percent, std::string line) {
    return {Kind::kShow, percent, std::move(line)};
  }
};

// How a streamed run ended, beyond its result.
struct StreamedRun {
  CommandResult result;
  bool exited = false;  // it ran and was waited for; `status` holds how it ended
  ExitStatus status;
  bool timed_out = false;
  bool cancelled = false;  // ended when the cancel signal (or one of its parents) rose
};

// What an installer tool's output becomes: one event (with the stage) per non-empty line, the
// percent moving from the start percent by the progress rule, both streams interleaved in the
// answer's `stdout` (at most kCommandOutputCap of it, then a line for the rest). A password in an
// address of a line is never shown. One per run, used on the thread that runs it:
//
//   StreamedLines lines(stage::kInstalling, 55, context.sink);
//   StreamedRun ended = lines.result(command, run(command, lines.options(base)));
class StreamedLines {
 public:
  // Asked first for every non-empty line.
  using ReadLine = std::function<LineVerdict(std::string_view line)>;

  StreamedLines(std::string_view stage, uint8_t start_percent, EventSink& sink,
                ReadLine read_line = {});
  StreamedLines(const StreamedLines&) = delete;
  StreamedLines& operator=(const StreamedLines&) = delete;

  // `base` with this run's line callback and stage; `base.observer` hears every line as shown.
  RunOptions options(RunOptions base);
  // The run's answer: `ok` a normal exit with status 0, the shown lines as `stdout`.
  StreamedRun result(const Command& command, const RunOutcome& run);

 private:
  class Output {
   public:
    void append_line(std::string_view line);
    std::string take();

   private:
    std::vector<std::string> blocks_;
    size_t size_ = 0;
    size_t dropped_ = 0;
  };

  void take_line(std::string_view raw);

  std::string stage_;
  EventSink& sink_;
  ReadLine read_line_;
  RunObserver* observer_ = nullptr;
  ProgressEvents events_;
  uint8_t percent_;
  Output output_;
  std::string decoded_;  // reused for lines in another encoding
  std::string shown_;    // reused for lines shown in another form
};

}  // namespace corvane
