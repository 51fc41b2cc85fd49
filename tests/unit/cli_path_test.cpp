// The login-shell PATH check and fix_cli_path: the marked block, the start-up files per shell,
// and whole runs on fake homes with real bash, dash and sh and stand-ins for zsh and fish.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

#include "commands/dispatcher.h"
#include "installer/cli_path.h"
#include "installer/install_command.h"
#include "installer/login_shell.h"
#include "lib/terminal_install.h"
#include "recording_sink.h"
#include "support/process.h"
#include "test_support.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// The block the cases below expect. with_block gets it as finished text, so the folder is chosen
// here and not in the call.
const std::string kBlockFor = path_block("sh", "/h/.local/bin");

// One text of a start-up file and what with_block makes of it. No value in `after` means that
// with_block gives no new text at all.
struct BlockCase {
  const char* name;
  std::string before;
  std::optional<std::string> after;
};

// GoogleTest finds this overload by its name and uses it to show a failing case; PrintToString
// keeps line feeds visible as escapes.
void PrintTo(const BlockCase& c, std::ostream* os) {
  *os << c.name << ": " << ::testing::PrintToString(c.before);
}

class PathBlockInto : public ::testing::TestWithParam<BlockCase> {};

TEST_P(PathBlockInto, AddsOneBlockAndChangesOnlyItsOwnLines) {
  EXPECT_EQ(with_block(GetParam().before, kBlockFor), GetParam().after);
}

// Blocks for folders other than the wanted one, as earlier calls could have left them; kDot holds
// a relative folder.
const std::string kOther = path_block("sh", "/opt/cvn/bin");
const std::string kDot = path_block("sh", ".");

// The new block takes the place of the first old one and further old ones go: a, kDot, b, kOther,
// c becomes a, kBlockFor, b, c. Without any old block it is appended, after a line feed if the
// last line lacks one, so that its marker starts a line. A start marker without an end marker
// leaves open where the block stops, so there is no result, even if an earlier block is complete.
INSTANTIATE_TEST_SUITE_P(
    Contents, PathBlockInto,
    ::testing::Values(
        BlockCase{"Empty", "", kBlockFor},
        BlockCase{"EndsWithLineFeed", "export EDITOR=vi\n", "export EDITOR=vi\n" + kBlockFor},
        BlockCase{"NoLastLineFeed", "export EDITOR=vi", "export EDITOR=vi\n" + kBlockFor},
        BlockCase{"SameBlock", "a\n" + kBlockFor + "b\n", "a\n" + kBlockFor + "b\n"},
        BlockCase{"OtherFolder", "a\n" + kOther + "b\n", "a\n" + kBlockFor + "b\n"},
        BlockCase{"TwoBlocksBecomeOne", "a\n" + kDot + "b\n" + kOther + "c\n",
                  "a\n" + kBlockFor + "b\nc\n"},
        BlockCase{"TwoOfTheSame", kBlockFor + kBlockFor, kBlockFor},
        BlockCase{"NoEndMarker", "a\n# Added by Corvane Setup\nPATH=/x\n", std::nullopt},
        BlockCase{"SecondHasNoEndMarker", kOther + "# Added by Corvane Setup\nPATH=/x\n",
                  std::nullopt}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST(AbsoluteCliFolder, OnlyAFullPathGivesAFolderAndItIsCanonical) {
  testing::TempDir dir;
  // The temporary folder may itself be reached through a link, so the expected path is made
  // canonical before it is compared.
  const fs::path real = fs::canonical(dir.path()) / "real";
  fs::create_directories(real / "bin");
  fs::create_directory_symlink(real, dir.path() / "linked");
  EXPECT_EQ(absolute_cli_folder("./cvn"), std::nullopt);
  EXPECT_EQ(absolute_cli_folder("cvn"), std::nullopt);
  EXPECT_EQ(absolute_cli_folder("bin/cvn"), std::nullopt);
  EXPECT_EQ(absolute_cli_folder(""), std::nullopt);
  // Both the link and the ".." are resolved: linked/bin/../bin becomes real/bin. No cvn exists
  // there yet, so the folder alone has to be present.
  EXPECT_EQ(absolute_cli_folder((dir.path() / "linked/bin/../bin/cvn").string()),
            (real / "bin").string());
  // The file itself may be a link elsewhere (pipx's is): its own folder is the one on PATH.
  fs::create_symlink("/nowhere/venv/bin/cvn", real / "bin/cvn");
  // Following the link would give /nowhere/venv/bin, which is not the folder a shell searches.
  EXPECT_EQ(absolute_cli_folder((real / "bin/cvn").string()), (real / "bin").string());
}

TEST(PathBlock, PutsAnAwkwardFolderOnPathOnceHoweverOftenItIsRead) {
  testing::TempDir dir;
  // The apostrophe, the space, the dollar sign and the double quotes each mean something to a
  // shell, so one missed escape changes the resulting PATH.
  const std::string folder = (dir.path() / "it's a $HOME \"dir\"").string();
  testing::write_file(dir.path() / "profile", path_block("sh", folder));
  for (const char* shell : {"/bin/sh", "/bin/dash", "/bin/bash"}) {
    // The file is read twice in one shell, and the folder must still appear once, so the block has
    // to test PATH before adding to it. PATH is first set to two known folders to make the result
    // exact. The "sh" after the script becomes $0, which makes the file $1. The name corvane::run
    // is qualified because the variable `run` already hides the function in its own initialiser.
    RunOutcome run =
        corvane::run(Command{shell,
                             {"-c", "PATH=/usr/bin:/bin; . \"$1\"; . \"$1\"; printf '%s' \"$PATH\"",
                              "sh", (dir.path() / "profile").string()}});
    ASSERT_EQ(run.state, RunOutcome::State::Exited) << shell;
    EXPECT_EQ(run.out, folder + ":/usr/bin:/bin") << shell << "\n" << run.err;
  }
  // Inside single quotes fish takes \' as an apostrophe, which sh does not, so the fish block
  // needs quoting of its own: /h/it's is written '/h/it\'s'.
  EXPECT_EQ(path_block("fish", "/h/it's"),
            "# Added by Corvane Setup\n"
            "if not contains -- '/h/it\\'s' $PATH\n"
            "    set -gx PATH '/h/it\\'s' $PATH\n"
            "end\n"
            "# End Corvane Setup\n");
}

// The answer for bash depends on which files exist at the time of the call, so the order of the
// writes and checks below matters.
TEST(StartupFiles, FollowTheFilesEachLoginShellReads) {
  testing::TempDir dir;
  const fs::path h = dir.path();
  using Files = std::vector<fs::path>;
  EXPECT_EQ(startup_files("sh", h), Files{h / ".profile"});
  EXPECT_EQ(startup_files("dash", h), Files{h / ".profile"});
  EXPECT_EQ(startup_files("zsh", h), Files{h / ".zprofile"});
  EXPECT_EQ(startup_files("fish", h), Files{h / ".config/fish/conf.d/corvane.fish"});
  // An unknown shell gives an empty list, which callers have to tell apart from a shell with
  // files.
  EXPECT_EQ(startup_files("tcsh", h), Files{});
  EXPECT_EQ(startup_files("bash", h), Files{h / ".profile"});
  testing::write_file(h / ".bashrc", "");
  EXPECT_EQ(startup_files("bash", h), Files{h / ".profile"});  // a login bash reads ~/.profile
  testing::write_file(h / ".bash_profile", "");
  // Once ~/.bash_profile exists, a login bash no longer reads ~/.profile, so ~/.bashrc is added to
  // the list in the hope that ~/.bash_profile reads it.
  EXPECT_EQ(startup_files("bash", h), (Files{h / ".profile", h / ".bashrc"}));
  EXPECT_EQ(shell_name("/usr/local/bin/fish"), "fish");
  // A login shell is often started with a dash in front of its name; the dash is dropped.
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
    // Three seconds lie far below the 30 of the sleeps. In the case that prints /x/cvn and then
    // sleeps, the shell is still running at the limit, so the path already printed must not be
    // used.
    LoginLookup lookup = ask_login_shell(shell.string(), std::chrono::milliseconds(3000));
    EXPECT_EQ(lookup.answer, c.answer) << c.body << ": " << lookup.problem;
    EXPECT_EQ(lookup.found_at, c.found_at) << c.body;
  }
  // A shell that cannot be started is "no answer" too, with the reason in `problem`; it must not
  // pass for a shell that looked and found nothing.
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
// sh cannot read fish syntax, so sed takes the folder out of the "set -gx PATH" line that
// path_block writes, and the script puts it first on PATH. The text is used as it stands, without
// undoing fish's escapes, so a folder with an apostrophe would not work here. If path_block
// changes the form of that line, this pattern has to change with it. After the shift $1 is -c and
// $2 the command.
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
  // Every test starts with an installed cvn; those that need it elsewhere or gone move or remove
  // it themselves.
  FixCliPath() { machine_.tool("cvn", "echo cvn 1.0.0"); }

  // Points SHELL at the shell to be asked. zsh and fish become scripts inside the fake machine,
  // while any other name means the real program in /bin, which must exist if the test gets as far
  // as running it.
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
  // The folder that holds the fake cvn, and so the one fix_cli_path is expected to add.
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
    // All cases share one fake home, so the files of the case before have to go; otherwise an old
    // block could let the next shell find cvn at once.
    fs::remove_all(home() / ".config");
    for (const char* f : {".profile", ".zprofile"})
      fs::remove(home() / f);
    use_shell(c.shell);
    // Lines of the user's own, which have to stay in front of the appended block.
    testing::write_file(home() / c.file, "# mine\nexport EDITOR=vi\n");

    CommandResult first = fix_cli_path(machine_.config());
    EXPECT_TRUE(first.ok) << c.shell << ": " << first.stderr_text;
    EXPECT_EQ(first.stdout_text,
              "Added " + folder() + " to PATH in " + (home() / c.file).string() + ".");
    EXPECT_EQ(first.hint, "Open a new terminal to use cvn.");
    const std::string written = testing::read_file(home() / c.file);
    EXPECT_EQ(written, "# mine\nexport EDITOR=vi\n" + path_block(c.shell, folder())) << c.shell;

    // The login shell now reads the block and finds cvn, so the second call ends before any write
    // and the file stays the same to the byte.
    CommandResult second = fix_cli_path(machine_.config());
    EXPECT_TRUE(second.ok) << c.shell;
    EXPECT_EQ(second.stdout_text, "Your login shell (" + c.shell + ") already finds `cvn` at " +
                                      folder() + "/cvn. Nothing was changed.");
    EXPECT_EQ(testing::read_file(home() / c.file), written) << c.shell;
  }
}

TEST_F(FixCliPath, BashThatSkipsProfileAlsoGetsTheBlockInBashrc) {
  use_shell("bash");
  // Here ~/.bash_profile passes control on to ~/.bashrc, so the block there reaches a login bash.
  // The one in ~/.profile alone would not, because bash skips that file.
  testing::write_file(home() / ".bash_profile", "[ -f ~/.bashrc ] && . ~/.bashrc\n");
  testing::write_file(home() / ".bashrc", "alias ll='ls -l'\n");

  CommandResult result = fix_cli_path(machine_.config());
  EXPECT_TRUE(result.ok) << result.stderr_text;
  EXPECT_EQ(result.stdout_text, "Added " + folder() + " to PATH in " +
                                    (home() / ".profile").string() + " and " +
                                    (home() / ".bashrc").string() + ".");
  EXPECT_EQ(testing::read_file(home() / ".bashrc"),
            "alias ll='ls -l'\n" + path_block("bash", folder()));
  // The file that makes bash skip ~/.profile is itself left alone.
  EXPECT_EQ(testing::read_file(home() / ".bash_profile"), "[ -f ~/.bashrc ] && . ~/.bashrc\n");
}

TEST_F(FixCliPath, AReadOnlyStartupFileIsLeftAsItWas) {
  use_shell("dash");
  testing::write_file(home() / ".profile", "umask 022\n");
  // Neither root nor a rename over the file is held back by this mode, so the refusal must come
  // from looking at the mode and not from a write that fails.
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
  // The mode must not be loosened for the attempt and then left that way.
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
  // The block is written before the shell is asked again, so it stays in the file even though the
  // call reports failure.
  EXPECT_EQ(testing::read_file(home() / ".profile"), path_block("bash", folder()));

  machine_.env().set("SHELL", "/bin/tcsh");
  CommandResult refused = fix_cli_path(machine_.config());
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.stderr_text,
            "Corvane Setup does not know the start-up files of your login shell (tcsh).");
  // SHELL still names tcsh, yet the answer is about cvn: whether it is installed is checked before
  // the shell is.
  fs::remove(machine_.user_bin() / "cvn");
  EXPECT_EQ(fix_cli_path(machine_.config()).stderr_text, "`cvn` is not installed yet.");
}

TEST_F(FixCliPath, AnInstallWhoseShellLacksTheFolderNamesItAndTellsThePage) {
  use_shell("dash");
  // Reports a usable version and accepts any other call with exit status 0. Together with a pipx
  // that does nothing, this lets the install succeed without installing, and the cvn from the
  // fixture is the one found afterwards.
  machine_.tool("python3.12",
                R"(case "$1" in --version) echo 'Python 3.12.1' ;; -c) exit 0 ;; esac)");
  machine_.tool("pipx", "exit 0");
  fs::path wheel = machine_.root() / "corvane_cli-1.0.0-py3-none-any.whl";
  // These four bytes are the signature that starts a ZIP file, which is the format of a wheel;
  // nothing else is in it.
  testing::write_file(wheel, "PK\x03\x04");
  testing::RecordingSink sink;

  CommandResult result = install_cli(machine_.config(), sink, wheel.string()).result;
  // A folder missing from PATH does not make the install a failure; it shows in the hint and in
  // the event.
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.hint, "Your login shell (dash) does not find `cvn`: " + folder() +
                             " is missing from its PATH. Choose Add to PATH to add it in " +
                             (home() / ".profile").string() + ", or add it yourself.");
  ASSERT_FALSE(sink.names().empty());
  // Has to be the last event, because the payload compared below is the last one recorded.
  EXPECT_EQ(sink.names().back(), kCliPathEvent);
  // The payload is compared as text, so the order of these keys counts as well as their values.
  OrderedJson expected = {
      {"folder", folder()},
      {"shell", "dash"},
      {"files", OrderedJson::array({(home() / ".profile").string()})},
      {"command", "echo 'export PATH=\"" + folder() + ":$PATH\"' >> ~/.profile"}};
  EXPECT_EQ(sink.payloads().back(), to_json_text(expected));

  // The same machine through the command table, as the page's "Add to PATH" calls it.
  Dispatcher dispatcher(machine_.config());
  Answer fixed = dispatcher.dispatch_and_wait("fix_cli_path", Json::object(), nullptr);
  ASSERT_FALSE(fixed.rejected) << fixed.error;
  // The command's result arrives as JSON, with the hint under the same key that
  // CommandResult::to_json uses.
  EXPECT_EQ(fixed.value.at("hint"), "Open a new terminal to use cvn.");
}

// The current folder of the test process for one scope (the lookup runs in the host's).
class ScopedCwd {
 public:
  // The old folder is stored by the initialiser, before the body changes it. The current folder
  // belongs to the whole process, so the threads a test starts see the change too.
  explicit ScopedCwd(const fs::path& dir) : saved_(fs::current_path()) { fs::current_path(dir); }
  ~ScopedCwd() { fs::current_path(saved_); }
  // A copy would set the folder back a second time, at a moment nobody expects.
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  fs::path saved_;
};

// The umask of the test process for one scope.
class ScopedUmask {
 public:
  // umask sets the new mask and returns the old one in the same call, so there is no separate way
  // to read it first.
  explicit ScopedUmask(mode_t mask) : saved_(umask(mask)) {}
  ~ScopedUmask() { umask(saved_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t saved_;
};

// The case type and the fixture name each other: the fixture takes the case as its parameter, and
// the functions in the case take the fixture. This declaration breaks the circle.
struct StartupFileCase;

class FixCliPathOn : public FixCliPath, public ::testing::WithParamInterface<StartupFileCase> {
 public:
  // For the cases' own steps.
  using FixCliPath::folder;
  using FixCliPath::home;
  using FixCliPath::machine_;
  fs::path profile() const { return home() / ".profile"; }
  fs::path dotfiles() const { return machine_.root() / "dotfiles"; }
  // Follows links, so for a linked file it describes the target. After a failed call the test is
  // marked as failed and an all-zero struct comes back.
  struct stat stat_of(const fs::path& path) const {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st;
  }
  // The names in HOME that a call's temporary file would have.
  std::vector<std::string> temp_files() const {
    // Looks at the names directly in HOME, not in its subfolders. They are sorted because a
    // directory is listed in no fixed order, while the expected names are compared as a list.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(home())) {
      const std::string name = entry.path().filename().string();
      if (name.find(".corvane-") != std::string::npos)
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // A move and not a copy: the old place must no longer offer a cvn, or the lookup could find it
  // through a full path.
  void moves_cvn_to(const fs::path& dir) {
    fs::create_directories(dir);
    fs::rename(machine_.user_bin() / "cvn", dir / "cvn");
  }

  // Filled by a case's arrange step and undone when the fixture is destroyed, even after a failed
  // check. Members of the derived class go before those of the base, so the process leaves the
  // folder before machine_ is destroyed.
  std::optional<ScopedCwd> cwd;
  std::optional<ScopedUmask> mask;
  // What a case saw before the call, kept for its check to compare inode, owner and mode.
  struct stat before {};
};

// One situation of ~/.profile or PATH. `arrange` sets it up, `calls` threads then run
// fix_cli_path, and `check` runs once for each result. `temp_files_left` lists the exact names
// that may remain in HOME, none unless the case says so.
struct StartupFileCase {
  const char* name;
  std::function<void(FixCliPathOn&)> arrange;
  int calls = 1;  // at the same time
  bool ok = true;
  std::function<void(FixCliPathOn&, const CommandResult&)> check;
  std::vector<std::string> temp_files_left = {};
};

void PrintTo(const StartupFileCase& c, std::ostream* os) {
  *os << c.name;
}

TEST_P(FixCliPathOn, EndsWithOneBlockAndTheFileKeptAsItWas) {
  // dash reads ~/.profile alone, so the cases have a single file to prepare and check. It comes
  // before arrange, which may change the environment further.
  use_shell("dash");
  const StartupFileCase& c = GetParam();
  c.arrange(*this);
  // Sized before the first thread starts and not changed later: each thread holds a reference to
  // its own element, which a growing vector would leave dangling.
  std::vector<CommandResult> results(static_cast<size_t>(c.calls));
  {
    std::vector<std::thread> threads;
    for (auto& result : results)
      threads.emplace_back([&] { result = fix_cli_path(machine_.config()); });
    // No result or file is looked at until all calls have ended, so every check sees the final
    // state.
    for (auto& thread : threads)
      thread.join();
  }
  for (const CommandResult& result : results) {
    EXPECT_EQ(result.ok, c.ok) << result.stdout_text << "\n" << result.stderr_text;
    c.check(*this, result);
  }
  EXPECT_EQ(temp_files(), c.temp_files_left) << "no temporary file is left behind";
}

TEST_F(FixCliPath, WaitsWhileAnotherCallHoldsTheHomeFolder) {
  use_shell("dash");
  testing::write_file(home() / ".profile", "umask 022\n");
  // A flock lock belongs to the open file description, so this separate open of the folder shuts
  // out another one even within the same process.
  UniqueFd held(open(home().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_EQ(flock(held.get(), LOCK_EX), 0);
  std::promise<CommandResult> answered;
  std::thread call([&] { answered.set_value(fix_cli_path(machine_.config())); });
  std::future<CommandResult> result = answered.get_future();
  // A timeout is the wanted outcome here: half a second without an answer shows that the call is
  // waiting.
  EXPECT_EQ(result.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
  EXPECT_EQ(testing::read_file(home() / ".profile"), "umask 022\n") << "not while it is held";
  // Closing the descriptor gives up the lock, and the waiting call can go on.
  held.reset();
  // Ten seconds are an upper limit; the wait ends as soon as the answer is there.
  ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  call.join();
  EXPECT_TRUE(result.get().ok);
  EXPECT_EQ(testing::read_file(home() / ".profile"), "umask 022\n" + path_block("dash", folder()));
}

const std::string kRelative = "`cvn` was found through a relative PATH entry (";
const std::string kRelativeEnd = "); nothing was changed.";

// What a relative PATH entry leaves: the answer, and ~/.profile as it was.
std::function<void(FixCliPathOn&, const CommandResult&)> nothing_changed(std::string found) {
  // `found` is captured by value because the returned function is stored in the case and runs long
  // after this call has ended.
  return [found](FixCliPathOn& t, const CommandResult& r) {
    EXPECT_EQ(r.stderr_text, kRelative + found + kRelativeEnd);
    EXPECT_EQ(r.hint,
              "Add the full path of the folder that holds `cvn` to PATH yourself, or install "
              "the CLI with the Install CLI step.");
    EXPECT_EQ(testing::read_file(t.profile()), "umask 022\n");
  };
}

INSTANTIATE_TEST_SUITE_P(
    StartupFiles, FixCliPathOn,
    ::testing::Values(
        StartupFileCase{"DotEntry",
                        [](FixCliPathOn& test) {
                          test.moves_cvn_to(test.machine_.root() / "cwd");
                          test.cwd.emplace(test.machine_.root() / "cwd");
                          // The dot comes first and the folder is the current one, so cvn turns up
                          // as ./cvn. Writing "." into a start-up file would mean a different
                          // folder wherever a shell starts, which is why nothing may change.
                          test.machine_.env().set("PATH", ".:" + test.machine_.host_bin().string());
                          testing::write_file(test.profile(), "umask 022\n");
                        },
                        1, false, nothing_changed("./cvn")},
        StartupFileCase{"EmptyEntry",
                        [](FixCliPathOn& test) {
                          test.moves_cvn_to(test.machine_.root() / "cwd");
                          test.cwd.emplace(test.machine_.root() / "cwd");
                          // The colon at the end leaves an empty entry, which stands for the
                          // current folder, so the answer is ./cvn as with a dot.
                          test.machine_.env().set("PATH", test.machine_.host_bin().string() + ":");
                          testing::write_file(test.profile(), "umask 022\n");
                        },
                        1, false, nothing_changed("./cvn")},
        StartupFileCase{"RelativeEntry",
                        [](FixCliPathOn& test) {
                          test.moves_cvn_to(test.machine_.root() / "cwd/tools");
                          test.cwd.emplace(test.machine_.root() / "cwd");
                          // The lookup gives tools/cvn, which has a folder part but still depends
                          // on the current folder, so it is turned down like ./cvn.
                          test.machine_.env().set("PATH",
                                                  "tools:" + test.machine_.host_bin().string());
                          testing::write_file(test.profile(), "umask 022\n");
                        },
                        1, false, nothing_changed("tools/cvn")},
        StartupFileCase{"DanglingStowLink",
                        [](FixCliPathOn& test) {
                          fs::create_directories(test.dotfiles());
                          // The target is relative to the folder of the link, so it means
                          // dotfiles/profile beside HOME. That file does not exist yet, though its
                          // folder does, so the call can create it through the link.
                          fs::create_symlink("../dotfiles/profile", test.profile());
                        },
                        1, true,
                        [](FixCliPathOn& test, const CommandResult&) {
                          // A new file renamed onto ~/.profile would replace the link and leave
                          // the dotfiles folder without the block.
                          EXPECT_TRUE(fs::is_symlink(test.profile())) << "the link stays";
                          EXPECT_EQ(fs::read_symlink(test.profile()), "../dotfiles/profile");
                          EXPECT_EQ(testing::read_file(test.dotfiles() / "profile"),
                                    path_block("dash", test.folder()));
                        }},
        StartupFileCase{"DanglingLinkIntoAMissingFolder",
                        [](FixCliPathOn& test) {
                          fs::create_symlink(test.dotfiles() / "profile", test.profile());
                        },
                        1, false,
                        [](FixCliPathOn& test, const CommandResult& r) {
                          EXPECT_EQ(r.stderr_text, "Cannot change " + test.profile().string() +
                                                       ": it links to " +
                                                       (test.dotfiles() / "profile").string() +
                                                       ", whose folder does not exist.");
                          EXPECT_TRUE(fs::is_symlink(test.profile()));
                          // The missing folder is named in the message but not created.
                          EXPECT_FALSE(fs::exists(test.dotfiles()));
                        }},
        StartupFileCase{"HardLink",
                        [](FixCliPathOn& test) {
                          testing::write_file(test.dotfiles() / "profile", "umask 022\n");
                          // Two names for one file: a rename onto one of them would split the pair
                          // and leave the other with the old text.
                          fs::create_hard_link(test.dotfiles() / "profile", test.profile());
                          test.before = test.stat_of(test.profile());
                        },
                        1, true,
                        [](FixCliPathOn& test, const CommandResult&) {
                          const struct stat after = test.stat_of(test.profile());
                          EXPECT_EQ(after.st_ino, test.before.st_ino) << "edited in place";
                          // Both names still lead to the same inode, so the text read through the
                          // other name below shows the change.
                          EXPECT_EQ(after.st_nlink, 2u);
                          EXPECT_EQ(testing::read_file(test.dotfiles() / "profile"),
                                    "umask 022\n" + path_block("dash", test.folder()));
                        }},
        StartupFileCase{"RootOnAUsersFile",
                        [](FixCliPathOn& test) {
                          ASSERT_EQ(geteuid(), 0u) << "this case runs as root";
                          testing::write_file(test.profile(), "umask 022\n");
                          // Giving a file to another user takes root, hence the check above. The
                          // ids only have to differ from root's, so that a file made anew by the
                          // call would show.
                          ASSERT_EQ(chown(test.profile().c_str(), 4321, 4322), 0);
                          ASSERT_EQ(chmod(test.profile().c_str(), 0640), 0);
                          test.before = test.stat_of(test.profile());
                        },
                        1, true,
                        [](FixCliPathOn& test, const CommandResult&) {
                          const struct stat after = test.stat_of(test.profile());
                          EXPECT_EQ(after.st_ino, test.before.st_ino) << "edited in place";
                          EXPECT_EQ(after.st_uid, 4321u);
                          EXPECT_EQ(after.st_gid, 4322u);
                          EXPECT_EQ(after.st_mode & 07777, 0640u);
                          EXPECT_EQ(testing::read_file(test.profile()),
                                    "umask 022\n" + path_block("dash", test.folder()));
                        }},
        StartupFileCase{"RootMakesAUsersNewFile",
                        [](FixCliPathOn& test) {
                          ASSERT_EQ(geteuid(), 0u) << "this case runs as root";
                          // There is no ~/.profile yet, so the call has to create it. A file
                          // created by root belongs to root unless its owner is set, and the user
                          // could then not edit it.
                          ASSERT_EQ(chown(test.home().c_str(), 4321, 4322), 0);
                        },
                        1, true,
                        [](FixCliPathOn& test, const CommandResult&) {
                          const struct stat after = test.stat_of(test.profile());
                          EXPECT_EQ(after.st_uid, 4321u) << "the home folder's owner's";
                          EXPECT_EQ(after.st_gid, 4322u);
                        }},
        StartupFileCase{"TwoOldBlocks",
                        [](FixCliPathOn& test) {
                          // Neither folder is the wanted one. The first block is replaced where it
                          // stands and the second is dropped, which leaves a, the new block, b.
                          testing::write_file(test.profile(), "a\n" + path_block("dash", ".") +
                                                                  "b\n" +
                                                                  path_block("dash", "/old/bin"));
                        },
                        1, true,
                        [](FixCliPathOn& test, const CommandResult&) {
                          EXPECT_EQ(testing::read_file(test.profile()),
                                    "a\n" + path_block("dash", test.folder()) + "b\n");
                        }},
        StartupFileCase{"LeftoverTemporaryFile",
                        [](FixCliPathOn& test) {
                          testing::write_file(test.profile(), "umask 022\n");
                          // Bears the name of a temporary file from a call that did not finish.
                          // The new call must neither fail over it, nor use its text, nor delete
                          // it, so it is listed as left over.
                          testing::write_file(test.home() / ".profile.corvane-new", "half\n");
                        },
                        1,
                        true,
                        [](FixCliPathOn& test, const CommandResult&) {
                          EXPECT_EQ(testing::read_file(test.profile()),
                                    "umask 022\n" + path_block("dash", test.folder()));
                        },
                        {".profile.corvane-new"}},
        StartupFileCase{
            "EightCallsAtOnce",
            [](FixCliPathOn& test) { testing::write_file(test.profile(), "umask 022\n"); }, 8, true,
            [](FixCliPathOn& test, const CommandResult&) {
              // If two calls read the file before either wrote, one could undo or repeat the
              // other's change. One block after eight calls shows that they take turns.
              EXPECT_EQ(testing::read_file(test.profile()),
                        "umask 022\n" + path_block("dash", test.folder()));
            }},
        StartupFileCase{
            "NewFileUnderUmask077", [](FixCliPathOn& test) { test.mask.emplace(077); }, 1, true,
            [](FixCliPathOn& test, const CommandResult&) {
              // The mask 077 removes all rights of group and others: 0666 and 0644 both come out
              // as 0600. The call must not widen that afterwards.
              EXPECT_EQ(test.stat_of(test.profile()).st_mode & 07777, 0600u);
              EXPECT_EQ(testing::read_file(test.profile()), path_block("dash", test.folder()));
            }}),
    [](const auto& tested) { return std::string(tested.param.name); });

// The line `--check` and a terminal install print, pasted into sh: the start-up file then puts
// exactly the folder first on PATH, whatever characters its name holds.
struct PasteCase {
  // `label` becomes the test's name, `folder` goes on PATH, and `files` are the start-up files the
  // single command has to write to.
  const char* label;
  const char* folder;  // under the home folder
  std::vector<const char*> files;
};

class PathFixCommand : public ::testing::TestWithParam<PasteCase> {};

TEST_P(PathFixCommand, PastedIntoShItPutsTheFolderOnPath) {
  const PasteCase& c = GetParam();
  testing::FakeMachine machine;
  machine.expose("tee");
  const fs::path home = machine.home();
  // The test does not create this folder: the command deals with its name as text.
  const std::string folder = (home / c.folder).string();
  std::vector<fs::path> files;
  for (const char* f : c.files)
    files.push_back(home / f);
  const std::string command = path_fix_command("sh", folder, files, home);
  // The first of two readings: this shell takes the quotes of the command apart and writes a line
  // into each file. The second comes when a start-up file is read.
  RunOutcome pasted = run(Command{"/bin/sh", {"-c", command}});
  ASSERT_TRUE(pasted.status.success()) << command << "\n" << pasted.err;
  for (const auto& file : files) {
    // Each file is read in a shell of its own with PATH reset, so a file that was missed cannot
    // hide behind another that was written.
    RunOutcome read = run(
        Command{"/bin/sh",
                {"-c", "PATH=/usr/bin:/bin; . \"$1\"; printf %s \"$PATH\"", "sh", file.string()}});
    EXPECT_EQ(read.out, folder + ":/usr/bin:/bin") << command << "\n" << read.err;
  }
}

// Each name must survive both the pasted command and the later reading of the file. "$HOME `id`"
// is a literal folder name, so neither the variable nor the command in it may be expanded. The
// backslash case is back\slash\n as a shell sees it; an echo that interprets escapes, as the one
// in dash does, would turn its last two characters into a line feed.
const PasteCase kPasteCases[] = {
    {"plain folder", ".local/bin", {".profile"}},
    {"spaces and quotes", "my \"tools\"/it's here", {".profile"}},
    {"dollar and backtick", "$HOME `id`", {".zprofile"}},
    {"backslash", "back\\slash\\n", {".profile"}},
    {"two start-up files", "it's/bin", {".profile", ".bashrc"}},
};

INSTANTIATE_TEST_SUITE_P(Folders, PathFixCommand, ::testing::ValuesIn(kPasteCases),
                         [](const auto& tested) {
                           // The labels contain spaces, which GoogleTest does not accept in a test
                           // name.
                           return testing::name_words(tested.param.label);
                         });

TEST(PathFixCommand, NamesTheFileAsUsersKnowItAndFishUsesItsOwnCommand) {
  // Nothing is created in this test: the paths are turned into text and the commands are not run.
  const fs::path home = "/home/u";
  // A file under HOME is shortened to ~/ and left unquoted, since a shell does not expand a quoted
  // tilde.
  EXPECT_EQ(path_fix_command("bash", "/home/u/.local/bin", {home / ".profile"}, home),
            "echo 'export PATH=\"/home/u/.local/bin:$PATH\"' >> ~/.profile");
  // A file outside HOME keeps its full path, and the space in it calls for quotes.
  EXPECT_EQ(path_fix_command("zsh", "/opt/x", {"/elsewhere/my rc"}, home),
            "echo 'export PATH=\"/opt/x:$PATH\"' >> '/elsewhere/my rc'");
  // The start-up file plays no part in this command; only the folder appears, quoted by fish's
  // rules.
  EXPECT_EQ(path_fix_command("fish", "/home/u/it's bin",
                             {home / ".config/fish/conf.d/corvane.fish"}, home),
            "fish_add_path '/home/u/it\\'s bin'");
}

TEST_F(FixCliPath, ATerminalInstallPrintsTheLineToPasteInsteadOfTheButtonsHint) {
  use_shell("dash");
  machine_.tool("python3.12",
                R"(case "$1" in --version) echo 'Python 3.12.1' ;; -c) exit 0 ;; esac)");
  machine_.tool("pipx", "exit 0");
  fs::path wheel = machine_.root() / "corvane_cli-1.0.0-py3-none-any.whl";
  testing::write_file(wheel, "PK\x03\x04");

  ::testing::internal::CaptureStdout();
  // Takes the same install path as the page, but the result is printed, so standard output is
  // captured around this one call.
  const int status =
      run_terminal_action(machine_.config(), TerminalAction::kInstall, wheel.string());
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, kTerminalOk) << out;
  // Searched for as one piece, so the line breaks and the four spaces before the command are
  // checked as well.
  EXPECT_NE(out.find("Your login shell (dash) does not find `cvn`: " + folder() +
                     " is missing from its PATH. To add it, run:\n    echo 'export PATH=\"" +
                     folder() + ":$PATH\"' >> ~/.profile\n"),
            std::string::npos)
      << out;
  // A terminal has no such button, so the wording meant for the page must not appear.
  EXPECT_EQ(out.find("Add to PATH"), std::string::npos) << out;
}
}  // namespace
}  // namespace corvane
