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
#include "support/paths.h"
#include "support/text.h"
#include "support/thread_keeper.h"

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
  return env.find_program(candidate);
}

// The version probe's text and, when it failed without a Python version, how.
struct VersionAnswer {
  std::string text;
  std::optional<Failure> failure;
};

VersionAnswer version_text(const std::string& candidate, const std::string& path,
                           const ToolEnv& env) {
  // The Windows launcher needs to be told which major version to run.
  const Command probe =
      candidate == "py" ? env.command("py", {"-3", "--version"}) : env.command(path, {"--version"});
  const RunOutcome trace = corvane::run(probe, probe_options(env));
  CommandResult run = probe_answer(probe, trace, env);
  VersionAnswer answer{run.stdout_text.empty() ? run.stderr_text : run.stdout_text, std::nullopt};
  if (!read_python_version(answer.text))
    answer.failure = probe_failure(trace, run, env.probe_time_limit());
  return answer;
}

// What probing one candidate found, with the notes of its probes that timed out.
struct CandidateOutcome {
  enum class Kind { Skipped, Qualifies, Complete };
  Kind kind = Kind::Skipped;
  PythonInfo info;
  std::vector<std::string> notes;
  PythonCandidateRecord record;
};

// Fills in the candidate's record from what the walk learns anyway: no probe of its own.
CandidateOutcome probe_candidate(const std::string& candidate, const ToolEnv& shared_env,
                                 bool keep_record) {
  using Verdict = CandidateVerdict;
  ProbeNotes notes;
  const ToolEnv env = shared_env.noting_to(notes);
  CandidateOutcome outcome;
  PythonCandidateRecord* record = keep_record ? &outcome.record : nullptr;
  outcome.record.candidate = candidate;
  auto finish = [&](CandidateOutcome::Kind kind, Verdict verdict) {
    outcome.kind = kind;
    outcome.record.verdict = verdict;
    outcome.notes = notes.take();
    return std::move(outcome);
  };
  auto failed = [&](CandidateStep step, Failure failure) {
    outcome.record.failure = CandidateFailure{step, std::move(failure)};
  };
  auto path = interpreter_path(candidate, env);
  if (!path)
    return finish(CandidateOutcome::Kind::Skipped, Verdict::kNotFound);
  if (record) {
    record->path = *path;
    record->resolved_path = link_target(*path);
    record->shim = shim_kind(*path, record->resolved_path);
  }
  if (is_inactive_developer_tool_stub(*path, env.layout())) {
    failed(CandidateStep::kDeveloperStub, Failure::of(FailureKind::kInvalid, *path));
    return finish(CandidateOutcome::Kind::Skipped, Verdict::kNotFound);
  }
  VersionAnswer version = version_text(candidate, *path, env);
  auto parsed = read_python_version(version.text);
  if (!parsed) {
    if (version.failure) {
      const bool timed_out = version.failure->is(FailureKind::kTimeLimit);
      failed(CandidateStep::kVersion, std::move(*version.failure));
      if (timed_out)
        return finish(CandidateOutcome::Kind::Skipped, Verdict::kNoAnswer);
      // A probe that failed without a version stands for an interpreter that is not there (a
      // version manager's shim says so).
      return finish(CandidateOutcome::Kind::Skipped, Verdict::kNotFound);
    }
    // One that answered something else is not a Python.
    failed(CandidateStep::kVersion,
           Failure::of(FailureKind::kInvalid, version.text.substr(0, version.text.find('\n'))));
    return finish(CandidateOutcome::Kind::Skipped, Verdict::kNoPythonVersion);
  }
  if (record)
    record->version = version.text;
  if (!qualifies(*parsed))
    return finish(CandidateOutcome::Kind::Skipped, Verdict::kOld);
  outcome.info = PythonInfo{*path, version.text, true};
  // An interpreter that cannot make virtual environments is only a last resort.
  const Command probe = env.command(*path, {"-c", "import ensurepip, venv"});
  const RunOutcome trace = corvane::run(probe, probe_options(env));
  CommandResult venv = probe_answer(probe, trace, env);
  if (venv.ok)
    return finish(CandidateOutcome::Kind::Complete, Verdict::kChosen);
  // A traceback names the missing module on its last line.
  if (auto failure = probe_failure(trace, venv, env.probe_time_limit(), true))
    failed(CandidateStep::kVenv, std::move(*failure));
  return finish(CandidateOutcome::Kind::Qualifies, Verdict::kNoVenv);
}

// The walk's records up to the deciding candidate, the chosen one marked: the first complete
// candidate, else the first qualifying one (which keeps its caveat as the verdict).
std::vector<PythonCandidateRecord> walk_records(
    const std::vector<std::optional<CandidateOutcome>>& outcomes) {
  std::vector<PythonCandidateRecord> records;
  std::optional<size_t> fallback;
  for (const auto& outcome : outcomes) {
    if (!outcome)
      break;
    records.push_back(outcome->record);
    if (outcome->kind == CandidateOutcome::Kind::Complete) {
      records.back().chosen = true;
      return records;
    }
    if (outcome->kind == CandidateOutcome::Kind::Qualifies && !fallback)
      fallback = records.size() - 1;
  }
  if (fallback)
    records[*fallback].chosen = true;
  return records;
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

PythonInfo find_python_in_order(const ToolEnv& env, std::vector<PythonCandidateRecord>* records) {
  const auto& candidates = env.layout().python_candidates;
  std::vector<std::optional<CandidateOutcome>> outcomes;
  for (const auto& candidate : candidates) {
    outcomes.emplace_back(probe_candidate(candidate, env, records != nullptr));
    if (outcomes.back()->kind == CandidateOutcome::Kind::Complete)
      break;
  }
  if (records)
    *records = walk_records(outcomes);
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
  const Command probe = env.command(python, {"-c", kProgram});
  CommandResult run = probe_answer(probe, corvane::run(probe, probe_options(env)), env);
  const std::string& dir = run.stdout_text;
  if (!run.ok || !starts_with(dir, "/") || contains(dir, "\n"))
    return "~/.local/bin";
  return home_relative(dir, home_directory(EnvBlock::current()));
}

PythonInfo find_python(const ToolEnv& env, std::vector<PythonCandidateRecord>* records) {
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
      CandidateOutcome outcome = probe_candidate(candidates[index], worker_env, records != nullptr);
      std::lock_guard lock(mutex);
      if (outcome.kind == CandidateOutcome::Kind::Complete)
        first_complete = std::min(first_complete, index);
      outcomes[index] = std::move(outcome);
      changed.notify_all();
    }
  };

  std::optional<PythonInfo> answer;
  {
    ThreadKeeper workers;
    if (workers.start(work) != 0)
      return find_python_in_order(env, records);
    std::size_t started = 1;
    std::unique_lock lock(mutex);
    auto known = [&] { return (answer = decide(outcomes, nullptr)).has_value(); };
    // Where the first candidates answer at once, more children would only compete for the CPU;
    // the others join when the walk is waiting on something slow.
    if (!changed.wait_for(lock, kHelpersAfter, known)) {
      lock.unlock();
      while (started < kCandidateWorkers && started < candidates.size() &&
             workers.start(work) == 0) {
        ++started;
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
  if (records)
    *records = walk_records(outcomes);
  return *answer;
}

Expected<std::string> pipx_module_probe(const std::string& python_path, const ToolEnv& env) {
  const Command probe = env.command(python_path, {"-m", "pipx", "--version"});
  const RunOutcome ran = corvane::run(probe, probe_options(env));
  CommandResult answer = probe_answer(probe, ran, env);
  if (answer.ok)
    return std::move(answer.stdout_text);
  // "No module named pipx" comes last, after any traceback.
  if (auto failure = probe_failure(ran, answer, env.probe_time_limit(), true))
    return std::move(*failure);
  return Failure::of(FailureKind::kExit, answer.stderr_text, ran.status.value);
}

bool pipx_module_works(const std::string& python_path, const ToolEnv& env) {
  return pipx_module_probe(python_path, env).has_value();
}

bool detect_pipx(const std::optional<std::string>& python_path, const ToolEnv& env) {
  if (env.find_program("pipx"))
    return true;
  if (!python_path)
    return false;
  return pipx_module_works(*python_path, env);
}

bool is_externally_managed(const std::string& python_path, const ToolEnv& env) {
  const Command probe =
      env.command(python_path, {"-c", "import sysconfig; print(sysconfig.get_path('stdlib'))"});
  CommandResult run = probe_answer(probe, corvane::run(probe, probe_options(env)), env);
  if (!run.ok || run.stdout_text.empty())
    return false;
  return is_regular_file_at(std::filesystem::path(run.stdout_text) / "EXTERNALLY-MANAGED");
}

}  // namespace corvane
