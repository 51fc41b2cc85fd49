#include "installer/streamed_run.h"

#include <algorithm>
#include <string>
#include <utility>

#include "environment/tool_env.h"
#include "support/ascii_text.h"
#include "support/text.h"
#include "support/url.h"

namespace corvane {
namespace {

// The output is kept in blocks: a long output grows without copying what is already kept, and
// one join at the end gives the text.
constexpr size_t kFirstBlock = 4 * 1024;
constexpr size_t kMaxBlock = 1024 * 1024;

}  // namespace

void StreamedLines::Output::append_line(std::string_view line) {
  const size_t needed = line.size() + 1;
  if (size_ + needed > kCommandOutputCap) {
    dropped_ += needed;
    return;
  }
  if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < needed) {
    size_t next =
        blocks_.empty() ? kFirstBlock : std::min(blocks_.back().capacity() * 2, kMaxBlock);
    blocks_.emplace_back().reserve(std::max(next, needed));
  }
  blocks_.back().append(line).push_back('\n');
  size_ += needed;
}

std::string StreamedLines::Output::take() {
  std::string text;
  if (blocks_.size() == 1) {
    text = std::move(blocks_.front());
  } else {
    text.reserve(size_);
    for (const auto& block : blocks_)
      text += block;
  }
  blocks_.clear();
  trim_in_place(text);
  if (dropped_ > 0)
    text += (text.empty() ? "" : "\n") + not_shown_line(dropped_);
  return text;
}

StreamedLines::StreamedLines(std::string_view stage, uint8_t start_percent, EventSink& sink,
                             ReadLine read_line)
    : stage_(stage),
      sink_(sink),
      read_line_(std::move(read_line)),
      events_(stage),
      percent_(start_percent) {}

RunOptions StreamedLines::options(RunOptions base) {
  observer_ = base.observer;
  base.stage = stage_;
  base.on_line = [this](OutputStream, std::string_view line) { take_line(line); };
  return base;
}

void StreamedLines::take_line(std::string_view raw) {
  // A tool that prints bytes in another encoding still gets the rest of its output read:
  // stopping here would hide later lines and could fail the tool on a closed pipe.
  if (!is_ascii(raw) && !is_valid_utf8(raw)) {
    decoded_ = decode_utf8_lossy(raw);
    raw = decoded_;
  }
  // Trimming the end also drops the CR of a CR LF line break.
  std::string_view line = trimmed_end(raw);
  if (line.empty())
    return;
  if (line.find('@') != std::string_view::npos) {
    shown_ = hide_credentials(line);
    line = shown_;
  }
  LineVerdict verdict = read_line_ ? read_line_(line) : LineVerdict::rule();
  switch (verdict.kind) {
    case LineVerdict::Kind::kDrop:
      return;
    case LineVerdict::Kind::kShow:
      percent_ = std::max(percent_, verdict.percent);
      shown_ = std::move(verdict.line);
      line = shown_;
      if (line.empty())
        return;
      break;
    case LineVerdict::Kind::kRule:
      percent_ = next_percent(line, percent_);
      break;
  }
  output_.append_line(line);
  if (observer_)
    observer_->run_line(line);
  events_.emit(sink_, percent_, line);
}

StreamedRun StreamedLines::result(const Command& command, const RunOutcome& run) {
  StreamedRun ended;
  ended.timed_out = run.timed_out;
  ended.cancelled = run.cancelled;
  if (run.state == RunOutcome::State::StartFailed) {
    ended.result = CommandResult{false, "", run.error, "Failed to start " + stage_ + "."};
    return ended;
  }
  ended.exited = run.exited();
  ended.status = run.status;
  std::string text = output_.take();
  if (!ended.exited) {
    ended.result = CommandResult{false, std::move(text), run.error, stage_ + " failed."};
    return ended;
  }
  ended.result = CommandResult{run.status.success(), std::move(text), "", std::nullopt};
  note_signal(ended.result, command.program, run.status);
  return ended;
}

}  // namespace corvane
