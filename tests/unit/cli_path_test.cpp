// The login-shell PATH check and fix_cli_path: the marked block, the start-up files per shell,
// and whole runs on fake homes with real bash, dash and sh and stand-ins for zsh and fish.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "commands/dispatcher.h"
#include "installer/cli_path.h"
#include "installer/install_command.h"
#include "installer/login_shell.h"
#include "recording_sink.h"
#include "support/process.h"
#include "test_support.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

const std::string kBlockFor = path_block("sh", "/h/.local/bin");

TEST(PathBlock, IsAddedOnceAndOnlyItsOwnLinesChange) {
  const std::string other = path_block("sh", "/opt/cvn/bin");
  struct Case {
    std::string before;
    std::optional<std::string> after;
  } cases[] = {
      {"", kBlockFor},
      {"export EDITOR=vi\n", "export EDITOR=vi\n" + kBlockFor},
      {"export EDITOR=vi", "export EDITOR=vi\n" + kBlockFor},
      {"a\n" + kBlockFor + "b\n", "a\n" + kBlockFor + "b\n"},
      {"a\n" + other + "b\n", "a\n" + kBlockFor + "b\n"},
      {"a\n# Added by Corvane Setup\nPATH=/x\n", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(with_block(c.before, kBlockFor), c.after) << c.before;
}

TEST(PathBlock, PutsAnAwkwardFolderOnPathOnceHoweverOftenItIsRead) {
  testing::TempDir dir;
  const std::string folder = (dir.path() / "it's a $HOME \"dir\"").string();
  testing::write_file(dir.path() / "profile", path_block("sh", folder));
  for (const char* shell : {"/bin/sh", "/bin/dash", "/bin/bash"}) {
    RunOutcome run =
        corvane::run(Command{shell,
                             {"-c", "PATH=/usr/bin:/bin; . \"$1\"; . \"$1\"; printf '%s' \"$PATH\"",
                              "sh", (dir.path() / "profile").string()}});
    ASSERT_EQ(run.state, RunOutcome::State::Exited) << shell;
    EXPECT_EQ(run.out, folder + ":/usr/bin:/bin") << shell << "\n" << run.err;
  }
  EXPECT_EQ(path_block("fish", "/h/it's"),
            "# Added by Corvane Setup\n"
            "if not contains -- '/h/it\\'s' $PATH\n"
            "    set -gx PATH '/h/it\\'s' $PATH\n"
            "end\n"
            "# End Corvane Setup\n");
}

TEST(StartupFiles, FollowTheFilesEachLoginShellReads) {
  testing::TempDir dir;
  const fs::path h = dir.path();
  using Files = std::vector<fs::path>;
  EXPECT_EQ(startup_files("sh", h), Files{h / ".profile"});
  EXPECT_EQ(startup_files("dash", h), Files{h / ".profile"});
  EXPECT_EQ(startup_files("zsh", h), Files{h / ".zprofile"});
  EXPECT_EQ(startup_files("fish", h), Files{h / ".config/fish/conf.d/corvane.fish"});
  EXPECT_EQ(startup_files("tcsh", h), Files{});
  EXPECT_EQ(startup_files("bash", h), Files{h / ".profile"});
  testing::write_file(h / ".bashrc", "");
  EXPECT_EQ(startup_files("bash", h), Files{h / ".profile"});  // a login bash reads ~/.profile
  testing::write_file(h / ".bash_profile", "");
  EXPECT_EQ(startup_files("bash", h), (Files{h / ".profile", h / ".bashrc"}));
  EXPECT_EQ(shell_name("/usr/local/bin/fish"), "fish");
  EXPECT_EQ(shell_name("-bash"), "bash");
}

TEST(LoginShell, AnswersFromTheLastLineAndEndsAShellThatHangs) {
  testing::TempDir dir;
  struct Case {
    std::string body;
    LoginLookup::Answer answer;
    std::string found_at;
  } cases[] = {
      {"echo 'Welcome!'; echo; echo /home/u/.local/bin/cvn", LoginLookup::Answer::kFound,
       "/home/u/.local/bin/cvn"},
      // A program started by the start-up files keeps the output open; the shell's end counts.
      {"sleep 30 & echo /opt/bin/cvn", LoginLookup::Answer::kFound, "/opt/bin/cvn"},
      {"echo 'Welcome!'; exit 1", LoginLookup::Answer::kNotFound, ""},
      {"exit 0", LoginLookup::Answer::kNotFound, ""},
      {"echo /x/cvn; sleep 30", LoginLookup::Answer::kNoAnswer, ""},
      {"kill -9 $$", LoginLookup::Answer::kNoAnswer, ""},
  };
  for (const auto& c : cases) {
    fs::path shell = dir.path() / "shell";
    testing::write_script(shell, c.body);
    LoginLookup lookup = ask_login_shell(shell.string(), std::chrono::milliseconds(3000));
    EXPECT_EQ(lookup.answer, c.answer) << c.body << ": " << lookup.problem;
    EXPECT_EQ(lookup.found_at, c.found_at) << c.body;
  }
  LoginLookup missing = ask_login_shell((dir.path() / "no-such-shell").string());
  EXPECT_EQ(missing.answer, LoginLookup::Answer::kNoAnswer);
  EXPECT_TRUE(missing.problem.starts_with("it could not be started")) << missing.problem;
}

// Stand-ins for shells this machine may lack: each reads only its own start-up file, the way the
// real one does for a login shell, and runs the command with sh.
const char* kFakeZsh = R"([ "$1" = -l ] && shift
PATH=/usr/bin:/bin; export PATH
[ -f "$HOME/.zprofile" ] && . "$HOME/.zprofile"
eval "$2")";
const char* kFakeFish = R"([ "$1" = -l ] && shift
PATH=/usr/bin:/bin
for f in "$HOME"/.config/fish/conf.d/*.fish; do
  [ -f "$f" ] || continue
  dir=$(sed -n "s/^ *set -gx PATH '\(.*\)' \$PATH\$/\1/p" "$f")
  [ -n "$dir" ] && PATH="$dir:$PATH"
done
export PATH
eval "$2")";

class FixCliPath : public ::testing::Test {
 protected:
  FixCliPath() { machine_.tool("cvn", "echo cvn 1.0.0"); }

  fs::path use_shell(const std::string& name) {
    if (name == "zsh" || name == "fish") {
      fs::path fake = machine_.root() / "fake-shells" / name;
      testing::write_script(fake, name == "zsh" ? kFakeZsh : kFakeFish);
      machine_.env().set("SHELL", fake.string());
      return fake;
    }
    machine_.env().set("SHELL", "/bin/" + name);
    return "/bin/" + name;
  }
  fs::path home() const { return machine_.home(); }
  std::string folder() const { return machine_.user_bin().string(); }

  testing::FakeMachine machine_;
};

TEST_F(FixCliPath, AddsTheFolderForEachShellOnceAndTheShellThenFindsCvn) {
  struct Case {
    std::string shell;
    fs::path file;
  } cases[] = {
      {"bash", ".profile"},
      {"dash", ".profile"},
      {"sh", ".profile"},
      {"zsh", ".zprofile"},
      {"fish", ".config/fish/conf.d/corvane.fish"},
  };
  for (const auto& c : cases) {
    fs::remove_all(home() / ".config");
    for (const char* f : {".profile", ".zprofile"})
      fs::remove(home() / f);
    use_shell(c.shell);
    testing::write_file(home() / c.file, "# mine\nexport EDITOR=vi\n");

    CommandResult first = fix_cli_path(machine_.config());
    EXPECT_TRUE(first.ok) << c.shell << ": " << first.stderr_text;
    EXPECT_EQ(first.stdout_text,
              "Added " + folder() + " to PATH in " + (home() / c.file).string() + ".");
    EXPECT_EQ(first.hint, "Open a new terminal to use cvn.");
    const std::string written = testing::read_file(home() / c.file);
    EXPECT_EQ(written, "# mine\nexport EDITOR=vi\n" + path_block(c.shell, folder())) << c.shell;

    CommandResult second = fix_cli_path(machine_.config());
    EXPECT_TRUE(second.ok) << c.shell;
    EXPECT_EQ(second.stdout_text, "Your login shell (" + c.shell + ") already finds `cvn` at " +
                                      folder() + "/cvn. Nothing was changed.");
    EXPECT_EQ(testing::read_file(home() / c.file), written) << c.shell;
  }
}

TEST_F(FixCliPath, BashThatSkipsProfileAlsoGetsTheBlockInBashrc) {
  use_shell("bash");
  testing::write_file(home() / ".bash_profile", "[ -f ~/.bashrc ] && . ~/.bashrc\n");
  testing::write_file(home() / ".bashrc", "alias ll='ls -l'\n");

  CommandResult result = fix_cli_path(machine_.config());
  EXPECT_TRUE(result.ok) << result.stderr_text;
  EXPECT_EQ(result.stdout_text, "Added " + folder() + " to PATH in " +
                                    (home() / ".profile").string() + " and " +
                                    (home() / ".bashrc").string() + ".");
  EXPECT_EQ(testing::read_file(home() / ".bashrc"),
            "alias ll='ls -l'\n" + path_block("bash", folder()));
  EXPECT_EQ(testing::read_file(home() / ".bash_profile"), "[ -f ~/.bashrc ] && . ~/.bashrc\n");
}

TEST_F(FixCliPath, AReadOnlyStartupFileIsLeftAsItWas) {
  use_shell("dash");
  testing::write_file(home() / ".profile", "umask 022\n");
  chmod((home() / ".profile").c_str(), 0444);

  CommandResult result = fix_cli_path(machine_.config());
  EXPECT_EQ(
      result.to_json(),
      (OrderedJson{
          {"ok", false},
          {"stdout", ""},
          {"stderr", "Cannot change " + (home() / ".profile").string() + ": it is read-only."},
          {"hint", "Make the file writable, or add " + folder() + " to PATH in it yourself."}}));
  EXPECT_EQ(testing::read_file(home() / ".profile"), "umask 022\n");
  struct stat st {};
  ASSERT_EQ(stat((home() / ".profile").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_FALSE(fs::exists(home() / ".profile.corvane-new"));
}

TEST_F(FixCliPath, AShellThatStillMissesCvnIsReportedAndAnUnknownShellIsRefused) {
  // This bash reads ~/.bash_profile, which does not read ~/.bashrc, and there is no ~/.bashrc.
  use_shell("bash");
  testing::write_file(home() / ".bash_profile", "umask 022\n");
  CommandResult missed = fix_cli_path(machine_.config());
  EXPECT_FALSE(missed.ok);
  EXPECT_EQ(missed.stderr_text, "Your login shell (bash) still does not find `cvn`.");
  EXPECT_EQ(testing::read_file(home() / ".profile"), path_block("bash", folder()));

  machine_.env().set("SHELL", "/bin/tcsh");
  CommandResult refused = fix_cli_path(machine_.config());
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.stderr_text,
            "Corvane Setup does not know the start-up files of your login shell (tcsh).");
  fs::remove(machine_.user_bin() / "cvn");
  EXPECT_EQ(fix_cli_path(machine_.config()).stderr_text, "`cvn` is not installed yet.");
}

TEST_F(FixCliPath, AnInstallWhoseShellLacksTheFolderNamesItAndTellsThePage) {
  use_shell("dash");
  machine_.tool("python3.12",
                R"(case "$1" in --version) echo 'Python 3.12.1' ;; -c) exit 0 ;; esac)");
  machine_.tool("pipx", "exit 0");
  fs::path wheel = machine_.root() / "corvane_cli-1.0.0-py3-none-any.whl";
  testing::write_file(wheel, "PK\x03\x04");
  testing::RecordingSink sink;

  CommandResult result = install_cli(machine_.config(), sink, wheel.string()).result;
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.hint, "Your login shell (dash) does not find `cvn`: " + folder() +
                             " is missing from its PATH. Choose Add to PATH to add it in " +
                             (home() / ".profile").string() + ", or add it yourself.");
  ASSERT_FALSE(sink.names().empty());
  EXPECT_EQ(sink.names().back(), kCliPathEvent);
  OrderedJson expected = {{"folder", folder()},
                          {"shell", "dash"},
                          {"files", OrderedJson::array({(home() / ".profile").string()})}};
  EXPECT_EQ(sink.payloads().back(), to_json_text(expected));

  // The same machine through the command table, as the page's "Add to PATH" calls it.
  Dispatcher dispatcher(machine_.config());
  Answer fixed = dispatcher.dispatch_and_wait("fix_cli_path", Json::object(), nullptr);
  ASSERT_FALSE(fixed.rejected) << fixed.error;
  EXPECT_EQ(fixed.value.at("hint"), "Open a new terminal to use cvn.");
}

}  // namespace
}  // namespace corvane
