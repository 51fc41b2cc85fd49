#include "environment/tool_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "test_support.h"

namespace corvane {
namespace {

using testing::FakeMachine;
using testing::ScopedEnv;

// The entries that follow the home-relative ones on the production layout.
constexpr const char* kSystemDirs = "/opt/homebrew/bin:/opt/homebrew/sbin:/usr/bin:/usr/local/bin";

std::string home_dirs(const std::string& home) {
  return home + "/.local/bin:" + home + "/bin:" + home + "/Library/Python/3.14/bin:" + home +
         "/Library/Python/3.13/bin:" + home + "/Library/Python/3.12/bin:" + home +
         "/Library/Python/3.11/bin:";
}

// What a child started through run_captured sees in one of its variables.
std::string child_variable(const std::string& name, const MachineLayout& layout) {
  CommandResult run =
      run_captured("/bin/sh", {"-c", "printf %s \"${" + name + "-unset}\""}, ToolEnv(layout));
  EXPECT_TRUE(run.ok) << run.stderr_text;
  return run.stdout_text;
}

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
    ScopedEnv env;
    auto put = [&](const char* name, const std::optional<std::string>& value) {
      value ? env.set(name, *value) : env.unset(name);
    };
    put("HOME", c.home);
    put("USERPROFILE", c.userprofile);
    put("PATH", c.path);
    EXPECT_EQ(child_variable("PATH", MachineLayout{}), c.expected) << c.label;
  }
}

TEST(ToolEnv, ChildKeepsTheHostEnvironmentAndGetsThePythonSettings) {
  FakeMachine machine;
  machine.env().set("CORVANE_TEST_MARK", "kept");
  machine.env().set("PIP_PROGRESS_BAR", "off");
  CommandResult run =
      run_captured("/bin/sh",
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
  EXPECT_EQ(child_variable("CORVANE_TEST_MARK", machine.layout()), "kept");
  for (const ShellSetting& setting : kShellSettings) {
    EXPECT_EQ(child_variable(setting.name, machine.layout()), "unset") << setting.name;
    EXPECT_FALSE(ToolEnv(machine.layout()).env().get(setting.name).has_value()) << setting.name;
    EXPECT_FALSE(
        ToolEnv(machine.layout()).command("/bin/true", {}).env.get(setting.name).has_value())
        << setting.name;
  }
}

class GitExecPath : public ::testing::Test {
 protected:
  // An exec directory, with or without git's HTTPS helper.
  std::string exec_dir(const std::string& name, const char* helper) {
    auto dir = machine.root() / name;
    std::filesystem::create_directories(dir);
    if (helper)
      testing::write_file(dir / helper, "");
    return dir.string();
  }
  void git(const std::filesystem::path& path, const std::string& body) {
    testing::write_script(
        path, "echo \"$PATH|${PIP_PROGRESS_BAR-}\" >> '" + log().string() + "'\n" + body);
  }
  std::filesystem::path homebrew_git() const { return machine.root() / "opt/homebrew/bin/git"; }
  std::filesystem::path usr_git() const { return machine.root() / "usr/bin/git"; }
  std::filesystem::path log() const { return machine.root() / "git.log"; }

  FakeMachine machine;
};

TEST_F(GitExecPath, FirstInstallationWithTheHttpsHelperWins) {
  std::string without = exec_dir("without", nullptr);
  std::string with = exec_dir("with", "git-remote-https");
  git(homebrew_git(), "echo '" + without + "'");
  git(usr_git(), "echo '" + with + "'");
  EXPECT_EQ(find_git_exec_path(machine.layout()), with);
  EXPECT_EQ(child_variable("GIT_EXEC_PATH", machine.layout()), with);
}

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
  git(usr_git(), "exit 1");
  EXPECT_EQ(find_git_exec_path(machine.layout()), std::nullopt);
  EXPECT_EQ(testing::read_file(log()), machine.host_bin().string() + "|host-value\n");
}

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
  const ToolEnv env(machine.layout());
  for (int i = 0; i < 3; ++i) {
    CommandResult run = run_captured("/bin/sh", {"-c", "printf %s \"$GIT_EXEC_PATH|$HOME\""}, env);
    EXPECT_EQ(run.stdout_text, first + "|" + machine.home().string());
  }
  EXPECT_EQ(find_on_path("sh", env), (machine.host_bin() / "sh").string());
  EXPECT_EQ(testing::read_file(log()).size(), testing::read_file(log()).find('\n') + 1)
      << "git was probed more than once in one call";

  // The next call builds its environment afresh.
  std::string second = exec_dir("second", "git-remote-https");
  git(usr_git(), "echo '" + second + "'");
  machine.env().set("HOME", "/elsewhere");
  const ToolEnv next(machine.layout());
  EXPECT_EQ(run_captured("/bin/sh", {"-c", "printf %s \"$GIT_EXEC_PATH|$PATH\""}, next).stdout_text,
            second + "|" + augmented_search_path(EnvBlock::current(), machine.layout()));
  EXPECT_TRUE(next.env().get("PATH")->starts_with("/elsewhere/.local/bin:"));
}

TEST(ProbeTimeLimit, AProbeThatDoesNotAnswerIsEndedCountedAsFailedAndNoted) {
  using std::chrono::milliseconds;
  FakeMachine machine;
  const auto hang = machine.tool("hang", "echo partial; exec sleep 60");
  const auto quick = machine.tool("quick", "echo fine");
  machine.tool("which", "exec sleep 60");
  struct Case {
    const char* label;
    std::function<bool(const ToolEnv&)> probe;  // whether the probe succeeded
    std::vector<std::string> notes;
  } cases[] = {
      {"a --version that never answers",
       [&](const ToolEnv& env) { return run_captured(hang.string(), {"--version"}, env).ok; },
       {"`" + hang.string() + " --version` did not answer within 0.3 s; skipped."}},
      {"a program lookup that never answers",
       [&](const ToolEnv& env) { return find_on_path("python3.12", env).has_value(); },
       {"`which python3.12` did not answer within 0.3 s; skipped."}},
      {"an answer within the limit",
       [&](const ToolEnv& env) { return run_captured(quick.string(), {"--version"}, env).ok; },
       {}},
  };
  for (const auto& c : cases) {
    ProbeNotes notes;
    const ToolEnv env = ToolEnv(machine.layout(), milliseconds(300)).noting_to(notes);
    const auto start = std::chrono::steady_clock::now();
    const bool ok = c.probe(env);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(ok, c.notes.empty()) << c.label;
    EXPECT_EQ(notes.take(), c.notes) << c.label;
    EXPECT_LT(took, milliseconds(5000)) << c.label;
  }
}

TEST(ProbeTimeLimit, TheNoteNamesTheCommandAndTheLimit) {
  Command command{"/home/u/.local/bin/python3.12", {"--version"}};
  EXPECT_EQ(probe_time_out_note(command, kProbeTimeLimit),
            "`/home/u/.local/bin/python3.12 --version` did not answer within 15 s; skipped.");
  EXPECT_EQ(probe_time_out_note(Command{"which", {"cvn"}}, std::chrono::milliseconds(2500)),
            "`which cvn` did not answer within 2.5 s; skipped.");
}

TEST(FindOnPath, TakesTheFirstLineOfWhichAndNothingElse) {
  struct Case {
    const char* which_body;
    std::optional<std::string> expected;
  } cases[] = {
      {"printf '/first/%s\\r\\n/second/%s\\n' \"$1\" \"$1\"", "/first/tool"},
      {"printf '  /spaced/%s \\n' \"$1\"", "/spaced/tool"},
      {"printf '  \\t\\n/second\\n'", std::nullopt},
      {"printf ''", std::nullopt},
      {"echo \"/found/$1\"; exit 1", std::nullopt},
      {"echo noise >&2; echo \"/found/$1\"", "/found/tool"},
  };
  for (const auto& c : cases) {
    FakeMachine machine;
    machine.tool("which", c.which_body);
    EXPECT_EQ(find_on_path("tool", ToolEnv(machine.layout())), c.expected) << c.which_body;
  }
}

TEST(FindOnPath, RealWhichSearchesTheAugmentedPath) {
  FakeMachine machine;
  auto tool = machine.tool("corvane-probe", "exit 0");
  EXPECT_EQ(find_on_path("corvane-probe", ToolEnv(machine.layout())), tool.string());
  EXPECT_EQ(find_on_path("corvane-absent", ToolEnv(machine.layout())), std::nullopt);
}

TEST(RunCaptured, MissingProgramAnswersTheSystemTextAndAHint) {
  FakeMachine machine;
  for (std::string program : {"corvane-no-such-tool", "/nonexistent/dir/tool"}) {
    CommandResult run = run_captured(program, {"--version"}, ToolEnv(machine.layout()));
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.stdout_text, "");
    EXPECT_NE(run.stderr_text.find("No such file or directory"), std::string::npos)
        << run.stderr_text;
    EXPECT_EQ(run.hint, "Failed to start `" + program + "`.");
  }
}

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
    CommandResult run = run_captured("/bin/sh", {"-c", c.script}, ToolEnv(machine.layout()));
    EXPECT_EQ(run.ok, c.ok) << c.script;
    EXPECT_EQ(run.stdout_text, c.out) << c.script;
    EXPECT_EQ(run.stderr_text, c.err) << c.script;
    EXPECT_EQ(run.hint, std::nullopt) << c.script;
  }
}

TEST(RunCaptured, ReadsBothPipesSoAFullStderrCannotStall) {
  FakeMachine machine;
  CommandResult run =
      run_captured("/bin/sh", {"-c", "head -c 300000 /dev/zero | tr '\\0' e >&2; echo done"},
                   ToolEnv(machine.layout()));
  EXPECT_TRUE(run.ok);
  EXPECT_EQ(run.stderr_text.size(), 300000u);
  EXPECT_EQ(run.stdout_text, "done");
}

TEST(RunCaptured, PassesArgumentsVerbatimAndResolvesOnTheAugmentedPath) {
  FakeMachine machine;
  machine.tool("args", "for a in \"$@\"; do printf '[%s]' \"$a\"; done");
  CommandResult run =
      run_captured("args", {"two words", "$HOME", "'q'"}, ToolEnv(machine.layout()));
  EXPECT_TRUE(run.ok) << run.stderr_text;
  EXPECT_EQ(run.stdout_text, "[two words][$HOME]['q']");
}

}  // namespace
}  // namespace corvane
