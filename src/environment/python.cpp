#include "environment/python.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <vector>

#include "environment/developer_tools.h"
#include "environment/tool_env.h"
#include "support/joining_thread.h"
#include "support/paths.h"
#include "support/text.h"

namespace corvane {
namespace {

constexpr std::string_view kVersionPrefix = "Python ";

// A whole unsigned 32-bit decimal: digits only after one optional '+', nothing else.
std::optional<uint32_t> read_u32(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+')
    piece.remove_prefix(1);
  if (piece.empty())
    return std::nullopt;
  uint32_t value = 0;
  auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (error != std::errc() || end != piece.data() + piece.size())
    return std::nullopt;
  return value;
}

bool qualifies(std::pair<uint32_t, uint32_t> version) {
  return version.first > 3 || (version.first == 3 && version.second >= 11);
}

// The candidate's interpreter path: the file itself for an absolute candidate, else the lookup.
std::optional<std::string> interpreter_path(const std::string& candidate, const ToolEnv& env) {
  if (starts_with(candidate, "/")) {
    if (!is_regular_file_at(candidate))
      return std::nullopt;
    return candidate;
  }
  return find_on_path(candidate, env);
}

std::string version_text(const std::string& candidate, const std::string& path,
                         const ToolEnv& env) {
  // The Windows launcher needs to be told which major version to run.
  CommandResult run = candidate == "py" ? run_captured("py", {"-3", "--version"}, env)
                                        : run_captured(path, {"--version"}, env);
  return run.stdout_text.empty() ? run.stderr_text : run.stdout_text;
}

// What probing one candidate found, with the notes of its probes that timed out.
struct CandidateOutcome {
  enum class Kind { Skipped, Qualifies, Complete };
  Kind kind = Kind::Skipped;
  PythonInfo info;
  std::vector<std::string> notes;
};

CandidateOutcome probe_candidate(const std::string& candidate, const ToolEnv& shared_env) {
  ProbeNotes notes;
  const ToolEnv env = shared_env.noting_to(notes);
  CandidateOutcome outcome;
  auto finish = [&](CandidateOutcome::Kind kind) {
    outcome.kind = kind;
    outcome.notes = notes.take();
    return std::move(outcome);
  };
  auto path = interpreter_path(candidate, env);
  if (!path || is_inactive_developer_tool_stub(*path, env.layout()))
    return finish(CandidateOutcome::Kind::Skipped);
  std::string version = version_text(candidate, *path, env);
  auto parsed = read_python_version(version);
  if (!parsed || !qualifies(*parsed))
    return finish(CandidateOutcome::Kind::Skipped);
  outcome.info = PythonInfo{*path, version, true};
  // An interpreter that cannot make virtual environments is only a last resort.
  return finish(run_captured(*path, {"-c", "import ensurepip, venv"}, env).ok
                    ? CandidateOutcome::Kind::Complete
                    : CandidateOutcome::Kind::Qualifies);
}

// The walk's answer once the outcomes of the first candidates are known: the first complete
// candidate, else (all known) the first qualifying one. Nothing while an earlier outcome is
// missing. The notes of every candidate up to the deciding one go to `notes`.
std::optional<PythonInfo> decide(const std::vector<std::optional<CandidateOutcome>>& outcomes,
                                 ProbeNotes* notes) {
  const CandidateOutcome* winner = nullptr;
  const CandidateOutcome* fallback = nullptr;
  size_t reached = 0;
  for (const auto& outcome : outcomes) {
    if (!outcome)
      return std::nullopt;
    ++reached;
    if (outcome->kind == CandidateOutcome::Kind::Complete) {
      winner = &*outcome;
      break;
    }
    if (outcome->kind == CandidateOutcome::Kind::Qualifies && !fallback)
      fallback = &*outcome;
  }
  if (notes) {
    for (size_t i = 0; i < reached; ++i) {
      for (const auto& note : outcomes[i]->notes)
        notes->add(note);
    }
  }
  if (winner)
    return winner->info;
  return fallback ? fallback->info : PythonInfo{};
}

// Children in flight at once while the candidates are probed, and how long the walk goes on
// with one before the others join.
constexpr size_t kCandidateWorkers = 4;
constexpr std::chrono::milliseconds kHelpersAfter{50};

}  // namespace

std::optional<std::pair<uint32_t, uint32_t>> read_python_version(std::string_view text) {
  if (!starts_with(text, kVersionPrefix))
    return std::nullopt;
  std::string_view rest = text.substr(kVersionPrefix.size());
  size_t first_dot = rest.find('.');
  if (first_dot == std::string_view::npos)
    return std::nullopt;
  std::string_view minor_piece = rest.substr(first_dot + 1);
  minor_piece = minor_piece.substr(0, minor_piece.find('.'));
  auto major = read_u32(rest.substr(0, first_dot));
  auto minor = read_u32(minor_piece);
  if (!major || !minor)
    return std::nullopt;
  return std::pair{*major, *minor};
}

PythonInfo find_python_in_order(const ToolEnv& env) {
  const auto& candidates = env.layout().python_candidates;
  std::vector<std::optional<CandidateOutcome>> outcomes;
  for (const auto& candidate : candidates) {
    outcomes.emplace_back(probe_candidate(candidate, env));
    if (outcomes.back()->kind == CandidateOutcome::Kind::Complete)
      break;
  }
  outcomes.resize(candidates.size(), CandidateOutcome{});
  return *decide(outcomes, env.notes());
}

std::string home_relative(std::string_view path, const std::optional<std::string>& home) {
  if (home && !home->empty()) {
    std::string_view base = *home;
    while (base.size() > 1 && base.back() == '/')
      base.remove_suffix(1);
    if (path == base)
      return "~";
    if (path.starts_with(base) && path.size() > base.size() && path[base.size()] == '/')
      return "~" + std::string(path.substr(base.size()));
  }
  return std::string(path);
}

std::string user_script_dir(const std::string& python, const ToolEnv& env) {
  constexpr const char* kProgram =
      "import sysconfig; print(sysconfig.get_path('scripts', "
      "sysconfig.get_preferred_scheme('user')))";
  CommandResult run = run_captured(python, {"-c", kProgram}, env);
  const std::string& dir = run.stdout_text;
  if (!run.ok || !starts_with(dir, "/") || contains(dir, "\n"))
    return "~/.local/bin";
  return home_relative(dir, home_directory(EnvBlock::current()));
}

PythonInfo find_python(const ToolEnv& env) {
  const auto& candidates = env.layout().python_candidates;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::optional<CandidateOutcome>> outcomes(candidates.size());
  size_t next = 0;
  bool decided = false;
  // No candidate behind a complete one can win, so none is started.
  size_t first_complete = candidates.size();
  // Probes of candidates behind the winner are ended once the answer is known; the env's own
  // cancel (an install's) still ends them all.
  StopSignal stop(env.cancel());
  const ToolEnv worker_env = env.cancelled_by(stop);

  auto work = [&] {
    for (;;) {
      size_t index;
      {
        std::lock_guard lock(mutex);
        if (decided || next >= candidates.size() || next > first_complete)
          return;
        index = next++;
      }
      CandidateOutcome outcome = probe_candidate(candidates[index], worker_env);
      std::lock_guard lock(mutex);
      if (outcome.kind == CandidateOutcome::Kind::Complete)
        first_complete = std::min(first_complete, index);
      outcomes[index] = std::move(outcome);
      changed.notify_all();
    }
  };

  std::optional<PythonInfo> answer;
  {
    std::vector<ScopedThread> workers;
    if (!start_scoped_thread(workers, work))
      return find_python_in_order(env);
    std::unique_lock lock(mutex);
    auto known = [&] { return (answer = decide(outcomes, nullptr)).has_value(); };
    // Where the first candidates answer at once, more children would only compete for the CPU;
    // the others join when the walk is waiting on something slow.
    if (!changed.wait_for(lock, kHelpersAfter, known)) {
      lock.unlock();
      while (workers.size() < kCandidateWorkers && workers.size() < candidates.size() &&
             start_scoped_thread(workers, work)) {
      }
      lock.lock();
      changed.wait(lock, known);
    }
    decided = true;
    lock.unlock();
    stop.raise();
  }
  // Every outcome up to the deciding candidate is known, so the notes come out in list order.
  decide(outcomes, env.notes());
  return *answer;
}

bool pipx_module_works(const std::string& python_path, const ToolEnv& env) {
  return run_captured(python_path, {"-m", "pipx", "--version"}, env).ok;
}

bool detect_pipx(const std::optional<std::string>& python_path, const ToolEnv& env) {
  if (find_on_path("pipx", env))
    return true;
  if (!python_path)
    return false;
  return pipx_module_works(*python_path, env);
}

bool is_externally_managed(const std::string& python_path, const ToolEnv& env) {
  CommandResult run = run_captured(
      python_path, {"-c", "import sysconfig; print(sysconfig.get_path('stdlib'))"}, env);
  if (!run.ok || run.stdout_text.empty())
    return false;
  return is_regular_file_at(std::filesystem::path(run.stdout_text) / "EXTERNALLY-MANAGED");
}

}  // namespace corvane
