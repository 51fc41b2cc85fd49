#include "installer/streamed_run.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "environment/tool_env.h"
#include "installer/progress.h"
#include "support/ascii_text.h"
#include "support/text.h"
#include "support/thread_keeper.h"

namespace corvane {
namespace {

constexpr size_t kChunkSize = 8 * 1024;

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

// What the two readers of one run share. The locks are taken one at a time, never together.
struct RunState {
  RunState(std::string_view stage, uint8_t start_percent, EventSink& sink, RunObserver* observer)
      : stage(stage), sink(sink), observer(observer), percent(start_percent) {}

  const std::string stage;
  EventSink& sink;
  RunObserver* const observer;
  std::mutex percent_mutex;
  uint8_t percent;
  std::mutex output_mutex;
  OutputBuffer output;
};

void take_line(RunState& state, ProgressEvents& events, std::string_view raw) {
  // A tool that prints bytes in another encoding still gets the rest of its output read:
  // stopping here would hide later lines and could fail the tool on a closed pipe.
  std::string decoded;
  if (!is_ascii(raw) && !is_valid_utf8(raw)) {
    decoded = decode_utf8_lossy(raw);
    raw = decoded;
  }
  // Trimming the end also drops the CR of a CR LF line break.
  std::string_view line = trimmed_end(raw);
  if (line.empty())
    return;
  uint8_t percent;
  {
    std::lock_guard lock(state.percent_mutex);
    percent = next_percent(line, state.percent);
    state.percent = percent;
  }
  {
    std::lock_guard lock(state.output_mutex);
    state.output.append_line(line);
  }
  if (state.observer)
    state.observer->run_line(line);
  events.emit(state.sink, percent, line);
}

void read_lines(UniqueFd fd, RunState& state, PipeReaders& readers) noexcept {
  try {
    ProgressEvents events(state.stage);
    std::string pending;  // the start of a line that a later chunk completes
    char buffer[kChunkSize];
    for (;;) {
      ssize_t n = readers.read(fd.get(), buffer, sizeof buffer);
      if (n <= 0)
        break;
      std::string_view chunk(buffer, static_cast<size_t>(n));
      size_t start = 0;
      for (size_t feed; (feed = chunk.find('\n', start)) != std::string_view::npos;
           start = feed + 1) {
        std::string_view piece = chunk.substr(start, feed - start);
        if (pending.empty()) {
          take_line(state, events, piece);
        } else {
          pending.append(piece);
          take_line(state, events, pending);
          pending.clear();
        }
      }
      pending.append(chunk.substr(start));
    }
    if (!pending.empty())
      take_line(state, events, pending);
  } catch (...) {
    // Out of memory while collecting: the rest of this stream is dropped, the pipe closed.
  }
  readers.finished();
}

}  // namespace

CommandResult run_streamed(Command command, std::string_view stage, uint8_t start_percent,
                           EventSink& sink, const MachineLayout& layout, RunObserver* observer,
                           CancelToken* cancel) {
  return run_streamed(std::move(command), stage, start_percent, sink, ToolEnv(layout), observer,
                      cancel);
}

CommandResult run_streamed(Command command, std::string_view stage, uint8_t start_percent,
                           EventSink& sink, const ToolEnv& env, RunObserver* observer,
                           CancelToken* cancel) {
  env.apply(command);
  if (observer)
    observer->run_started(command, stage);
  // A group of its own, so the tool and whatever it starts end together when the app closes.
  SpawnOptions options;
  options.new_process_group = true;
  SpawnResult started = spawn(command, options);
  if (!started.child) {
    if (observer)
      observer->run_ended(std::nullopt, started.error);
    return CommandResult{false, "", started.error, "Failed to start " + std::string(stage) + "."};
  }
  Child& child = *started.child;
  RunState state(stage, start_percent, sink, observer);

  std::string reader_error;
  std::string wait_error;
  std::optional<ExitStatus> status;
  {
    PipeReaders readers;
    std::optional<CancelToken::Watch> watch;
    if (cancel)
      watch.emplace(*cancel, child);
    ThreadKeeper reader_threads;
    for (UniqueFd* pipe : {&child.stdout_pipe(), &child.stderr_pipe()}) {
      auto fd = std::make_shared<UniqueFd>(std::move(*pipe));
      if (int error = reader_threads.start(
              [&state, &readers, fd] { read_lines(std::move(*fd), state, readers); })) {
        // A pipe whose reader could not start is closed here, so the child cannot stall on it.
        reader_error = os_error_text(error);
        break;
      }
      readers.started();
    }
    // A background process the tool left behind may hold its pipes for ever: once the tool has
    // exited, its readers get a short grace and then stop with what they have.
    status = child.wait(&wait_error);
    readers.finish_within(kPipeGrace);
    reader_threads.join_all();
  }
  child.stdout_pipe().reset();
  child.stderr_pipe().reset();
  if (observer)
    observer->run_ended(status, reader_error.empty() ? wait_error : reader_error);

  std::string text = state.output.take();
  trim_in_place(text);
  if (!reader_error.empty() || !status) {
    return CommandResult{false, std::move(text), reader_error.empty() ? wait_error : reader_error,
                         std::string(stage) + " failed."};
  }
  CommandResult result{status->success(), std::move(text), "", std::nullopt};
  note_signal(result, command.program, *status);
  return result;
}

}  // namespace corvane
