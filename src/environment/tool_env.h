// The child environment every tool gets, the program lookup, and the captured run.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"
#include "support/environ.h"
#include "support/process.h"
#include "support/settings.h"

namespace corvane {

// HOME, else USERPROFILE, as the environment holds it (bytes, maybe not UTF-8); only an
// absolute path counts.
std::optional<std::string> home_directory(const EnvBlock& env);

// The augmented search path built from `env`'s HOME and PATH.
std::string augmented_search_path(const EnvBlock& env, const MachineLayout& layout);

// The exec directory of the first git candidate that has git-remote-https, probed with the host's
// own environment; a candidate that does not answer within `limit` is skipped.
std::optional<std::string> find_git_exec_path(const MachineLayout& layout,
                                              std::chrono::milliseconds limit = kProbeTimeLimit);

// The texts of probes that were ended at the time limit, in the order they were ended.
class ProbeNotes {
 public:
  void add(std::string note);
  std::vector<std::string> take();
  bool empty();

 private:
  std::mutex mutex_;
  std::vector<std::string> notes_;
};

// The child environment of one command call. Building it reads the host's environment and probes
// git once; every child of the call then gets it as it is, and the next call builds it afresh,
// so a change to HOME, PATH or git shows at the next call. Copies share the built environment;
// a copy may send its probe notes elsewhere or carry a cancel signal. It is the only way a tool
// child's environment is built.
class ToolEnv {
 public:
  explicit ToolEnv(const MachineLayout& layout,
                   std::chrono::milliseconds probe_time_limit = kProbeTimeLimit);
  explicit ToolEnv(const HostConfig& config);

  const MachineLayout& layout() const { return built_->layout; }
  std::chrono::milliseconds probe_time_limit() const { return built_->probe_time_limit; }
  // The host's environment with the child changes applied.
  const EnvBlock& env() const { return built_->env; }

  // A command for `program` with the child environment.
  Command command(std::string program, std::vector<std::string> args) const;
  // Puts the child changes on a command whose environment the caller prepared.
  void apply(Command& command) const;
  // Where `name` is found on the child's search path (in-process, absolute folders only).
  std::optional<std::string> find_program(const std::string& name) const;

  // The same environment; probes note a time-out in `notes` (none are kept without).
  ToolEnv noting_to(ProbeNotes& notes) const;
  // The same environment; a probe still running when `cancel` rises is ended with its group.
  ToolEnv cancelled_by(const StopSignal& cancel) const;
  // The same environment with `variables` set on top for every child (a later one wins).
  ToolEnv with_variables(const std::vector<std::pair<std::string, std::string>>& variables) const;
  // The same environment with `names` taken from every child, inherited or set.
  ToolEnv without_variables(const std::vector<std::string>& names) const;
  // Whether the host sets `name` for every child, rather than passing the user's own value on.
  bool sets(std::string_view name) const;

  ProbeNotes* notes() const { return notes_; }
  const StopSignal* cancel() const { return cancel_; }

 private:
  struct Built {
    MachineLayout layout;
    std::chrono::milliseconds probe_time_limit;
    EnvBlock env;
    std::vector<std::pair<std::string, std::string>> changes;
    std::vector<std::string> removed;  // taken from every child, after the changes
  };
  std::shared_ptr<const Built> built_;
  ProbeNotes* notes_ = nullptr;
  const StopSignal* cancel_ = nullptr;
};

// The options of a probe: the env's time limit and cancel signal, and the probe output cap.
RunOptions probe_options(const ToolEnv& env);

// A probe's run (`command`, as run) as its answer: outputs decoded lossily and trimmed, a line
// for output past the cap, "Failed to start `P`." when it did not start, a note when a signal
// ended it. A probe ended at the limit fails, and its note goes to the env's notes.
CommandResult probe_answer(const Command& command, const RunOutcome& run, const ToolEnv& env);

// A time limit as the texts give it: "15", "0.4".
std::string limit_text(std::chrono::milliseconds limit);

// The note for a probe that did not answer within `limit`.
std::string probe_time_out_note(const Command& command, std::chrono::milliseconds limit);

// A finished run as a result: its exit status and its outputs decoded lossily and trimmed, each
// with a last line for the output past the cap.
CommandResult captured_result(const RunOutcome& run);

// When `status` is a signal's, adds a last line to `result`'s stderr saying that `program` (by
// its file name) was ended by it, e.g. "cvn was ended by signal 9 (SIGKILL)": without it a
// killed tool answers a failure with nothing to read.
void note_signal(CommandResult& result, std::string_view program, const ExitStatus& status);

}  // namespace corvane
