// The records behind the prerequisite report: every interpreter the walk considered with its
// verdict, pipx and cvn, on fake machines; the text report and `--check` built on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "environment/discovery_record.h"
#include "environment/prerequisite_report_text.h"
#include "environment/prerequisites.h"
#include "lib/check_command.h"
#include "loopback_http.h"
#include "test_support.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::FakeMachine;
using testing::LoopbackHttpServer;

// Added to the configured raw host to form the address the latest version is read from; the
// loopback servers below serve this same path.
constexpr const char* kVersionPath = "/corvane/corvane-cli/main/src/cvn_cli/__init__.py";

// The defaults describe a usable interpreter, so python_body({}) is enough wherever the details of
// the Python do not matter.
struct PythonSpec {
  std::string version = "Python 3.12.4";
  bool venv = true;
  std::string stdlib;  // answered to the sysconfig probe
};

// A fake interpreter: the version probe, the venv probe (a traceback when it fails), the stdlib
// probe, and no pipx module.
std::string python_body(const PythonSpec& spec) {
  // The script picks its answer by the first argument and, for -c, by a word in the code it is
  // given. A -c text that matches neither pattern prints nothing and exits with 0. The version and
  // stdlib are placed inside single quotes, so they must not contain one. "$0" in the -m answer
  // makes the error start with the path the script was started by, which the pipx tests below
  // compare.
  return "case \"$1\" in\n"
         "  --version) echo '" +
         spec.version +
         "';;\n"
         "  -c) case \"$2\" in\n"
         "    *ensurepip*) " +
         (spec.venv ? std::string("exit 0")
                    : std::string("echo 'Traceback (most recent call last):' >&2; "
                                  "echo \"ModuleNotFoundError: No module named 'ensurepip'\" >&2; "
                                  "exit 1")) +
         ";;\n"
         "    *sysconfig*) echo '" +
         spec.stdlib +
         "';;\n"
         "  esac;;\n"
         "  -m) echo \"$0: No module named pipx\" >&2; exit 1;;\n"
         "esac";
}

// A pyenv shim for a version that is not installed: fails after a moment, as pyenv's does.
std::string pyenv_shim(const std::string& name) {
  // The first line is a comment to the shell and does not run; it holds text in the style of a
  // pyenv shim, and the records of these scripts are expected to say "pyenv shim". In the last
  // echo, '\'' closes the quoted string, adds a quote and opens it again. Several lines go to
  // stderr, but the record is expected to hold just the "command not found" one.
  return "# exec \"/home/u/.pyenv/libexec/pyenv\" exec \"$program\" \"$@\"\n"
         "sleep 0.1\n"
         "echo 'pyenv: " +
         name +
         ": command not found' >&2\n"
         "echo '' >&2\n"
         "echo 'The `" +
         name + "'\\'' command exists in these Python versions:' >&2\nexit 127";
}

// What one record must hold; "" stands for none.
struct Expected {
  // The first five values are given in every row; the defaults of the others let a row end early
  // when the candidate is not chosen, not a shim and not a link.
  std::string candidate, path, version, failure, verdict;
  bool chosen = false;
  std::string shim{}, resolved{};
};

void expect_records(const std::vector<PythonCandidateRecord>& records,
                    const std::vector<Expected>& expected, const std::string& label) {
  // A wrong count ends this helper before the loop could read past the shorter list. It does not
  // end the calling test, which goes on to its next check.
  ASSERT_EQ(records.size(), expected.size()) << label;
  for (size_t i = 0; i < records.size(); ++i) {
    const auto& r = records[i];
    const auto& e = expected[i];
    const std::string where = label + " #" + std::to_string(i) + " " + e.candidate;
    EXPECT_EQ(r.candidate, e.candidate) << where;
    EXPECT_EQ(r.path.value_or(""), e.path) << where;
    EXPECT_EQ(r.version.value_or(""), e.version) << where;
    EXPECT_EQ(r.failure_text().value_or(""), e.failure) << where;
    EXPECT_EQ(r.verdict_text(), e.verdict) << where;
    EXPECT_EQ(r.chosen, e.chosen) << where;
    EXPECT_EQ(r.shim.value_or(""), e.shim) << where;
    EXPECT_EQ(r.resolved_path.value_or(""), e.resolved) << where;
  }
}

// The candidates of the list that a machine has nothing for, from `from` on.
std::vector<Expected> absent(const FakeMachine& m, const std::vector<std::string>& names) {
  std::vector<Expected> out;
  for (const auto& name : names) {
    std::string candidate = name;
    // Absolute candidates are expected under the fake root: "/opt/homebrew/bin/python3.12" becomes
    // root + "opt/homebrew/bin/python3.12". The leading slash has to go, because joining a path
    // with an absolute one drops the left side. Names must not be empty, as front() is called on
    // them.
    if (name.front() == '/')
      candidate = (m.root() / name.substr(1)).string();
    out.push_back({candidate, "", "", "", "not found"});
  }
  return out;
}

// The rows are compared by index, so parts must be joined in the order the walk visits them.
std::vector<Expected> joined(std::vector<Expected> a, const std::vector<Expected>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The order is part of the expectation: Homebrew's folder before /usr/local, and within each 3.12,
// then 3.13, then 3.11. Changing the walk's order means changing this list too.
const std::vector<std::string> kAbsolute = {
    "/opt/homebrew/bin/python3.12", "/opt/homebrew/bin/python3.13", "/opt/homebrew/bin/python3.11",
    "/usr/local/bin/python3.12",    "/usr/local/bin/python3.13",    "/usr/local/bin/python3.11"};

// The Debian 12 machine with pyenv: python3.12 and python3.13 are shims of versions pyenv does
// not have, python3.11 is the system's.
void debian_with_pyenv(FakeMachine& m) {
  const fs::path shims = m.home() / ".pyenv/shims";
  // The python3 shim does not show up in the expected records, because the walk ends at python3.11
  // before it gets to that name.
  for (const char* name : {"python3.12", "python3.13", "python3"})
    m.tool(name, pyenv_shim(name), shims);
  // The fake root's usr/bin is not on this PATH, yet the walk is expected to find python3.11
  // there.
  m.env().set("PATH", m.host_bin().string() + ":" + shims.string());
  m.tool("python3.11", python_body({"Python 3.11.2", true, ""}), m.root() / "usr/bin");
}

TEST(DiscoveryRecords, EveryCandidateOfTheWalkWithItsVerdict) {
  // The expected rows come from a function that takes the machine, because the paths in them are
  // known only once its temporary folder exists. Plain function pointers suffice as the lambdas
  // capture nothing.
  struct Case {
    const char* label;
    void (*build)(FakeMachine&);
    std::vector<Expected> (*expected)(const FakeMachine&);
  } cases[] = {
      {"pyenv shims that fail, then the system's 3.11", debian_with_pyenv,
       [](const FakeMachine& m) -> std::vector<Expected> {
         // Three rows and no more: the walk stops at the first complete interpreter, so the
         // absolute paths, python3 and python get no record.
         const fs::path shims = m.home() / ".pyenv/shims";
         return {
             {"python3.12", (shims / "python3.12").string(), "",
              "exit status 127: pyenv: python3.12: command not found", "not found", false,
              "pyenv shim"},
             {"python3.13", (shims / "python3.13").string(), "",
              "exit status 127: pyenv: python3.13: command not found", "not found", false,
              "pyenv shim"},
             {"python3.11", (m.root() / "usr/bin/python3.11").string(), "Python 3.11.2", "",
              "chosen", true},
         };
       }},
      {"an old python3 behind a link, nothing else",
       [](FakeMachine& m) {
         // "python3.9" is not a name the walk looks for, so this interpreter is reached through
         // the python3 link alone. The record keeps the link as its path and the target as its
         // resolved path.
         const auto real = m.tool("python3.9", python_body({"Python 3.9.2", true, ""}));
         fs::create_symlink(real, m.user_bin() / "python3");
       },
       [](const FakeMachine& m) {
         // With nothing acceptable the whole list is recorded: 3 versioned names, 6 absolute
         // paths, python3 and python, 11 rows in all.
         auto expected = absent(m, {"python3.12", "python3.13", "python3.11"});
         expected = joined(expected, absent(m, kAbsolute));
         expected.push_back({"python3", (m.user_bin() / "python3").string(), "Python 3.9.2", "",
                             "older than 3.11", false, "", (m.user_bin() / "python3.9").string()});
         return joined(expected, absent(m, {"python"}));
       }},
      {"a Python without venv before a complete one",
       [](FakeMachine& m) {
         // The first interpreter found is passed over because its venv probe fails; python3.13 is
         // absent and python3.11 completes the search. The failure text quotes the last line of
         // the traceback, since the first one says nothing about the cause.
         m.tool("python3.12", python_body({"Python 3.12.4", false, ""}));
         m.tool("python3.11", python_body({"Python 3.11.9", true, ""}));
       },
       [](const FakeMachine& m) -> std::vector<Expected> {
         return {{"python3.12", (m.user_bin() / "python3.12").string(), "Python 3.12.4",
                  "`-c import ensurepip, venv`: exit status 1: ModuleNotFoundError: No module "
                  "named 'ensurepip'",
                  "cannot create virtual environments"},
                 {"python3.13", "", "", "", "not found"},
                 {"python3.11", (m.user_bin() / "python3.11").string(), "Python 3.11.9", "",
                  "chosen", true}};
       }},
      {"only a Python without venv: chosen all the same",
       [](FakeMachine& m) {
         // A Python without venv is a fallback, taken once no complete one has turned up. That is
         // why the row for python still follows the chosen one: the walk had to reach the end
         // first.
         m.tool("python3", python_body({"Python 3.13.1", false, ""}), m.root() / "usr/bin");
       },
       [](const FakeMachine& m) {
         auto expected = absent(m, {"python3.12", "python3.13", "python3.11"});
         expected = joined(expected, absent(m, kAbsolute));
         // Being chosen does not change the verdict here: it goes on naming the shortcoming, and
         // the chosen flag alone tells that this interpreter is used.
         expected.push_back({"python3", (m.root() / "usr/bin/python3").string(), "Python 3.13.1",
                             "`-c import ensurepip, venv`: exit status 1: ModuleNotFoundError: "
                             "No module named 'ensurepip'",
                             "cannot create virtual environments", true});
         return joined(expected, absent(m, {"python"}));
       }},
      {"an externally managed Python and no pipx",
       [](FakeMachine& m) {
         // The fake answers the sysconfig probe with this folder, and the EXTERNALLY-MANAGED file
         // in it is the standard sign that pip should not install into that Python. The
         // interpreter is still chosen; the verdict tells how the install will cope.
         const auto stdlib = m.root() / "usr/lib/python3.12";
         testing::write_file(stdlib / "EXTERNALLY-MANAGED", "[externally-managed]\n");
         m.tool("python3.12", python_body({"Python 3.12.3", true, stdlib.string()}));
       },
       [](const FakeMachine& m) -> std::vector<Expected> {
         return {{"python3.12", (m.user_bin() / "python3.12").string(), "Python 3.12.3", "",
                  "externally managed — will use a private virtual environment", true}};
       }},
      {"an answer that is not a version, then a Python 2",
       [](FakeMachine& m) {
         // The command exits with 0, so there is no failed run to report. The record has to quote
         // the answer itself, and its version stays empty.
         m.tool("python3.12", "echo 'hello'");
         m.tool("python", python_body({"Python 2.7.18", true, ""}));
       },
       [](const FakeMachine& m) {
         std::vector<Expected> expected = {{"python3.12", (m.user_bin() / "python3.12").string(),
                                            "", "answered \"hello\"",
                                            "did not answer with a Python version"}};
         expected = joined(expected, absent(m, {"python3.13", "python3.11"}));
         expected = joined(expected, absent(m, kAbsolute));
         expected = joined(expected, absent(m, {"python3"}));
         // The version is kept although it is refused, so a reader can see what was found. No row
         // here is chosen, which is the case of zero chosen records in the loop below.
         expected.push_back({"python", (m.user_bin() / "python").string(), "Python 2.7.18", "",
                             "older than 3.11"});
         return expected;
       }},
  };
  for (const auto& c : cases) {
    FakeMachine machine;
    c.build(machine);
    const PrerequisiteCheck check = run_prerequisite_check(machine.config());
    expect_records(check.python_candidates, c.expected(machine), c.label);
    // The records agree with the report's own keys.
    size_t chosen = 0;
    // Ties the chosen record to the answer the rest of the program uses: path and version must be
    // the same in both.
    for (const auto& record : check.python_candidates) {
      if (record.chosen) {
        ++chosen;
        EXPECT_EQ(record.path, check.python.path) << c.label;
        EXPECT_EQ(record.version, check.python.version) << c.label;
      }
    }
    // Exactly one record is chosen when a Python was accepted, and none otherwise; two chosen rows
    // would fail here even if both agreed with the report.
    EXPECT_EQ(chosen, check.python.ok ? 1u : 0u) << c.label;
  }
}

// The walk that probes a few candidates at once keeps the records of the one-by-one walk.
TEST(DiscoveryRecords, TheOverlappingWalkKeepsTheRecordsOfTheWalkInOrder) {
  FakeMachine machine;
  // The python3.12 shim sleeps 0.1 s before it fails, so probes started together may well finish
  // in another order than they were started. The records must follow the order of the candidates
  // all the same.
  debian_with_pyenv(machine);
  machine.tool("python3.13", python_body({"Python 3.13.0", false, ""}));
  const ToolEnv env(machine.config());
  std::vector<PythonCandidateRecord> overlapping, in_order;
  const PythonInfo a = find_python(env, &overlapping);
  const PythonInfo b = find_python_in_order(env, &in_order);
  EXPECT_EQ(a.path, b.path);
  ASSERT_EQ(overlapping.size(), in_order.size());
  // The walk ends at python3.11, the third name. Checking the length first keeps the fixed indexes
  // below within range.
  ASSERT_EQ(overlapping.size(), 3u);
  // Comparing the JSON covers each field a record shows there, so a field added to the JSON later
  // is compared without a change here.
  for (size_t i = 0; i < in_order.size(); ++i)
    EXPECT_EQ(overlapping[i].to_json(), in_order[i].to_json()) << i;
  // python3.13 in ~/.local/bin comes before the pyenv shim on the search path.
  EXPECT_EQ(in_order[1].verdict_text(), "cannot create virtual environments");
  EXPECT_EQ(in_order[2].verdict_text(), "chosen");
}

TEST(DiscoveryRecords, AHungInterpreterIsNamedWithTheTimeLimit) {
  FakeMachine machine;
  // With exec the sleep takes the place of the shell, so ending the probe ends the sleep itself. A
  // sleep run as the shell's child could outlive it and keep the output pipe open.
  machine.tool("python3.12", "exec sleep 60");
  machine.tool("python3.11", python_body({"Python 3.11.2", true, ""}));
  HostConfig config = machine.config();
  // Short enough to keep the test quick, and a fraction of a second, so the texts below also show
  // how 400 ms is written: "0.4 s".
  config.probe_time_limit = std::chrono::milliseconds(400);
  const auto start = std::chrono::steady_clock::now();
  const PrerequisiteCheck check = run_prerequisite_check(config);
  // Far above the 0.4 s limit to allow for a slow machine, and far below the 60 s sleep, so
  // waiting for the interpreter would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  expect_records(check.python_candidates,
                 {{"python3.12", (machine.user_bin() / "python3.12").string(), "",
                   "no answer within 0.4 s", "did not answer within 0.4 s"},
                  {"python3.13", "", "", "", "not found"},
                  {"python3.11", (machine.user_bin() / "python3.11").string(), "Python 3.11.2", "",
                   "chosen", true}},
                 "hung");
  const std::string text = prerequisite_report_text(check);
  EXPECT_NE(text.find("    python3.12 → " + (machine.user_bin() / "python3.12").string() +
                      " — did not answer within 0.4 s\n"),
            std::string::npos)
      << text;
  // The page tells the time-out by its kind and step, not by the words.
  const OrderedJson hung = check.python_candidates.front().to_json();
  EXPECT_EQ(hung["failureKind"], "time-limit");
  EXPECT_EQ(hung["failureStep"], "version");
  // A candidate that is simply absent was not run, so it has no failure and its kind is null.
  EXPECT_EQ(check.python_candidates[1].to_json()["failureKind"], nullptr);
}

// A probe's failure is kept as a value and said in words only when shown.
// How a probe's run ended, as the table gives it.
struct Ran {
  bool exited;
  bool timed_out;
  ExitStatus status;
  // False or zero unless a row says otherwise, so the rows for ordinary exits and signals can
  // leave these three out.
  bool cancelled = false;
  bool wait_failed = false;
  int error_number = 0;

  RunOutcome outcome() const {
    RunOutcome run;
    // Exited wins over wait_failed, and a run with neither counts as not started. So {false,
    // false, {}, false, true, 10} gives WaitFailed, and the same row with false and 2 at the end
    // gives StartFailed.
    run.state = exited        ? RunOutcome::State::Exited
                : wait_failed ? RunOutcome::State::WaitFailed
                              : RunOutcome::State::StartFailed;
    run.status = status;
    run.timed_out = timed_out;
    run.cancelled = cancelled;
    run.error_number = error_number;
    return run;
  }
};

struct FailureTextCase {
  const char* label;
  Ran run;
  CommandResult result;
  // Chooses which line of stderr is quoted: the last one for a Python traceback, where the cause
  // stands at the end, or else the first.
  bool last_line;
  const char* kind;  // nullptr: no failure
  const char* text;
};

// Without this, gtest would print the row's bytes when a case fails.
void PrintTo(const FailureTextCase& c, std::ostream* out) {
  *out << c.label;
}

class ProbeFailureText : public ::testing::TestWithParam<FailureTextCase> {};

TEST_P(ProbeFailureText, KeepsTheKindAndSaysItOnce) {
  const FailureTextCase& c = GetParam();
  // The limit of 1500 ms is passed to every row, but just the time-limit row is expected to
  // mention it, as "1.5 s".
  const auto failure =
      probe_failure(c.run.outcome(), c.result, std::chrono::milliseconds(1500), c.last_line);
  if (!c.kind) {
    // The message after << is evaluated only when the expectation fails, that is, when there is a
    // failure to dereference.
    EXPECT_FALSE(failure) << probe_failure_text(*failure);
    return;
  }
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure_kind_name(failure->kind), c.kind);
  EXPECT_EQ(probe_failure_text(*failure), c.text);
  if (!c.run.exited) {
    // A run that did not exit has no status to give, so code carries the errno instead: 2 for the
    // failed start and 10 for the failed wait.
    EXPECT_EQ(failure->code, c.run.error_number);  // the errno travels with it
  }
}

// Three rows end with signal 9 and differ in their flags: cancelled gives "stopped", timed_out
// gives the time limit, and neither gives the signal. The flags must therefore be looked at before
// the status. Stderr is left out for a signal ("boom" is not quoted). For an exit, blank lines are
// skipped and spaces trimmed, so "\n  first\nsecond" gives "first". Stdout is quoted only when
// stderr is empty: "out" is dropped in the 127 row, while "only out" is kept in the row with
// status 2.
const FailureTextCase kFailureTexts[] = {
    {"exited 0",
     {true, false, {false, 0}},
     {true, "Python 3.12.4", "", std::nullopt},
     false,
     nullptr,
     ""},
    {"could not start",
     {false, false, {}, false, false, 2},
     {false, "", "No such file (os error 2)\nmore", {}},
     false,
     "spawn",
     "could not start: No such file (os error 2)"},
    {"waiting failed",
     {false, false, {}, false, true, 10},
     {false, "", "No child processes (os error 10)", {}},
     false,
     "wait",
     "could not be waited for: No child processes (os error 10)"},
    {"stopped by the cancel",
     {true, false, {true, 9}, true},
     {false, "", "", {}},
     false,
     "cancelled",
     "stopped"},
    {"time limit",
     {true, true, {true, 9}},
     {false, "", "", {}},
     false,
     "time-limit",
     "no answer within 1.5 s"},
    {"signal with a name",
     {true, false, {true, 9}},
     {false, "", "boom", {}},
     false,
     "signal",
     "ended by signal 9 (SIGKILL)"},
    {"signal without a name",
     {true, false, {true, 77}},
     {false, "", "", {}},
     false,
     "signal",
     "ended by signal 77"},
    {"exit with the error's first line",
     {true, false, {false, 127}},
     {false, "out", "\n  first\nsecond", {}},
     false,
     "exit",
     "exit status 127: first"},
    {"exit with the traceback's last line",
     {true, false, {false, 1}},
     {false, "", "Traceback\n  File x\nImportError: y", {}},
     true,
     "exit",
     "exit status 1: ImportError: y"},
    {"exit with stdout only",
     {true, false, {false, 2}},
     {false, "only out", "", {}},
     false,
     "exit",
     "exit status 2: only out"},
    {"exit with nothing to read",
     {true, false, {false, 3}},
     {false, "", "", {}},
     false,
     "exit",
     "exit status 3"},
};

INSTANTIATE_TEST_SUITE_P(Probes, ProbeFailureText, ::testing::ValuesIn(kFailureTexts),
                         [](const auto& tested) {
                           // The names of gtest cases may hold only letters, digits and
                           // underscores, and the labels contain spaces and apostrophes.
                           return testing::name_words(tested.param.label);
                         });

TEST(DiscoveryRecords, PipxOnThePathAsAModuleOrNeither) {
  struct Case {
    const char* label;
    bool on_path, python, module;
    const char* verdict;
    // "PY" stands for the interpreter's path, which is not known until the fake has been created;
    // the loop puts the path in.
    const char* failure;  // nullptr: none
  } cases[] = {
      {"on the path", true, true, false, "on the search path", nullptr},
      {"a module of the chosen Python", false, true, true, "module of the chosen Python", nullptr},
      {"neither", false, true, false, "not found", "exit status 1: PY: No module named pipx"},
      {"no Python to ask", false, false, false, "not found", nullptr},
  };
  for (const auto& c : cases) {
    FakeMachine machine;
    std::string python;
    if (c.python) {
      std::string body = python_body({});
      // The added line answers a -m call with exit 0 before the case statement is reached; for
      // other arguments the test is false and the script goes on as usual. The version and venv
      // probes thus stay the same.
      if (c.module)
        body = "[ \"$1\" = -m ] && exit 0\n" + body;
      // Stays empty when the row has no Python, which then is also the expected module_of.
      python = machine.tool("python3.12", body).string();
    }
    if (c.on_path)
      machine.tool("pipx", "exit 0");
    const PrerequisiteCheck check = run_prerequisite_check(machine.config());
    const PipxRecord& r = check.pipx_record;
    EXPECT_EQ(r.verdict, c.verdict) << c.label;
    EXPECT_EQ(r.path.has_value(), c.on_path) << c.label;
    if (c.on_path) {
      EXPECT_EQ(*r.path, (machine.user_bin() / "pipx").string()) << c.label;
    }
    // module_of names the Python that was asked, not one that has pipx: in the "neither" row it is
    // set although module_works is false. With pipx on the search path it is expected to be empty.
    EXPECT_EQ(r.module_of.value_or(""), c.on_path ? "" : python) << c.label;
    EXPECT_EQ(r.module_works, c.module) << c.label;
    std::string failure = c.failure ? c.failure : "";
    // For example "exit status 1: PY: No module named pipx" becomes "exit status 1: <path of
    // python3.12>: No module named pipx", as the fake starts its message with "$0".
    if (auto at = failure.find("PY"); at != std::string::npos)
      failure.replace(at, 2, python);
    EXPECT_EQ(r.failure_text().value_or(""), failure) << c.label;
    // Either way of running pipx is enough for the report's own flag.
    EXPECT_EQ(check.pipx, c.on_path || c.module) << c.label;
  }
}

TEST(DiscoveryRecords, APipxModuleThatHangsIsNamedWithTheTimeLimit) {
  FakeMachine machine;
  // Only the -m call hangs. The version and venv probes get their normal answers, so this Python
  // is chosen and the time limit is met by the pipx probe alone.
  machine.tool("python3.12", "[ \"$1\" = -m ] && exec sleep 60\n" + python_body({}));
  HostConfig config = machine.config();
  config.probe_time_limit = std::chrono::milliseconds(400);
  const PrerequisiteCheck check = run_prerequisite_check(config);
  const PipxRecord& r = check.pipx_record;
  EXPECT_FALSE(check.pipx);
  // The verdict and the failure text word the same event differently: "did not answer within"
  // here, "no answer within" in the failure below.
  EXPECT_EQ(r.verdict, "did not answer within 0.4 s");
  ASSERT_TRUE(r.failure);
  EXPECT_EQ(r.failure->kind, FailureKind::kTimeLimit);
  EXPECT_EQ(r.to_json()["failure"], "no answer within 0.4 s");
  EXPECT_EQ(r.to_json()["failureKind"], "time-limit");
}

TEST(DiscoveryRecords, TheCliWithTheLatestVersionAndWhereItCameFrom) {
  // One server for each kind of reply: a version, a 429 and, with no routes at all, a 404. They
  // are declared outside the loop because the rows hold their base addresses and the requests are
  // made while it runs.
  LoopbackHttpServer published({{kVersionPath, {200, "__version__ = \"0.5.0\"\n", "text/plain"}}});
  LoopbackHttpServer limited({{kVersionPath, {429, "slow down\n", "text/plain"}}});
  LoopbackHttpServer moved({});
  struct Case {
    const char* label;
    const char* cvn;  // the fake's body; nullptr: none installed
    std::string host;
    const char* version;
    const char* failure;
    const char* latest;
    // A std::string, unlike its neighbours, because some texts contain a server's base address,
    // whose port is known only at run time.
    std::string unknown;
    const char* verdict;
  } cases[] = {
      {"current", "echo 'cvn 0.5.0'", published.base_url(), "cvn 0.5.0", "", "0.5.0", "",
       "up to date"},
      {"older", "echo 'cvn 0.4.2'", published.base_url(), "cvn 0.4.2", "", "0.5.0", "",
       "update available"},
      {"not installed", nullptr, published.base_url(), "", "", "0.5.0", "", "not installed"},
      {"broken, offline", "echo 'Traceback: ImportError' >&2; exit 1",
       "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port()), "",
       "exit status 1: Traceback: ImportError", "",
       "Could not connect to 127.0.0.1: the connection was refused, or no network route leads "
       "there.",
       "installed but does not run"},
      {"rate-limited", "echo 'cvn 0.4.2'", limited.base_url(), "cvn 0.4.2", "", "",
       "127.0.0.1 answered HTTP 429 Too Many Requests for " + limited.base_url() + kVersionPath +
           ".",
       "installed; latest version unknown"},
      {"no such file", "echo 'cvn 0.4.2'", moved.base_url(), "cvn 0.4.2", "", "",
       "127.0.0.1 answered HTTP 404 Not Found for " + moved.base_url() + kVersionPath + ".",
       "installed; latest version unknown"},
  };
  for (const auto& c : cases) {
    FakeMachine machine;
    // The fake machine has no curl of its own, and without it the lookup ends at "curl not found",
    // as the next test shows.
    machine.expose("curl");
    if (c.cvn)
      machine.tool("cvn", c.cvn);
    HostConfig config = machine.config();
    // Sends the version lookup to the row's loopback server, or to a closed port in the offline
    // row, so no outside network is needed.
    config.settings.raw_host = c.host;
    const PrerequisiteCheck check = run_prerequisite_check(config);
    const CliRecord& r = check.cli_record;
    // The path is reported even for a cvn that fails to run; that is what separates "installed but
    // does not run" from "not installed".
    EXPECT_EQ(r.path.value_or(""), c.cvn ? (machine.user_bin() / "cvn").string() : "") << c.label;
    EXPECT_EQ(r.version.value_or(""), c.version) << c.label;
    EXPECT_EQ(r.failure ? probe_failure_text(*r.failure) : "", c.failure) << c.label;
    EXPECT_EQ(r.latest_version.value_or(""), c.latest) << c.label;
    // The source is filled in whether or not the request succeeded, so a report of an unknown
    // version can still say where it was looked for.
    EXPECT_EQ(r.latest_source, c.host + kVersionPath) << c.label;
    EXPECT_EQ(r.latest_unknown.value_or(""), c.unknown) << c.label;
    EXPECT_EQ(r.verdict, c.verdict) << c.label;
  }
}

TEST(DiscoveryRecords, WithoutCurlTheLatestVersionSaysWhy) {
  FakeMachine machine;
  // No curl has been exposed here and no server is started; the reason must come from the missing
  // tool and not from a failed connection.
  const PrerequisiteCheck check = run_prerequisite_check(machine.config());
  EXPECT_EQ(check.cli_record.latest_unknown.value_or(""), "curl not found");
}

TEST(DiscoveryRecords, TheRecordsCostNoChildProcess) {
  FakeMachine machine;
  const auto log = machine.root() / "children.log";
  // Put in front of each fake's script, so every start of a tool adds one line to the log,
  // whatever the tool then answers.
  const std::string record = "echo x >> '" + log.string() + "'\n";
  machine.tool("python3.12", record + "sleep 0.05; echo 'pyenv: python3.12: no' >&2; exit 127");
  // The first two interpreters are there to make the walk long: one fails its version probe and
  // this one lacks venv, so python3 has to be probed as well.
  machine.tool("python3.11", record + python_body({"Python 3.11.2", false, ""}));
  machine.tool("python3", record + python_body({"Python 3.11.4", true, ""}));
  machine.tool("cvn", record + "echo 'cvn 0.4.2'");
  // Counts as a child process like the others, then exits with 7, curl's code for a failed
  // connection, so nothing leaves the machine.
  machine.tool("curl", record + "exit 7");
  auto children = [&](bool keep_records) {
    // The log is removed before each run; otherwise the second count would include the first run's
    // lines.
    fs::remove(log);
    run_prerequisite_check(machine.config(), keep_records);
    const std::string text = testing::read_file(log);
    return std::count(text.begin(), text.end(), '\n');
  };
  const auto without = children(false);
  // Guards the comparison below: if the fakes did not run or did not log, both counts would be 0
  // and would agree for the wrong reason.
  EXPECT_GT(without, 5);
  EXPECT_EQ(children(true), without);
}

TEST(DiscoveryRecords, TheAnswerKeepsItsTenKeysFirstAndAddsTheRecords) {
  FakeMachine machine;
  debian_with_pyenv(machine);
  const OrderedJson answer = check_prerequisites(machine.config());
  std::vector<std::string> keys;
  for (const auto& item : answer.items())
    keys.push_back(item.key());
  // Comparing vectors checks the order as well as the names. A new key must be added to this list
  // at the place where it appears in the answer.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"platform", "pythonPath", "pythonVersion", "pythonOk",
                                      "pipxAvailable", "cvnPath", "cvnVersion", "cvnLatestVersion",
                                      "cvnUpdateAvailable", "notes", "ready", "pythonCandidates",
                                      "pipxDetails", "cvnDetails", "rows", "reportText"}));
  EXPECT_EQ(answer["pythonPath"], (machine.root() / "usr/bin/python3.11").string());
  EXPECT_EQ(answer["ready"], false);
  ASSERT_EQ(answer["pythonCandidates"].size(), 3u);
  EXPECT_EQ(answer["pythonCandidates"][0]["shim"], "pyenv shim");
  // A shim is a script of its own and not a link, so there is no resolved path; JSON shows this as
  // null, not as an empty string.
  EXPECT_EQ(answer["pythonCandidates"][0]["resolvedPath"], nullptr);
  EXPECT_EQ(answer["pythonCandidates"][2]["chosen"], true);
  EXPECT_EQ(answer["pipxDetails"]["verdict"], "not found");
  EXPECT_EQ(answer["cvnDetails"]["verdict"], "not installed");
}

TEST(DiscoveryRecords, TheTextReportOfTheDebianMachineWithPyenv) {
  FakeMachine machine;
  debian_with_pyenv(machine);
  const HostConfig config = machine.config();
  const PrerequisiteCheck check = run_prerequisite_check(config);
  const std::string shims = (machine.home() / ".pyenv/shims").string();
  const std::string python = (machine.root() / "usr/bin/python3.11").string();
  // The report names this address although there is no curl to fetch it with.
  const std::string source = config.settings.raw_host + kVersionPath;
  // The whole text is compared, so spacing, marks and line order all count. The marks differ by
  // consequence: "!" for the missing pipx, which has a fallback, and "✗" for the missing cvn,
  // which makes the machine not ready. The candidates are listed in the order of the walk, and the
  // python3 shim is missing because the walk had ended before it.
  EXPECT_EQ(prerequisite_report_text(check),
            "✓ Python 3.11+: Python 3.11.2 (" + python +
                ")\n"
                "    python3.12 → " +
                shims +
                "/python3.12 (pyenv shim): exit status 127: pyenv: python3.12: command not "
                "found — not found\n"
                "    python3.13 → " +
                shims +
                "/python3.13 (pyenv shim): exit status 127: pyenv: python3.13: command not "
                "found — not found\n"
                "    python3.11 → " +
                python +
                ": Python 3.11.2 — chosen\n"
                "! pipx: not found — install will use pip --user\n"
                "    next: python3 -m pip install --user pipx\n"
                "    not on the search path\n"
                "    " +
                python + " -m pipx: exit status 1: " + python +
                ": No module named pipx\n"
                "✗ cvn: not installed\n"
                "    next: corvane-setup --install\n"
                "    latest: unknown — curl not found (" +
                source +
                ")\n"
                "    not installed\n"
                "Note: pipx not found — install will fall back to `python -m pip install "
                "--user`.\n"
                "Not ready: cvn not installed.\n");
}

// What a tool prints must not steer the terminal the report is printed in.
TEST(DiscoveryRecords, TheTextReportShowsControlCharactersAsSpaces) {
  FakeMachine machine;
  // The doubled backslashes leave the escapes to the shell's printf, which turns them into real
  // ESC and carriage return bytes. On a terminal, ESC [2J would clear the screen and the carriage
  // return would let "gone" overwrite the start of the line.
  machine.tool("python3.12", "printf 'boom\\033[2J\\rgone\\n' >&2; exit 2");
  const PrerequisiteCheck check = run_prerequisite_check(machine.config());
  const std::string text = prerequisite_report_text(check);
  EXPECT_EQ(text.find('\033'), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  // Each control character becomes one space and the printable rest stays: "boom", ESC, "[2J", CR,
  // "gone" gives "boom [2J gone".
  EXPECT_NE(text.find("exit status 2: boom [2J gone — not found"), std::string::npos) << text;
}

TEST(CheckCommand, ReadyAndUnreadyMachines) {
  LoopbackHttpServer published({{kVersionPath, {200, "__version__ = \"0.5.0\"\n", "text/plain"}}});
  struct Case {
    const char* label;
    const char* cvn;  // nullptr: none
    // An outdated cvn still counts as ready; a missing one does not. The status is expected to be
    // the same for the text and the JSON form.
    int status;
    const char* cvn_line;
    const char* last_line;
  } cases[] = {
      {"ready", "echo 'cvn 0.5.0'", kCheckReady, "✓ cvn: cvn 0.5.0 (",
       "Ready: Python 3.11+ and a working cvn are installed."},
      {"stale cvn", "echo 'cvn 0.4.0'", kCheckReady, "! cvn: cvn 0.4.0 (",
       "Ready: Python 3.11+ and a working cvn are installed (an update is available)."},
      {"no cvn", nullptr, kCheckNotReady, "✗ cvn: not installed", "Not ready: cvn not installed."},
  };
  for (const auto& c : cases) {
    FakeMachine machine;
    machine.expose("curl");
    // python3.12 is the first candidate and complete, so the first line of the report is the same
    // for all rows and just the cvn part varies.
    machine.tool("python3.12", python_body({}));
    machine.tool("pipx", "exit 0");
    if (c.cvn)
      machine.tool("cvn", c.cvn);
    HostConfig config = machine.config();
    config.settings.raw_host = published.base_url();

    const CheckOutput text = run_check_command(config, false);
    EXPECT_EQ(text.status, c.status) << c.label;
    // rfind with position 0 can match at the start only, so this checks that the report begins
    // with the Python line.
    EXPECT_EQ(text.text.rfind("✓ Python 3.11+: Python 3.12.4 (", 0), 0u) << text.text;
    // The line breaks on both sides make this a whole line; the same words inside a longer line
    // would not match.
    EXPECT_NE(text.text.find("\n✓ pipx: " + (machine.user_bin() / "pipx").string() + "\n"),
              std::string::npos)
        << text.text;
    EXPECT_NE(text.text.find(std::string("\n") + c.cvn_line), std::string::npos) << text.text;
    EXPECT_NE(text.text.find(std::string("\n") + c.last_line + "\n"), std::string::npos)
        << text.text;

    // This is a second full check of the same machine, so comparing reportText with the text above
    // also shows that two runs give the same report.
    const CheckOutput json = run_check_command(config, true);
    EXPECT_EQ(json.status, c.status) << c.label;
    // The output is one line of JSON ended by a line break; breaks inside reportText are escaped
    // and do not count. It is checked before parsing, so output in another shape is shown as it
    // is.
    ASSERT_EQ(std::count(json.text.begin(), json.text.end(), '\n'), 1) << json.text;
    const Json parsed = Json::parse(json.text);
    EXPECT_EQ(parsed["ready"], c.status == kCheckReady) << c.label;
    EXPECT_EQ(parsed["pythonVersion"], "Python 3.12.4") << c.label;
    EXPECT_EQ(parsed["reportText"], text.text) << c.label;
    // Holds for the row without cvn too: the latest version is looked up whether or not one is
    // installed.
    EXPECT_EQ(parsed["cvnLatestVersion"], "0.5.0") << c.label;
  }
}

}  // namespace
}  // namespace corvane
