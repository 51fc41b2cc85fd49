#include "installer/streamed_run.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "environment/tool_env.h"
#include "installer/progress.h"
#include "support/ascii_text.h"
#include "support/text.h"
#include "support/url.h"

namespace corvane {
namespace {

// The collected output of a run, in blocks: a long output grows without copying what is
// already collected, and one join at the end gives the text.
class OutputBuffer {
 public:
  void append_line(std::string_view line) {
    const size_t needed = line.size() + 1;
    if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < needed) {
      size_t next =
          blocks_.empty() ? kFirstBlock : std::min(blocks_.back().capacity() * 2, kMaxBlock);
      blocks_.emplace_back().reserve(std::max(next, needed));
    }
    blocks_.back().append(line).push_back('\n');
    size_ += needed;
  }

  std::string take() {
    if (blocks_.size() == 1)
      return std::move(blocks_.front());
    std::string text;
    text.reserve(size_);
    for (const auto& block : blocks_)
      text += block;
    return text;
  }

 private:
  static constexpr size_t kFirstBlock = 4 * 1024;
  static constexpr size_t kMaxBlock = 1024 * 1024;
  std::vector<std::string> blocks_;
  size_t size_ = 0;
};

// What the lines of one run add to: the percent, the events and the collected output.
struct RunState {
  RunState(std::string_view stage, uint8_t start_percent, EventSink& sink, RunObserver* observer,
           const StreamOptions& options)
      : sink(sink), observer(observer), options(options), events(stage), percent(start_percent) {}

  EventSink& sink;
  RunObserver* const observer;
  const StreamOptions& options;
  ProgressEvents events;
  uint8_t percent;
  OutputBuffer output;
  std::string decoded;  // reused for lines in another encoding
};

void take_line(RunState& state, std::string_view raw) {
  // A tool that prints bytes in another encoding still gets the rest of its output read:
  // stopping here would hide later lines and could fail the tool on a closed pipe.
  if (!is_ascii(raw) && !is_valid_utf8(raw)) {
    state.decoded = decode_utf8_lossy(raw);
    raw = state.decoded;
  }
  // Trimming the end also drops the CR of a CR LF line break.
  std::string_view line = trimmed_end(raw);
  if (line.empty())
    return;
  std::string hidden;
  if (line.find('@') != std::string_view::npos) {
    hidden = hide_credentials(line);
    line = hidden;
  }
  LineVerdict verdict =
      state.options.read_line ? state.options.read_line(line) : LineVerdict::rule();
  switch (verdict.kind) {
    case LineVerdict::Kind::kDrop:
      return;
    case LineVerdict::Kind::kShow:
      state.percent = std::max(state.percent, verdict.percent);
      hidden = std::move(verdict.line);
      line = hidden;
      if (line.empty())
        return;
      break;
    case LineVerdict::Kind::kRule:
      state.percent = next_percent(line, state.percent);
      break;
  }
  state.output.append_line(line);
  if (state.observer)
    state.observer->run_line(line);
  state.events.emit(state.sink, state.percent, line);
}

}  // namespace

CommandResult run_streamed(Command command, std::string_view stage, uint8_t start_percent,
                           EventSink& sink, const ToolEnv& env, RunObserver* observer) {
  return run_streamed_with(std::move(command), stage, start_percent, sink, env, observer, {})
      .result;
}

StreamedRun run_streamed_with(Command command, std::string_view stage, uint8_t start_percent,
                              EventSink& sink, const ToolEnv& env, RunObserver* observer,
                              const StreamOptions& stream) {
  env.apply(command);
  if (observer)
    observer->run_started(command, stage);
  RunState state(stage, start_percent, sink, observer, stream);
  RunOptions options;
  options.cancel = stream.cancel ? stream.cancel : env.cancel();
  options.time_limit = stream.time_limit;
  options.carriage_return_ends_line = stream.redraws;
  options.on_line = [&state](OutputStream, std::string_view line) { take_line(state, line); };
  RunOutcome run;
  try {
    run = corvane::run(command, options);
  } catch (const std::bad_alloc&) {
    // Out of memory while collecting: the child has been reaped on the way out.
    run.state = RunOutcome::State::WaitFailed;
    run.error = os_error_text(ENOMEM);
  }
  StreamedRun ended;
  ended.timed_out = run.timed_out;
  ended.cancelled = run.cancelled;
  if (run.state == RunOutcome::State::StartFailed) {
    if (observer)
      observer->run_ended(std::nullopt, run.error);
    ended.result =
        CommandResult{false, "", run.error, "Failed to start " + std::string(stage) + "."};
    return ended;
  }
  ended.exited = run.state == RunOutcome::State::Exited;
  ended.status = run.status;
  if (observer) {
    observer->run_ended(ended.exited ? std::optional<ExitStatus>(run.status) : std::nullopt,
                        run.error);
  }

  std::string text = state.output.take();
  trim_in_place(text);
  if (!ended.exited) {
    ended.result =
        CommandResult{false, std::move(text), run.error, std::string(stage) + " failed."};
    return ended;
  }
  ended.result = CommandResult{run.status.success(), std::move(text), "", std::nullopt};
  note_signal(ended.result, command.program, run.status);
  return ended;
}

}  // namespace corvane
