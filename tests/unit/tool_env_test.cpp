/*
 * Checks what a child process gets from ToolEnv and how its result is read back. Most tests
 * arrange variables and fake tools first, then build a ToolEnv, run a small shell script through a
 * probe and compare what it printed. They cover the search path, inherited and withheld variables,
 * the choice of git's exec folder, the time limit of a probe, program lookup and the decoding of
 * output. Environment and working folder belong to the whole process, so each test that changes
 * them puts them back before it ends.
 */
#include "environment/tool_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "run_helpers.h"
#include "test_support.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::FakeMachine;
using testing::ScopedEnv;

// The entries that follow the home-relative ones on the production layout.
constexpr const char* kSystemDirs = "/opt/homebrew/bin:/opt/homebrew/sbin:/usr/bin:/usr/local/bin";

// The result ends in a colon so that kSystemDirs can be appended directly. With an unusable home
// the whole prefix is missing, colon included.
std::string home_dirs(const std::string& home) {
  return home + "/.local/bin:" + home + "/bin:" + home + "/Library/Python/3.14/bin:" + home +
         "/Library/Python/3.13/bin:" + home + "/Library/Python/3.12/bin:" + home +
         "/Library/Python/3.11/bin:";
}

// What a child started as a probe sees in one of its variables.
std::string child_variable(const std::string& name, const MachineLayout& layout) {
  // The form ${NAME-unset} has no colon, so a variable that is set but empty prints as empty and
  // only a missing one prints "unset". The name is pasted into the script and must be a plain
  // shell identifier. The absolute /bin/sh keeps the probe independent of the search path under
  // test.
  CommandResult run =
      testing::probe("/bin/sh", {"-c", "printf %s \"${" + name + "-unset}\""}, ToolEnv(layout));
  EXPECT_TRUE(run.ok) << run.stderr_text;
  return run.stdout_text;
}

// Each row sets or removes HOME, USERPROFILE and PATH and states the whole search path expected.
// With no home and PATH "/x/bin", the home entries vanish and the list is the four system folders
// followed by "/x/bin". An empty optional means the variable is removed, while "" means it is set
// to nothing.
TEST(ToolEnv, ChildSearchPathFollowsHomeAndHostPath) {
  struct Case {
    const char* label;
    std::optional<std::string> home, userprofile, path;
    std::string expected;
  } cases[] = {
      {"home, no PATH", "/h", {}, {}, home_dirs("/h") + kSystemDirs},
      {"no home", {}, {}, "/x/bin", std::string(kSystemDirs) + ":/x/bin"},
      {"USERPROFILE stands in for HOME", {}, "/u", {}, home_dirs("/u") + kSystemDirs},
      {"HOME wins over USERPROFILE", "/h", "/u", {}, home_dirs("/h") + kSystemDirs},
      {"duplicates are kept",
       "/h",
       {},
       "/usr/bin:/bin",
       home_dirs("/h") + kSystemDirs + ":/usr/bin:/bin"},
      {"host PATH not UTF-8 is left out", "/h", {}, "/x\xFF/bin", home_dirs("/h") + kSystemDirs},
      {"home not UTF-8 is converted lossily",
       "/h\xFF",
       {},
       {},
       home_dirs("/h\uFFFD") + kSystemDirs},
      {"trailing slash on home", "/h/", {}, {}, home_dirs("/h") + kSystemDirs},
      // Relative entries would search the working directory first.
      {"empty HOME counts as unset", "", "/u", {}, home_dirs("/u") + kSystemDirs},
      {"relative HOME counts as unset", "h", {}, "/x", std::string(kSystemDirs) + ":/x"},
      {"empty PATH adds no entry", "/h", {}, "", home_dirs("/h") + kSystemDirs},
  };
  for (const auto& c : cases) {
    // A fresh ScopedEnv for each row restores the real variables before the next row starts, so no
    // row sees the values of another.
    ScopedEnv env;
    auto put = [&](const char* name, const std::optional<std::string>& value) {
      value ? env.set(name, *value) : env.unset(name);
    };
    put("HOME", c.home);
    put("USERPROFILE", c.userprofile);
    put("PATH", c.path);
    // The default MachineLayout is not rooted in a temporary folder, which is why the expected
    // entries are the real system paths.
    EXPECT_EQ(child_variable("PATH", MachineLayout{}), c.expected) << c.label;
  }
}

TEST(ToolEnv, ChildKeepsTheHostEnvironmentAndGetsThePythonSettings) {
  FakeMachine machine;
  machine.env().set("CORVANE_TEST_MARK", "kept");
  // The host says "off" and the child must see "on", which shows that this setting replaces an
  // inherited value instead of only filling a gap.
  machine.env().set("PIP_PROGRESS_BAR", "off");
  CommandResult run =
      testing::probe("/bin/sh",
                     {"-c",
                      "printf '%s|%s|%s|%s' \"$CORVANE_TEST_MARK\" \"$PYTHONUNBUFFERED\" "
                      "\"$PIP_DISABLE_PIP_VERSION_CHECK\" \"$PIP_PROGRESS_BAR\""},
                     ToolEnv(machine.layout()));
  EXPECT_EQ(run.stdout_text, "kept|1|1|on");
}

TEST(ToolEnv, NoChildInheritsTheShellSettings) {
  FakeMachine machine;
  machine.env().set("CORVANE_TEST_MARK", "kept");
  for (const ShellSetting& setting : kShellSettings)
    machine.env().set(setting.name, setting.value);
  // The mark is the control. It shows that the child does inherit host variables, so "unset" below
  // means that a setting was withheld and not that the environment was empty.
  EXPECT_EQ(child_variable("CORVANE_TEST_MARK", machine.layout()), "kept");
  for (const ShellSetting& setting : kShellSettings) {
    // The same absence is checked at three points: in a running child, in the environment block of
    // ToolEnv and in a command prepared from it.
    EXPECT_EQ(child_variable(setting.name, machine.layout()), "unset") << setting.name;
    EXPECT_FALSE(ToolEnv(machine.layout()).env().get(setting.name).has_value()) << setting.name;
    EXPECT_FALSE(
        ToolEnv(machine.layout()).command("/bin/true", {}).env.get(setting.name).has_value())
        << setting.name;
  }
}

// Puts fake gits into the fixed tool folders of a FakeMachine. Each one records how it was called
// and then prints the exec folder a test chose for it, so a test can check both the folder
// selected and the environment git ran in.
class GitExecPath : public ::testing::Test {
 protected:
  // An exec directory, with or without git's HTTPS helper.
  std::string exec_dir(const std::string& name, const char* helper) {
    auto dir = machine.root() / name;
    std::filesystem::create_directories(dir);
    // A null helper leaves the folder empty, which makes it an exec folder that does not qualify.
    // For one that does, an empty file of the right name is enough.
    if (helper)
      testing::write_file(dir / helper, "");
    return dir.string();
  }
  void git(const std::filesystem::path& path, const std::string& body) {
    // The log line is written before the body runs, so a git that fails is recorded too. Each run
    // adds one line with the PATH and PIP_PROGRESS_BAR it saw. The last command of the body
    // decides the exit status.
    testing::write_script(
        path, "echo \"$PATH|${PIP_PROGRESS_BAR-}\" >> '" + log().string() + "'\n" + body);
  }
  // These two lie where the rooted layout has its fixed tool folders, so no git of the real system
  // takes part.
  std::filesystem::path homebrew_git() const { return machine.root() / "opt/homebrew/bin/git"; }
  std::filesystem::path usr_git() const { return machine.root() / "usr/bin/git"; }
  std::filesystem::path log() const { return machine.root() / "git.log"; }

  FakeMachine machine;
};

// Both gits succeed, but the folder printed by the first lacks the helper, so success alone is not
// enough. The second assertion checks that the chosen folder reaches a child as GIT_EXEC_PATH.
TEST_F(GitExecPath, FirstInstallationWithTheHttpsHelperWins) {
  std::string without = exec_dir("without", nullptr);
  std::string with = exec_dir("with", "git-remote-https");
  git(homebrew_git(), "echo '" + without + "'");
  git(usr_git(), "echo '" + with + "'");
  EXPECT_EQ(find_git_exec_path(machine.layout()), with);
  EXPECT_EQ(child_variable("GIT_EXEC_PATH", machine.layout()), with);
}

// Three candidates differ in one respect each. The first prints a good folder but exits with 1,
// the second succeeds with nothing but white space, and the third is reached by its bare name
// through the host PATH. The answer of the third has blanks around it that must be trimmed, and
// its helper carries the .exe suffix, which also counts.
TEST_F(GitExecPath, FailingAndSilentGitsArePassedOverForTheBareName) {
  std::string with = exec_dir("with", "git-remote-https");
  std::string windows_style = exec_dir("exe", "git-remote-https.exe");
  git(homebrew_git(), "echo '" + with + "'; exit 1");
  git(usr_git(), "printf '  \\n\\t'");
  git(machine.host_bin() / "git", "printf '  %s \\n' '" + windows_style + "'");
  EXPECT_EQ(find_git_exec_path(machine.layout()), windows_style);
}

TEST_F(GitExecPath, GitRunsWithTheHostsOwnEnvironment) {
  machine.env().set("PIP_PROGRESS_BAR", "host-value");
  // Only on the augmented search path: the bare `git` is looked for on the host's PATH.
  git(machine.user_bin() / "git", "echo '" + exec_dir("with", "git-remote-https") + "'");
  // This git only leaves its log line and then fails, so no candidate is left and the search has
  // no answer.
  git(usr_git(), "exit 1");
  EXPECT_EQ(find_git_exec_path(machine.layout()), std::nullopt);
  // The exact text shows two things. There is one line, so the git in user_bin() never ran, and
  // that line holds the host's own PATH and "host-value" rather than the values ToolEnv gives
  // other children.
  EXPECT_EQ(testing::read_file(log()), machine.host_bin().string() + "|host-value\n");
}

// An inherited GIT_EXEC_PATH is a fallback: it survives while the only git names a folder without
// the helper, and gives way as soon as that git names a qualifying one.
TEST_F(GitExecPath, InheritedValueStaysWhenNoGitQualifies) {
  machine.env().set("GIT_EXEC_PATH", "/inherited/exec");
  git(usr_git(), "echo '" + exec_dir("without", nullptr) + "'");
  EXPECT_EQ(child_variable("GIT_EXEC_PATH", machine.layout()), "/inherited/exec");

  std::string with = exec_dir("with", "git-remote-https");
  git(usr_git(), "echo '" + with + "'");
  EXPECT_EQ(child_variable("GIT_EXEC_PATH", machine.layout()), with);
}

TEST_F(GitExecPath, OneCallProbesGitOnceAndTheNextCallSeesChanges) {
  std::string first = exec_dir("first", "git-remote-https");
  git(usr_git(), "echo '" + first + "'");
  // One ToolEnv is shared by all probes of the loop. Building it inside the loop would start git
  // again each time and break the count below.
  const ToolEnv env(machine.layout());
  for (int i = 0; i < 3; ++i) {
    CommandResult run =
        testing::probe("/bin/sh", {"-c", "printf %s \"$GIT_EXEC_PATH|$HOME\""}, env);
    EXPECT_EQ(run.stdout_text, first + "|" + machine.home().string());
  }
  // None of the earlier folders on the child search path holds sh, so the answer comes from the
  // host PATH entry at its end.
  EXPECT_EQ(env.find_program("sh"), (machine.host_bin() / "sh").string());
  // The size of a one-line log is the index of its first newline plus one. A second run of git
  // would add a line and make the size larger.
  EXPECT_EQ(testing::read_file(log()).size(), testing::read_file(log()).find('\n') + 1)
      << "git was probed more than once in one call";

  // The next call builds its environment afresh.
  std::string second = exec_dir("second", "git-remote-https");
  git(usr_git(), "echo '" + second + "'");
  // The change comes before the second ToolEnv is built, so both its git folder and its search
  // path must follow the new state.
  machine.env().set("HOME", "/elsewhere");
  const ToolEnv next(machine.layout());
  EXPECT_EQ(
      testing::probe("/bin/sh", {"-c", "printf %s \"$GIT_EXEC_PATH|$PATH\""}, next).stdout_text,
      second + "|" + augmented_search_path(EnvBlock::current(), machine.layout()));
  EXPECT_TRUE(next.env().get("PATH")->starts_with("/elsewhere/.local/bin:"));
}

// The hanging tool writes some output and then sleeps for 60 s, while the limit is 0.3 s. Ending
// within 5 s shows that the probe was cut off and not waited for. The quick tool is the
// counterpart that must succeed and leave no note.
TEST(ProbeTimeLimit, AProbeThatDoesNotAnswerIsEndedCountedAsFailedAndNoted) {
  using std::chrono::milliseconds;
  FakeMachine machine;
  // With exec the sleep takes the place of the shell, so the process that was started is itself
  // the one that hangs.
  const auto hang = machine.tool("hang", "echo partial; exec sleep 60");
  const auto quick = machine.tool("quick", "echo fine");
  struct Case {
    const char* label;
    std::function<bool(const ToolEnv&)> probe;  // whether the probe succeeded
    std::vector<std::string> notes;
  } cases[] = {
      {"a --version that never answers",
       [&](const ToolEnv& env) { return testing::probe(hang.string(), {"--version"}, env).ok; },
       {"`" + hang.string() + " --version` did not answer within 0.3 s; skipped."}},
      {"an answer within the limit",
       [&](const ToolEnv& env) { return testing::probe(quick.string(), {"--version"}, env).ok; },
       {}},
  };
  for (const auto& c : cases) {
    // The notes are declared before the environment that reports to them, so they outlive it.
    ProbeNotes notes;
    const ToolEnv env = ToolEnv(machine.layout(), milliseconds(300)).noting_to(notes);
    const auto start = std::chrono::steady_clock::now();
    const bool ok = c.probe(env);
    const auto took = std::chrono::steady_clock::now() - start;
    // The expected notes also give the expected outcome: a row without notes must succeed, and a
    // row with one must fail.
    EXPECT_EQ(ok, c.notes.empty()) << c.label;
    EXPECT_EQ(notes.take(), c.notes) << c.label;
    EXPECT_LT(took, milliseconds(5000)) << c.label;
  }
}

// The limit is written in seconds, with a fraction only where there is one: 2500 ms reads "2.5 s"
// and the default reads "15 s".
TEST(ProbeTimeLimit, TheNoteNamesTheCommandAndTheLimit) {
  Command command{"/home/u/.local/bin/python3.12", {"--version"}};
  EXPECT_EQ(probe_time_out_note(command, kProbeTimeLimit),
            "`/home/u/.local/bin/python3.12 --version` did not answer within 15 s; skipped.");
  EXPECT_EQ(probe_time_out_note(Command{"which", {"cvn"}}, std::chrono::milliseconds(2500)),
            "`which cvn` did not answer within 2.5 s; skipped.");
}

// Programs are looked up in-process, and only in absolute folders: an empty or relative entry
// names a folder by the working directory.
struct LookupCase {
  // It also becomes the last part of the test's name, so it may hold only characters GoogleTest
  // accepts there.
  const char* name;
  std::vector<std::string> entries;  // "{bin}" is a folder holding an executable `tool`
  std::optional<size_t> found_in;    // the entry whose folder answers
};

class ProgramLookup : public ::testing::TestWithParam<LookupCase> {};

// Turns the entries of a case into real folders, joins them with colons and looks up `tool` from
// inside a folder that holds a decoy. Finding the decoy, or the wrong folder, gives a path other
// than the expected one.
TEST_P(ProgramLookup, SkipsEmptyAndRelativeEntries) {
  FakeMachine machine;
  const fs::path work = machine.root() / "work";
  fs::create_directories(work / "rel");
  // The same tool waits in the working folder and in a relative one, so a lookup that took an
  // empty or relative entry would find it.
  for (const fs::path& dir : {work, work / "rel"}) {
    testing::write_file(dir / "tool", "#!/bin/sh\nexit 0\n");
    fs::permissions(dir / "tool", fs::perms::owner_all);
  }
  std::vector<std::string> dirs;
  std::string path_list;
  for (size_t i = 0; i < GetParam().entries.size(); ++i) {
    std::string entry = GetParam().entries[i];
    if (entry == "{bin}") {
      // The index keeps the folders of one case apart. With two "{bin}" entries, bin0 and bin1
      // both hold the tool, and the result shows which was taken.
      const fs::path dir = machine.root() / ("bin" + std::to_string(i));
      fs::create_directories(dir);
      testing::write_file(dir / "tool", "#!/bin/sh\nexit 0\n");
      fs::permissions(dir / "tool", fs::perms::owner_all);
      entry = dir.string();
    } else if (entry == "{plain}") {
      const fs::path dir = machine.root() / ("plain" + std::to_string(i));
      fs::create_directories(dir);
      testing::write_file(dir / "tool", "not a program\n");
      entry = dir.string();
    }
    // Every entry is stored, changed or not, so that found_in can be used as an index into this
    // list.
    dirs.push_back(entry);
    // The colon goes before every entry but the first, so "{plain}" followed by "" gives a list
    // that ends in a colon. No entries and a single empty entry both give the empty string.
    path_list += (i ? ":" : "") + entry;
  }
  const fs::path before = fs::current_path();
  fs::current_path(work);
  const std::optional<std::string> found = resolve_program("tool", path_list);
  // The working folder is restored before the assertion and before the machine deletes its folder,
  // which would otherwise still be the current one.
  fs::current_path(before);
  const std::optional<std::string> expected =
      GetParam().found_in ? std::optional(dirs[*GetParam().found_in] + "/tool") : std::nullopt;
  EXPECT_EQ(found, expected) << path_list;
}

// The number is the position of the entry that answers. For "rel", "./rel", "{bin}" it is 2, so
// bin2/tool is expected although the first two entries both lead to a decoy.
INSTANTIATE_TEST_SUITE_P(
    Entries, ProgramLookup,
    ::testing::Values(LookupCase{"NoPathAtAll", {}, std::nullopt},
                      LookupCase{"EmptyPath", {""}, std::nullopt},
                      LookupCase{"OnlyDot", {"."}, std::nullopt},
                      LookupCase{"OnlyRelative", {"rel"}, std::nullopt},
                      LookupCase{"DotThenAbsolute", {".", "{bin}"}, 1},
                      LookupCase{"EmptyEntryThenAbsolute", {"", "{bin}"}, 1},
                      LookupCase{"TrailingEmptyEntry", {"{plain}", ""}, std::nullopt},
                      LookupCase{"RelativeThenAbsolute", {"rel", "./rel", "{bin}"}, 2},
                      LookupCase{"NotExecutableIsPassedOver", {"{plain}", "{bin}"}, 1},
                      LookupCase{"FirstAbsoluteWins", {"{bin}", "{bin}"}, 0}),
    [](const auto& tested) { return std::string(tested.param.name); });

// A bare name is searched for along the child search path, while a name that is already a path is
// checked where it points and comes back unchanged. Both forms answer nothing when the program is
// missing.
TEST(ProgramLookup, FindsOnTheChildSearchPathAndChecksAPathItself) {
  FakeMachine machine;
  auto tool = machine.tool("corvane-probe", "exit 0");
  const ToolEnv env(machine.layout());
  EXPECT_EQ(env.find_program("corvane-probe"), tool.string());
  EXPECT_EQ(env.find_program("corvane-absent"), std::nullopt);
  EXPECT_EQ(env.find_program(tool.string()), tool.string());
  EXPECT_EQ(env.find_program((machine.root() / "gone").string()), std::nullopt);
}

TEST(ProgramLookup, ASpawnWithPathUnsetOrEmptyRunsNothingFromTheWorkingFolder) {
  FakeMachine machine;
  const fs::path work = machine.root() / "work";
  const fs::path mark = machine.root() / "ran";
  fs::create_directories(work);
  // The decoy git leaves a file behind when it runs, so a start from the working folder would be
  // visible afterwards.
  testing::write_file(work / "git", "#!/bin/sh\ntouch '" + mark.string() + "'\n");
  fs::permissions(work / "git", fs::perms::owner_all);
  const fs::path before = fs::current_path();
  fs::current_path(work);
  for (const std::optional<std::string>& path :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    Command command{"git", {"--exec-path"}};
    // The two rounds differ: the first removes PATH from the command's environment and the second
    // sets it to an empty string. Both must end in StartFailed.
    if (path)
      command.env.set("PATH", *path);
    else
      command.env.unset("PATH");
    const RunOutcome run = corvane::run(command);
    EXPECT_EQ(run.state, RunOutcome::State::StartFailed) << (path ? "empty" : "unset");
  }
  fs::current_path(before);
  // The file is checked apart from the reported state, so a decoy that ran would be noticed even
  // if the run had been reported as failed.
  EXPECT_FALSE(fs::exists(mark));
}

// One program is a bare name that no folder holds and the other an absolute path that does not
// exist. Both must give the same system text, and the hint must repeat the program as it was asked
// for.
TEST(RunCaptured, MissingProgramAnswersTheSystemTextAndAHint) {
  FakeMachine machine;
  for (std::string program : {"corvane-no-such-tool", "/nonexistent/dir/tool"}) {
    CommandResult run = testing::probe(program, {"--version"}, ToolEnv(machine.layout()));
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.stdout_text, "");
    EXPECT_NE(run.stderr_text.find("No such file or directory"), std::string::npos)
        << run.stderr_text;
    EXPECT_EQ(run.hint, "Failed to start `" + program + "`.");
  }
}

// The scripts write raw bytes in octal. \377 and \300 are not valid UTF-8 and each become U+FFFD,
// while \302\240 and \342\200\203 are Unicode spaces that trimming removes. A non-zero exit makes
// the result fail but keeps both texts. A shell ended by a signal has written no error text, so a
// description of the signal stands there. The hint stays empty throughout because every program
// did start.
TEST(RunCaptured, DecodesTrimsAndJudgesTheExitStatus) {
  FakeMachine machine;
  struct Case {
    const char* script;
    bool ok;
    std::string out, err;
  } cases[] = {
      {"printf '  hello\\n\\n'", true, "hello", ""},
      {"printf ' warn \\n' >&2", true, "", "warn"},
      {"printf 'a\\377b\\n'; printf '\\300' >&2", true, "a\uFFFDb", "\uFFFD"},
      {"printf '\\302\\240wide\\342\\200\\203'", true, "wide", ""},
      {"echo out; echo err >&2; exit 3", false, "out", "err"},
      {"echo partial; kill -TERM $$", false, "partial", "sh was ended by signal 15 (SIGTERM)"},
  };
  for (const auto& c : cases) {
    CommandResult run = testing::probe("/bin/sh", {"-c", c.script}, ToolEnv(machine.layout()));
    EXPECT_EQ(run.ok, c.ok) << c.script;
    EXPECT_EQ(run.stdout_text, c.out) << c.script;
    EXPECT_EQ(run.stderr_text, c.err) << c.script;
    EXPECT_EQ(run.hint, std::nullopt) << c.script;
  }
}

TEST(RunCaptured, ReadsBothPipesSoAFullStderrCannotStall) {
  FakeMachine machine;
  // The script writes 300000 bytes to stderr before it prints "done". That is more than a pipe
  // usually holds, so a reader that waited for the end of stdout first would leave the child
  // blocked and never see "done".
  CommandResult run =
      testing::probe("/bin/sh", {"-c", "head -c 300000 /dev/zero | tr '\\0' e >&2; echo done"},
                     ToolEnv(machine.layout()));
  EXPECT_TRUE(run.ok);
  // A probe keeps its cap of each stream and counts the rest.
  EXPECT_EQ(run.stderr_text, std::string(kProbeOutputCap, 'e') + "\n\u2026 " +
                                 std::to_string(300000 - kProbeOutputCap) +
                                 " more bytes not shown");
  EXPECT_EQ(run.stdout_text, "done");
}

// The tool lies in HOME/.local/bin, which is not on the host PATH, so finding it takes the child
// search path. It prints each argument in brackets. Since no shell reads the arguments on the way,
// the blank, the dollar sign and the quotes arrive as they were given.
TEST(RunCaptured, PassesArgumentsVerbatimAndResolvesOnTheAugmentedPath) {
  FakeMachine machine;
  machine.tool("args", "for a in \"$@\"; do printf '[%s]' \"$a\"; done");
  CommandResult run =
      testing::probe("args", {"two words", "$HOME", "'q'"}, ToolEnv(machine.layout()));
  EXPECT_TRUE(run.ok) << run.stderr_text;
  EXPECT_EQ(run.stdout_text, "[two words][$HOME]['q']");
}

}  // namespace
}  // namespace corvane
