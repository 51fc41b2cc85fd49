/*
 * Checks how a usable Python interpreter is chosen, with shell scripts standing in for
 * interpreters. The fixture writes such scripts into a fake machine's folders and has them log
 * each start, so tests can check both the answer and which programs were run to get it. One test
 * gives find_python and find_python_in_order the same machines and requires the same result and
 * notes from both, within a time bound. The rest cover reading a version text, detecting pipx,
 * shortening paths under the home folder and finding the user's script folder.
 */
#include "environment/python.h"

#include <gtest/gtest.h>

#include <chrono>

#include "test_support.h"

namespace corvane {
namespace {

using testing::FakeMachine;
namespace fs = std::filesystem;

// The text must start with exactly "Python " and then hold two numbers split by a dot. Each may
// have one plus sign and must fit 32 bits, so 4294967295 is read and 4294967296 is refused.
// Whatever follows a second dot is ignored: 3.11.0rc1 gives 3 and 11, but 3.1x fails because the x
// sits in the minor number itself.
TEST(ReadPythonVersion, TakesMajorAndMinorOfAStrictForm) {
  using V = std::pair<uint32_t, uint32_t>;
  struct Case {
    const char* text;
    std::optional<V> expected;
  } cases[] = {
      {"Python 3.12.1", V{3, 12}},
      {"Python 3.11.0rc1", V{3, 11}},
      {"Python 3.11", V{3, 11}},
      {"Python 3.13.0.x.y", V{3, 13}},
      {"Python +3.+12", V{3, 12}},
      {"Python 2.7.18", V{2, 7}},
      {"Python 4294967295.0", V{4294967295u, 0}},
      {"python 3.12.1", std::nullopt},
      {"Python  3.12.1", std::nullopt},
      {"Python 3.1x", std::nullopt},
      {"Python 3", std::nullopt},
      {"Python 3.", std::nullopt},
      {"Python .12", std::nullopt},
      {"Python 3. 12", std::nullopt},
      {"Python -3.12", std::nullopt},
      {"Python ++3.12", std::nullopt},
      {"Python 4294967296.1", std::nullopt},
      {"PyPy 7.3.11", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read_python_version(c.text), c.expected) << c.text;
}

// Giving just the first member, as in {"Python 3.9.18"}, describes an interpreter that exits with
// 0, can make virtual environments and lacks pipx.
struct FakePython {
  std::string out;    // printed on stdout for --version
  std::string err{};  // printed on stderr for --version
  int version_exit = 0;
  bool venv = true;              // `-c "import ensurepip, venv"` succeeds
  bool pipx = false;             // `-m pipx --version` succeeds
  std::string before_version{};  // shell commands run before answering --version
};

class FindPython : public ::testing::Test {
 protected:
  // Writes a fake interpreter at `path` that logs each start.
  fs::path python(const fs::path& path, const FakePython& p) {
    // $0 is the path the script was started by and $* its arguments, so the log reads as one
    // command per line in start order.
    std::string body = "echo \"$0 $*\" >> '" + log().string() + "'\n";
    body += "case \"$1\" in\n";
    // The texts are pasted between single quotes, so they must not contain one themselves.
    // before_version runs first, and if it exits or execs, no version is printed.
    body += "  --version) " + p.before_version + "\n printf '%s' '" + p.out + "'; printf '%s' '" +
            p.err + "' >&2; exit " + std::to_string(p.version_exit) + ";;\n";
    // A different -c program matches nothing here and falls through to exit 9 at the end, so a
    // changed probe text shows up as a failing interpreter.
    body += "  -c) [ \"$2\" = 'import ensurepip, venv' ] && exit " +
            std::string(p.venv ? "0" : "1") + ";;\n";
    body += "  -m) [ \"$2 $3\" = 'pipx --version' ] && exit " + std::string(p.pipx ? "0" : "1") +
            ";;\n";
    body += "esac\nexit 9";
    testing::write_script(path, body);
    return path;
  }
  fs::path bare(const std::string& name, const FakePython& p) {
    return python(machine.user_bin() / name, p);
  }
  fs::path log() const { return machine.root() / "python.log"; }
  std::string started() const { return testing::read_file(log()); }

  FakeMachine machine;
};

TEST_F(FindPython, OnlyOldInterpretersAnswerNothing) {
  bare("python3", {"Python 3.9.18"});
  bare("python", {"Python 2.7.18"});
  // The file name promises 3.11 but the program answers 3.10.2; the printed version decides.
  python(machine.root() / "usr/local/bin/python3.11", {"Python 3.10.2"});
  PythonInfo info = find_python(ToolEnv(machine.layout()));
  EXPECT_FALSE(info.ok);
  EXPECT_EQ(info.path, std::nullopt);
  EXPECT_EQ(info.version, std::nullopt);
}

// python3.12 is tried before python3, so it wins when its text qualifies, and otherwise the
// control's 3.11.4 is found. Outer whitespace is trimmed and an exit status of 1 does no harm.
// stderr counts when stdout is empty, but after "banner" on stdout its version is not considered.
// The lowest accepted version is 3.11: 3.10.14 and 2.99 fail while 4.0 passes.
TEST_F(FindPython, VersionTextRules) {
  struct Case {
    FakePython probe;
    bool qualifies;
    std::string version;
  } cases[] = {
      {{"Python 3.12.1\n"}, true, "Python 3.12.1"},
      {{"", "Python 3.12.1\n"}, true, "Python 3.12.1"},
      {{"Python 3.13.0", "", 1}, true, "Python 3.13.0"},
      {{"  Python 3.11.0rc1\n"}, true, "Python 3.11.0rc1"},
      {{"Python 4.0"}, true, "Python 4.0"},
      {{"Python 3.12.1", "Python 2.7"}, true, "Python 3.12.1"},
      {{"banner", "Python 3.12.1"}, false, ""},
      {{"python 3.12.1"}, false, ""},
      {{"Python  3.12.1"}, false, ""},
      {{"Python 3.1x"}, false, ""},
      {{"Python 3"}, false, ""},
      {{"Python 3.10.14"}, false, ""},
      {{"Python 2.99"}, false, ""},
      {{""}, false, ""},
  };
  for (const auto& c : cases) {
    fs::remove(log());
    auto candidate = bare("python3.12", c.probe);
    auto control = bare("python3", {"Python 3.11.4"});
    PythonInfo info = find_python(ToolEnv(machine.layout()));
    ASSERT_TRUE(info.ok) << c.probe.out;
    if (c.qualifies) {
      EXPECT_EQ(info.path, candidate.string()) << c.probe.out;
      EXPECT_EQ(info.version, c.version);
    } else {
      EXPECT_EQ(info.path, control.string()) << c.probe.out << "|" << c.probe.err;
      EXPECT_EQ(info.version, "Python 3.11.4");
    }
  }
}

TEST_F(FindPython, PrefersAnInterpreterThatCanMakeVirtualEnvironments) {
  FakePython no_venv{"Python 3.12.3"};
  no_venv.venv = false;
  auto first = bare("python3.12", no_venv);
  auto complete = python(machine.root() / "opt/homebrew/bin/python3.13", {"Python 3.13.1"});
  PythonInfo info = find_python(ToolEnv(machine.layout()));
  EXPECT_TRUE(info.ok);
  EXPECT_EQ(info.path, complete.string());
  EXPECT_EQ(info.version, "Python 3.13.1");

  // With no complete interpreter the first qualifying one is still the answer.
  FakePython later_no_venv{"Python 3.13.1"};
  later_no_venv.venv = false;
  // Rewriting the same path leaves two interpreters without venv; this one is newer, yet the one
  // earlier in the list is returned.
  python(complete, later_no_venv);
  info = find_python(ToolEnv(machine.layout()));
  EXPECT_TRUE(info.ok);
  EXPECT_EQ(info.path, first.string());
  EXPECT_EQ(info.version, "Python 3.12.3");
}

TEST_F(FindPython, CandidateOrderDecidesAndTheWalkStopsAtTheFirstCompleteOne) {
  auto py312 = bare("python3.12", {"Python 3.12.0"});
  auto py313 = bare("python3.13", {"Python 3.13.0"});
  bare("python3", {"Python 3.14.0"});
  // Uses the ordered walk because the exact log depends on one candidate being finished before the
  // next is started. The two entries for python3.12 show that the newer 3.13 and 3.14 were not
  // even asked.
  PythonInfo info = find_python_in_order(ToolEnv(machine.layout()));
  EXPECT_EQ(info.path, py312.string());
  EXPECT_EQ(started(),
            py312.string() + " --version\n" + py312.string() + " -c import ensurepip, venv\n");
}

TEST_F(FindPython, AbsoluteCandidatesAreUsedAsWrittenInListOrder) {
  // With no tool folders on the search path the bare names find nothing, which leaves only the
  // absolute candidates.
  MachineLayout layout = machine.layout();
  layout.system_dirs.clear();
  // A folder with a candidate's name must be passed over, not taken for a program.
  fs::create_directories(machine.root() / "opt/homebrew/bin/python3.12");
  auto real = python(machine.root() / "Cellar/python3.13", {"Python 3.13.2"});
  auto linked = machine.root() / "opt/homebrew/bin/python3.13";
  fs::create_symlink(real, linked);
  python(machine.root() / "usr/local/bin/python3.12", {"Python 3.12.9"});
  PythonInfo info = find_python(ToolEnv(layout));
  // The answer keeps the symlink's own path, not its target in Cellar, and python3.13 under
  // opt/homebrew comes before python3.12 under usr/local.
  EXPECT_EQ(info.path, linked.string());
  EXPECT_EQ(info.version, "Python 3.13.2");
}

TEST_F(FindPython, DetectPipxOnThePathOrAsTheInterpretersModule) {
  FakePython with_module{"Python 3.12.0"};
  with_module.pipx = true;
  auto interpreter = bare("python3.12", with_module);
  EXPECT_TRUE(detect_pipx(interpreter.string(), ToolEnv(machine.layout())));
  EXPECT_EQ(started(), interpreter.string() + " -m pipx --version\n");
  EXPECT_FALSE(detect_pipx(std::nullopt, ToolEnv(machine.layout())));

  python(interpreter, {"Python 3.12.0"});
  EXPECT_FALSE(detect_pipx(interpreter.string(), ToolEnv(machine.layout())));

  // pipx on the search path answers without starting any Python.
  fs::remove(log());
  machine.tool("pipx", "exit 0");
  EXPECT_TRUE(detect_pipx(interpreter.string(), ToolEnv(machine.layout())));
  EXPECT_FALSE(fs::exists(log()));
}

// Fake machines whose interpreters answer slowly, never, or not at all, each walked in list
// order and concurrently: both walks must give the same answer and the same notes.
TEST_F(FindPython, TheConcurrentWalkAnswersWhatTheOrderedWalkAnswers) {
  using std::chrono::milliseconds;
  const std::string slow_fail = "sleep 0.3; echo 'pyenv: version not installed' >&2; exit 127";
  auto slow = [](std::string prelude, std::string out, bool venv = true) {
    FakePython p{std::move(out)};
    p.before_version = std::move(prelude);
    p.venv = venv;
    return p;
  };
  auto hang = [] {
    FakePython p{"Python 3.12.0"};
    // exec lets sleep take over the shell's process. Run as a child, it could outlive the shell
    // when that is ended at the limit and keep the output pipes open.
    p.before_version = "exec sleep 60";
    return p;
  };
  struct Placed {
    std::string where;  // a bare candidate (in HOME/.local/bin) or a path under the machine root
    FakePython probe;
  };
  struct Case {
    const char* label;
    std::vector<Placed> pythons;
    std::optional<std::string> winner;
    std::string version;
    std::vector<std::string> timed_out;  // candidates noted as not answering
  } cases[] = {
      {"pyenv shims fail slowly before a complete 3.11",
       {{"python3.12", slow(slow_fail, "")},
        {"python3.13", slow(slow_fail, "")},
        {"python3.11", {"Python 3.11.2"}}},
       "python3.11",
       "Python 3.11.2",
       {}},
      {"a slow complete first candidate beats a quick later one",
       {{"python3.12", slow("sleep 0.3", "Python 3.12.1")}, {"python3", {"Python 3.13.0"}}},
       "python3.12",
       "Python 3.12.1",
       {}},
      {"a later complete interpreter beats an earlier incomplete one",
       {{"python3.12", slow("", "Python 3.12.1", false)},
        {"usr/local/bin/python3.13", slow("sleep 0.2", "Python 3.13.0")}},
       "usr/local/bin/python3.13",
       "Python 3.13.0",
       {}},
      {"with none complete the first qualifying one is the fallback",
       {{"python3.13", slow("sleep 0.3", "Python 3.13.3", false)},
        {"python3", slow("", "Python 3.12.9", false)}},
       "python3.13",
       "Python 3.13.3",
       {}},
      {"only old interpreters",
       {{"python3", {"Python 3.9.18"}}, {"python", {"Python 2.7.18"}}},
       std::nullopt,
       "",
       {}},
      {"a candidate that never answers is skipped with a note",
       {{"python3.12", hang()}, {"python3.13", {"Python 3.13.0"}}},
       "python3.13",
       "Python 3.13.0",
       {"python3.12"}},
      {"a candidate behind the winner that never answers costs nothing",
       {{"python3.12", {"Python 3.12.4"}}, {"python3", hang()}, {"python", hang()}},
       "python3.12",
       "Python 3.12.4",
       {}},
  };
  // Has to stay above the 0.3 s sleeps, so that slow candidates still answer or fail in time and
  // leave no note. The "0.5 s" in the expected note is this value written out by hand.
  const milliseconds limit(500);
  for (const auto& c : cases) {
    FakeMachine fake;
    auto place = [&](const std::string& where) {
      return where.find('/') == std::string::npos ? fake.user_bin() / where : fake.root() / where;
    };
    for (const auto& p : c.pythons) {
      fs::path path = place(p.where);
      fs::create_directories(path.parent_path());
      // The fixture's writer logs into its own machine; these fakes log nowhere that matters.
      python(path, p.probe);
    }
    std::vector<std::string> expected_notes;
    for (const auto& where : c.timed_out) {
      expected_notes.push_back("`" + place(where).string() + " --version` did not answer within " +
                               "0.5 s; skipped.");
    }
    PythonInfo expected;
    if (c.winner)
      expected = PythonInfo{place(*c.winner).string(), c.version, true};

    for (bool concurrent : {false, true}) {
      const char* walk = concurrent ? "concurrent" : "ordered";
      ProbeNotes notes;
      const ToolEnv env = ToolEnv(fake.layout(), limit).noting_to(notes);
      const auto start = std::chrono::steady_clock::now();
      PythonInfo info = concurrent ? find_python(env) : find_python_in_order(env);
      const auto took = std::chrono::steady_clock::now() - start;
      EXPECT_EQ(info.ok, expected.ok) << c.label << " / " << walk;
      EXPECT_EQ(info.path, expected.path) << c.label << " / " << walk;
      EXPECT_EQ(info.version, expected.version) << c.label << " / " << walk;
      // For the hangs behind the winner the expected list is empty: the ordered walk stops at
      // python3.12 and does not reach them, so the concurrent walk must not report them either.
      EXPECT_EQ(notes.take(), expected_notes) << c.label << " / " << walk;
      // Nothing waits for the 60-second hangs: at most one limit per hanging candidate reached.
      EXPECT_LT(took, limit * (c.timed_out.size() + 1) + milliseconds(4000))
          << c.label << " / " << walk;
    }
  }
}

// The home folder is matched as whole path parts, with or without a trailing slash, so /Users/anna
// does not turn into ~a. With no home known the path is returned as it is.
TEST(HomeRelative, WritesTheHomeFolderAsTilde) {
  const std::optional<std::string> home = "/Users/ann", none;
  struct Case {
    const char* path;
    std::optional<std::string> home;
    const char* expected;
  } cases[] = {
      {"/Users/ann/Library/Python/3.11/bin", home, "~/Library/Python/3.11/bin"},
      {"/Users/ann/.local/bin", std::string("/Users/ann/"), "~/.local/bin"},
      {"/Users/ann", home, "~"},
      {"/Users/anna/.local/bin", home, "/Users/anna/.local/bin"},  // a longer name, not home
      {"/opt/py/bin", home, "/opt/py/bin"},
      {"/Users/ann/.local/bin", none, "/Users/ann/.local/bin"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(home_relative(c.path, c.home), c.expected) << c.path;
}

// The folder comes from the interpreter: a framework build names its Library folder.
TEST_F(FindPython, UserScriptDirIsTheOneTheInterpreterNames) {
  struct Case {
    std::string answer;  // the interpreter's -c behaviour
    std::string expected;
  } cases[] = {
      {"echo \"$HOME/Library/Python/3.11/bin\"", "~/Library/Python/3.11/bin"},
      {"echo \"$HOME/.local/bin\"", "~/.local/bin"},
      {"echo /opt/user-scripts", "/opt/user-scripts"},
      {"exit 1", "~/.local/bin"},  // an interpreter that cannot tell
      {"echo 'not a path'", "~/.local/bin"},
  };
  // A failing interpreter and output that is not an absolute path both fall back to ~/.local/bin,
  // while an absolute folder outside home is kept in full.
  for (const auto& c : cases) {
    // The answer runs for any -c program, and every other call ends with a failure. $HOME is
    // expanded by the script as it runs, so the folder comes back as a full path and is then
    // shortened to ~.
    const fs::path python = machine.tool("python3.11", "[ \"$1\" = -c ] && { " + c.answer + "; }");
    EXPECT_EQ(user_script_dir(python.string(), ToolEnv(machine.layout())), c.expected) << c.answer;
  }
}

}  // namespace
}  // namespace corvane
