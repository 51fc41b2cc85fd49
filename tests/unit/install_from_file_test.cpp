// install_cli with a `source` file: the check of the file, and the pipeline on fake machines
// where every tool logs its call, so a download would show.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "dispatch_run.h"
#include "installer/install_command.h"
#include "installer/local_source.h"
#include "recording_sink.h"
#include "support/process.h"
#include "support/text.h"
#include "tar_fixture.h"
#include "test_support.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::ProgressEvent;

// Goes in front of a fake tool's script and appends one line per call: the tool's base name, then
// the arguments in brackets, as in "pipx [install] [--force]". printf repeats its format for each
// argument, and tr turns newlines inside an argument into spaces, so that a multi-line script
// given to -c cannot split the entry.
const char* kLogCall =
    R"({ printf '%s' "${0##*/}"; printf ' [%s]' "$@" | tr '\n' ' '; echo; } >> "$HOME/calls.log")";
// Does what a real install would leave behind: an executable cvn that prints "cvn 1.0.0", the text
// the verifying step then reports.
const char* kMakeCvn =
    R"(printf '#!/bin/sh\necho cvn 1.0.0\n' > "$HOME/.local/bin/cvn"; chmod +x "$HOME/.local/bin/cvn")";

TEST(LocalSourceCheck, AcceptsOnlyExistingArchivesWheelsAndSourceFolders) {
  testing::TempDir dir;
  const fs::path d = dir.path();
  // The explicit length is needed because of the zero byte: built from the bare literal, the
  // string would end after three bytes. Four header bytes and "rest" make eight.
  testing::write_file(d / "cli.tar.gz", std::string("\x1f\x8b\x08\x00rest", 8));
  testing::write_file(d / "CLI.TAR.GZ", std::string("\x1f\x8b\x08\x00rest", 8));
  testing::write_file(d / "corvane_cli-1.0-py3-none-any.whl", "PK\x03\x04rest");
  testing::write_file(d / "text.tar.gz", "plain text, not gzip");
  testing::write_file(d / "text.whl", "plain text, not zip");
  // Has the same leading bytes as the accepted wheel, so its refusal rests on the file name and
  // not on the content.
  testing::write_file(d / "cli.zip", "PK\x03\x04rest");
  testing::write_file(d / "notes.txt", "hello");
  fs::create_directories(d / "project");
  testing::write_file(d / "project/pyproject.toml", "[project]\nname = 'corvane-cli'\n");
  fs::create_directories(d / "legacy");
  testing::write_file(d / "legacy/setup.py", "");
  fs::create_directories(d / "empty folder");
  // The name fits an archive, yet opening a FIFO for reading blocks until a writer comes. The
  // check has to see what kind of file it is before it looks for the gzip bytes.
  mkfifo((d / "pipe.tar.gz").c_str(), 0600);
  // A wheelhouse: the CLI in two versions beside what it needs.
  for (const char* name : {"corvane_cli-0.4.9-py3-none-any.whl",
                           "corvane_cli-0.10.0-py3-none-any.whl", "click-8.1.7-py3-none-any.whl"}) {
    testing::write_file(d / "wheels" / name, "PK\x03\x04");
  }
  // A folder of wheels without one of the CLI gets its own message, apart from the one for a
  // folder that holds no project.
  testing::write_file(d / "other wheels/click-8.1.7-py3-none-any.whl", "PK\x03\x04");

  // A path below a regular file, notes.txt/inner.whl, fails in the file system with another error
  // than a missing name does, but must read as "not found" all the same.
  struct Case {
    std::string given;
    std::optional<LocalSourceKind> kind;  // nothing: refused
    std::string message;                  // start of the refusal's stderr
  } cases[] = {
      {(d / "cli.tar.gz").string(), LocalSourceKind::kArchive, ""},
      {"  " + (d / "CLI.TAR.GZ").string() + "\n", LocalSourceKind::kArchive, ""},
      {(d / "corvane_cli-1.0-py3-none-any.whl").string(), LocalSourceKind::kWheel, ""},
      {(d / "project").string(), LocalSourceKind::kFolder, ""},
      {(d / "legacy").string(), LocalSourceKind::kFolder, ""},
      {(d / "missing.tar.gz").string(), std::nullopt, "Install file not found: "},
      {(d / "notes.txt/inner.whl").string(), std::nullopt, "Install file not found: "},
      {(d / "text.tar.gz").string(), std::nullopt, "Not a gzip-compressed .tar.gz archive: "},
      {(d / "text.whl").string(), std::nullopt, "Not a wheel (a .whl file is a zip archive): "},
      {(d / "cli.zip").string(), std::nullopt,
       "Not a .tar.gz archive, .whl wheel or source folder: "},
      {(d / "notes.txt").string(), std::nullopt,
       "Not a .tar.gz archive, .whl wheel or source folder: "},
      {(d / "pipe.tar.gz").string(), std::nullopt,
       "Not a .tar.gz archive, .whl wheel or source folder: "},
      {(d / "empty folder").string(), std::nullopt,
       (d / "empty folder").string() + " holds no Python project to build."},
      {(d / "wheels").string(), LocalSourceKind::kWheelhouse, ""},
      {(d / "other wheels").string(), std::nullopt,
       "No wheel of the CLI (corvane_cli-….whl) in the folder of wheels: "},
      {"   ", std::nullopt, "No install file was given."},
  };
  for (const auto& c : cases) {
    auto checked = check_local_source(c.given);
    if (c.kind) {
      ASSERT_TRUE(checked.has_value()) << c.given;
      const LocalSource& local = *checked;
      EXPECT_EQ(local.kind, *c.kind) << c.given;
      // Surrounding blanks and newlines are dropped, as from a pasted path: "  /x/CLI.TAR.GZ\n" is
      // checked as "/x/CLI.TAR.GZ".
      EXPECT_EQ(local.path, fs::path(trim(c.given))) << c.given;
      if (local.kind == LocalSourceKind::kWheelhouse) {
        // The newest version wins by number, not by text: as strings "0.4.9" sorts after "0.10.0",
        // but 10 is greater than 4.
        EXPECT_EQ(local.wheel, d / "wheels/corvane_cli-0.10.0-py3-none-any.whl");
      }
    } else {
      ASSERT_FALSE(checked.has_value()) << c.given;
      const Failure& failed = checked.error();
      EXPECT_TRUE(failed.detail.starts_with(c.message)) << failed.detail;
      // A refusal has to carry a cause and a hint as well as its message, whichever check turned
      // the source down.
      EXPECT_FALSE(failed.cause.empty()) << c.given;
      EXPECT_FALSE(local_source_hint(failed).empty()) << c.given;
    }
  }
}

// Runs install_cli against a machine of fake tools that log to calls.log. curl and git are there
// but fail, so an attempt to use the network leaves a trace and gains nothing. python3.12 passes
// the version check and -c scripts and fails at all else, so an install through the interpreter
// cannot succeed and pipx has to be the one that works.
class InstallFromFile : public ::testing::Test {
 protected:
  InstallFromFile() : config_(machine_.config()), tmp_(machine_.root() / "tmp") {
    fs::create_directories(tmp_);
    machine_.env().set("TMPDIR", tmp_.string());
    machine_.tool("python3.12", std::string(kLogCall) + R"(
case "$1" in --version) echo 'Python 3.12.1' ;; -c) exit 0 ;; *) exit 1 ;; esac)");
    for (const char* network_tool : {"curl", "git"})
      machine_.tool(network_tool, std::string(kLogCall) + "\nexit 1");
  }

  // Defines a tool that logs its call before its body runs, so that even a body that exits at once
  // is on record.
  void tool(const std::string& name, const std::string& body) {
    machine_.tool(name, std::string(kLogCall) + "\n" + body);
  }

  // Gives the calls in the order they were made. Without a log file the stream does not open and
  // the list is empty, which is how a test sees that no tool ran.
  std::vector<std::string> calls() const {
    std::ifstream in(machine_.home() / "calls.log");
    std::vector<std::string> found;
    for (std::string line; std::getline(in, line);)
      found.push_back(line);
    return found;
  }

  // The interpreter the install should find and hand to pipx after --python.
  std::string python() const { return (machine_.user_bin() / "python3.12").string(); }
  // Lies below the TMPDIR set in the constructor. Tests look here to see that the install cleaned
  // up, after success and after failure.
  fs::path work() const { return tmp_ / "corvane-cli-install"; }

  // Must stay the first member: config_ and tmp_ are initialised from it, and members are
  // initialised in the order of their declaration.
  testing::FakeMachine machine_;
  HostConfig config_;
  fs::path tmp_;
  testing::RecordingSink sink_;
};

// The fake pipx reads its fifth argument, the source: install, --force, --python and the
// interpreter come before it.
TEST_F(InstallFromFile, AnArchiveIsUnpackedIntoTheWorkFolderAndNothingIsDownloaded) {
  // The archive's one top-level folder is what gets installed; pipx keeps a copy of what it saw
  // there, since the work folder is gone once the install ends.
  tool("pipx",
       R"(cat "$5/pyproject.toml" > "$HOME/seen-pyproject.toml"; )" + std::string(kMakeCvn));
  // The space in the folder's name checks that the path passes through the unpacking in one piece.
  fs::path archive = machine_.root() / "my files/corvane-cli-0.5.0.tar.gz";
  fs::create_directories(archive.parent_path());
  testing::write_tar_gz(
      archive, {{"corvane-cli-0.5.0/pyproject.toml", testing::Member::kFile, "[project]\n"}});

  CommandResult result = install_cli(config_, sink_, archive.string()).result;

  const std::string unpacked = (work() / "src/corvane-cli-0.5.0").string();
  EXPECT_EQ(sink_.events(),
            (std::vector<ProgressEvent>{
                {"Preparing", 3, "Checking Python 3.11+…", false},
                {"Extracting", 48, "Unpacking " + archive.string() + "…", false},
                {"Installing CLI", 55, "Installing from local source (no git)…", false},
                {"Installing CLI", 55, "Trying pipx…", false},
                {"Verifying", 95, "Checking `cvn --version`…", false},
                {"Installed", 100, "cvn 1.0.0", true},
            }));
  EXPECT_TRUE(result.ok) << result.stderr_text;
  EXPECT_EQ(result.stdout_text, "cvn 1.0.0");
  EXPECT_EQ(testing::read_file(machine_.home() / "seen-pyproject.toml"), "[project]\n");
  EXPECT_FALSE(fs::exists(work()));
  std::vector<std::string> tools;
  // The interpreter probes are left out, since how many there are does not matter here. A python
  // call of another kind, or one of curl or git, stays in the list and breaks the comparison.
  for (const auto& call : calls()) {
    if (!call.starts_with("python3.12 [--version]") && !call.starts_with("python3.12 [-c]"))
      tools.push_back(call);
  }
  EXPECT_EQ(tools, (std::vector<std::string>{
                       "pipx [install] [--force] [--python] [" + python() + "] [" + unpacked + "]",
                   }));
}

TEST_F(InstallFromFile, AWheelOrFolderIsInstalledWhereItIs) {
  fs::path wheel = machine_.root() / "corvane_cli-0.5.0-py3-none-any.whl";
  testing::write_file(wheel, "PK\x03\x04");
  fs::path folder = machine_.root() / "checkout";
  testing::write_file(folder / "pyproject.toml", "[project]\n");
  tool("pipx", kMakeCvn);

  for (const fs::path& source : {wheel, folder}) {
    // The fake tools append to the log, so the first round's calls would otherwise be counted
    // again in the second.
    fs::remove(machine_.home() / "calls.log");
    testing::RecordingSink sink;
    CommandResult result = install_cli(config_, sink, source.string()).result;
    EXPECT_TRUE(result.ok) << source;
    std::vector<ProgressEvent> events = sink.events();
    ASSERT_GE(events.size(), 2u);
    // The install step follows directly on the "Preparing" event, with no download or unpacking
    // between them.
    EXPECT_EQ(events[1],
              (ProgressEvent{"Installing CLI", 55,
                             "Installing from " + source.string() + " (no download)…", false}));
    std::vector<std::string> tools;
    for (const auto& call : calls()) {
      if (!call.starts_with("python3.12"))
        tools.push_back(call);
    }
    // pipx is given the user's own path, not a copy in the work folder.
    EXPECT_EQ(tools, (std::vector<std::string>{"pipx [install] [--force] [--python] [" + python() +
                                               "] [" + source.string() + "]"}));
  }
}

TEST_F(InstallFromFile, AFileThatCannotBeUsedFailsAtOnceWithNoToolStarted) {
  testing::write_file(machine_.root() / "notes.txt", "hello");
  struct Case {
    std::string source;
    std::string stderr_text;
    std::string hint;
  } cases[] = {
      {(machine_.root() / "gone.whl").string(),
       "Install file not found: " + (machine_.root() / "gone.whl").string(),
       "Check the path, or choose the file again."},
      {(machine_.root() / "notes.txt").string(),
       "Not a .tar.gz archive, .whl wheel or source folder: " +
           (machine_.root() / "notes.txt").string(),
       "Choose a .tar.gz source archive, a .whl wheel, a folder of wheels or a source folder of "
       "the CLI."},
  };
  for (const auto& c : cases) {
    testing::RecordingSink sink;
    CommandResult result = install_cli(config_, sink, c.source).result;
    // The result has just these four fields. The outcome and cause in the command's printed answer
    // are not part of it.
    EXPECT_EQ(
        result.to_json(),
        (OrderedJson{{"ok", false}, {"stdout", ""}, {"stderr", c.stderr_text}, {"hint", c.hint}}));
    // The failure is the sole event, without a "Preparing" before it: the source is checked before
    // the search for an interpreter begins.
    EXPECT_EQ(sink.events(), (std::vector<ProgressEvent>{{"Failed", 0, c.stderr_text, true}}));
  }
  // Looks at both cases together, as the log is not removed between them. Not even python3.12
  // --version may have run.
  EXPECT_EQ(calls(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(work()));
}

TEST_F(InstallFromFile, AnArchiveThatCannotBeUnpackedEndsTheInstall) {
  tool("pipx", kMakeCvn);
  fs::path archive = machine_.root() / "cut.tar.gz";
  // The member must be large enough for the cut below to lose data. Deflate shrinks by about 1000
  // to 1 at best, so 100,000 bytes still take more than 60.
  testing::write_tar_gz(
      archive, {{"corvane-cli-0.5.0/big", testing::Member::kFile, std::string(100'000, 'x')}});
  std::string whole = testing::read_file(archive);
  // The first 60 bytes keep the gzip header, so the file passes the check of its kind and the
  // failure comes later, in the unpacking.
  testing::write_file(archive, whole.substr(0, 60));

  CommandResult result = install_cli(config_, sink_, archive.string()).result;
  EXPECT_FALSE(result.ok);
  // Only the start is compared, because the rest of the sentence depends on how the damage shows
  // itself.
  EXPECT_TRUE(result.stderr_text.starts_with(archive.string() + " is ")) << result.stderr_text;
  EXPECT_EQ(result.hint,
            "Download it again, or install from a source archive, wheel or folder you trust.");
  EXPECT_FALSE(fs::exists(work()));
  // Here the event's line is a general sentence while stderr names the file, unlike a source
  // refused by the first check, where both texts are the same.
  EXPECT_EQ(sink_.events().back(),
            (ProgressEvent{"Failed", 0, "Could not unpack the install file.", true}));
  for (const auto& call : calls())
    EXPECT_FALSE(call.starts_with("pipx")) << call;
}

TEST_F(InstallFromFile, AFailedInstallFromAFileGetsAdviceAboutTheFile) {
  // Whatever is tried after pipx fails too, as the fake python exits 1 for anything but --version
  // and -c. The install thus runs out of ways and has to give advice.
  tool("pipx", "echo 'ERROR: Could not build wheels for corvane-cli'; exit 1");
  fs::path folder = machine_.root() / "checkout";
  testing::write_file(folder / "setup.py", "");

  CommandResult result = install_cli(config_, sink_, folder.string()).result;
  EXPECT_FALSE(result.ok);
  // The advice concerns the chosen source, and the dialog's last event repeats it word for word.
  EXPECT_EQ(result.hint, std::string(kLocalInstallFailedHint));
  EXPECT_EQ(sink_.events().back(), (ProgressEvent{"Failed", 0, kLocalInstallFailedHint, true}));
}

// A package index that does not answer: the check's one line, as the interpreter prints it.
const char* kNoIndex = R"(
case "$1" in
  --version) echo 'Python 3.12.1' ;;
  -c) case "$2" in
        *urlopen*) echo 'network failure (resolve): gaierror: [Errno -3] Temporary failure'
                   exit 3 ;;
      esac
      exit 0 ;;
  *) exit 1 ;;
esac)";

TEST_F(InstallFromFile, OfflineAWheelIsNamedToPipxWhichLooksOnlyBesideIt) {
  // Takes the place of the fixture's python. A -c script that mentions urlopen prints the failure
  // line and exits 3, while other scripts still exit 0, so the interpreter itself passes as
  // usable.
  tool("python3.12", kNoIndex);
  // Records the two pip variables as pipx sees them, separated by a bar, so that an unset one
  // shows as nothing.
  tool("pipx",
       R"(echo "$PIP_NO_INDEX|$PIP_FIND_LINKS" > "$HOME/pip-env"; )" + std::string(kMakeCvn));
  const fs::path wheel = machine_.root() / "my wheels/corvane_cli-0.5.0-py3-none-any.whl";
  testing::write_file(wheel, "PK\x03\x04");
  // The user's own folders stay, after the wheel's.
  machine_.env().set("PIP_FIND_LINKS", "/their/wheels");

  CommandResult result = install_cli(config_, sink_, wheel.string()).result;
  EXPECT_TRUE(result.ok) << result.stderr_text;
  const std::vector<ProgressEvent> events = sink_.events();
  EXPECT_NE(std::find(events.begin(), events.end(),
                      ProgressEvent{"Installing CLI", 55,
                                    "The package index pypi.org cannot be reached — installing "
                                    "from local files only.",
                                    false}),
            events.end());
  // pipx gets the folders as its own options: in PIP_FIND_LINKS its refresh of its shared venv
  // would reinstall pip, setuptools and wheel from them.
  EXPECT_EQ(testing::read_file(machine_.home() / "pip-env"), "1|\n");
  std::vector<std::string> pipx;
  for (const auto& call : calls()) {
    if (call.starts_with("pipx"))
      pipx.push_back(call);
  }
  // All pip options travel in one argument, where a space separates them. The folder is therefore
  // written as a file URL with its own space as %20. The version in the requirement comes from the
  // file name, corvane_cli-0.5.0, as this wheel holds nothing but four bytes.
  EXPECT_EQ(pipx, (std::vector<std::string>{"pipx [install] [--force] [--python] [" + python() +
                                            "] [--pip-args=--find-links=file://" +
                                            machine_.root().string() +
                                            "/my%20wheels --find-links=/their/wheels] "
                                            "[corvane-cli==0.5.0]"}));
}

// Offline, pipx's refresh of its shared venv fails on the missing index: no sign of a broken
// pipx, so neither the fallback's line nor the advice blames it.
TEST_F(InstallFromFile, OfflineAFailedPipxIsNotBlamedOnItsSharedVenv) {
  tool("python3.12", kNoIndex);
  // Prints the shared venv's failure first and a build error after it, so a diagnosis that stopped
  // at the first line would go wrong.
  tool("pipx",
       "echo \"'/h/.local/pipx/shared/bin/python -m pip install --upgrade pip' failed\"; "
       "echo 'ERROR: Could not build wheels for corvane-cli'; exit 1");
  fs::path folder = machine_.root() / "checkout";
  // An empty pyproject.toml names no build backend, in which case pip builds with setuptools.
  // Without an index that has to come from local wheels, such as the two put in place below.
  testing::write_file(folder / "pyproject.toml", "");
  fs::create_directories(machine_.root() / "usr/share/python-wheels");
  for (const char* name : {"setuptools-66.1.1-py3-none-any.whl", "wheel-0.38.4-py3-none-any.whl"})
    testing::write_file(machine_.root() / "usr/share/python-wheels" / name, "PK\x03\x04");

  CommandResult result = install_cli(config_, sink_, folder.string()).result;
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.hint, std::string(kLocalInstallFailedHint));
  const std::vector<ProgressEvent> events = sink_.events();
  // The whole line is compared, so an added remark about the shared venv would fail the search.
  EXPECT_NE(std::find(events.begin(), events.end(),
                      ProgressEvent{"Installing CLI", 57,
                                    "pipx install failed — falling back to pip --user", false}),
            events.end());
}

// What Debian's pipx prints when it cannot refresh its shared libraries, before it installs all
// the same.
const char* kRefreshFailure = R"(creating shared libraries...
upgrading shared libraries...
ERROR: Could not find a version that satisfies the requirement pip (from versions: none)
ERROR: No matching distribution found for pip
Failed to upgrade shared libraries
Traceback (most recent call last):
  File "/usr/lib/python3/dist-packages/pipx/shared_libs.py", line 113, in upgrade
pipx.util.PipxError: '/h/.local/pipx/shared/bin/python -m pip install --upgrade pip' failed
determining package name from '/src'...
installing corvane-cli from spec '/src'...
done!)";

// Must match the installer's sentence word for word, since the test looks for it in both the log
// and the events.
constexpr const char* kRefreshDidNotMatter =
    "pipx could not refresh its shared libraries without a network; the install does not need "
    "them.";

struct RefreshCase {
  const char* name;
  bool offline;
};

// GoogleTest calls this to print the parameter and finds it through the struct's namespace.
// Without it, a failure would show the struct as raw bytes.
void PrintTo(const RefreshCase& c, std::ostream* os) {
  *os << c.name;
}

// The fixture is already a Test, so just the parameter interface is added. TestWithParam would
// bring in a second Test base.
class PipxRefresh : public InstallFromFile, public ::testing::WithParamInterface<RefreshCase> {};

// Offline, the ERROR and Traceback lines of a successful install are followed by the one line
// that says they did not matter, in the dialog's lines and in the answer's log. With the index
// reachable the wizard cannot tell why the refresh failed, and says nothing.
TEST_P(PipxRefresh, AFailedRefreshOfASuccessfulOfflineInstallIsExplainedOnce) {
  const RefreshCase& c = GetParam();
  // The interpreter is the one difference between the two cases. pipx prints the same failure in
  // both, so the note can depend on nothing but the index check.
  if (c.offline)
    tool("python3.12", kNoIndex);
  const fs::path out = machine_.root() / "pipx-output.txt";
  // The output goes through a file because it contains single quotes, which would end the quoting
  // if it stood in the shell script itself.
  testing::write_file(out, kRefreshFailure);
  tool("pipx", "cat '" + out.string() + "'; " + std::string(kMakeCvn));
  const fs::path wheel = machine_.root() / "corvane_cli-0.5.0-py3-none-any.whl";
  testing::write_file(wheel, "PK\x03\x04");

  CommandResult result = install_cli(config_, sink_, wheel.string()).result;
  ASSERT_TRUE(result.ok) << result.stderr_text;
  const size_t traceback = result.stdout_text.find("Traceback");
  const size_t note = result.stdout_text.find(kRefreshDidNotMatter);
  ASSERT_NE(traceback, std::string::npos) << result.stdout_text;
  EXPECT_EQ(note != std::string::npos, c.offline) << result.stdout_text;
  if (c.offline) {
    EXPECT_GT(note, traceback);
    // Searching again from one past the first hit proves that the note is there once.
    EXPECT_EQ(result.stdout_text.find(kRefreshDidNotMatter, note + 1), std::string::npos);
  }

  const std::vector<ProgressEvent> events = sink_.events();
  // Finds the first event whose line contains the text. The iterators point into the one events
  // vector above, which is what allows their positions to be compared below.
  auto line_at = [&](std::string_view text) {
    return std::find_if(events.begin(), events.end(),
                        [&](const ProgressEvent& e) { return contains(e.line, text); });
  };
  const auto error = line_at("ERROR: No matching distribution found for pip");
  const auto explained = line_at(kRefreshDidNotMatter);
  ASSERT_NE(error, events.end());
  EXPECT_EQ(explained != events.end(), c.offline);
  if (c.offline) {
    // Iterators into a vector compare by position, so these two checks put the note after the
    // error and ahead of the verifying step.
    EXPECT_GT(explained, error);
    EXPECT_LT(explained, line_at("Checking `cvn --version`")) << "before the install ends";
  }
}

INSTANTIATE_TEST_SUITE_P(Index, PipxRefresh,
                         ::testing::Values(RefreshCase{"Offline", true},
                                           RefreshCase{"Reachable", false}),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST(InstallFromFileDispatch, SourceIsOptionalButMustBeText) {
  testing::FakeMachine machine;
  // An argument of the wrong type stops the command before the install starts, which shows as exit
  // code 2 and a message on stderr in place of an answer.
  auto rejected = testing::run_dispatch("install_cli", R"({"source":7})", machine.dispatch_env());
  EXPECT_EQ(rejected.exit_code, 2);
  EXPECT_EQ(rejected.last_error_line(),
            "invalid args `source` for command `install_cli`: expected a string");

  const std::string missing = (machine.root() / "nowhere.tar.gz").string();
  auto answered = testing::run_dispatch("install_cli", Json{{"source", missing}}.dump(),
                                        machine.dispatch_env());
  // A source that cannot be used is still an answered command: the process exits 0 and the failure
  // is told in the JSON.
  EXPECT_EQ(answered.exit_code, 0);
  EXPECT_EQ(answered.answer().at("stderr"), "Install file not found: " + missing);
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// A wheel with a METADATA of its own, whatever its file is called.
void write_wheel(const fs::path& path, const std::string& name, const std::string& version) {
  // The script takes the wheel's path, the name and the version as its arguments. METADATA
  // separates its header from the body by a blank line, and the name and version stand in the
  // header.
  const std::string script =
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
      "    z.writestr('pkg/__init__.py', '')\n"
      "    z.writestr('pkg-1.dist-info/METADATA', "
      "'Metadata-Version: 2.1\\nName: ' + sys.argv[2] + "
      "'\\nVersion: ' + sys.argv[3] + '\\n\\nbody\\n')\n";
  const fs::path py = path.parent_path() / "make_wheel.py";
  testing::write_file(py, script);
  // Runs the system's real Python, not the machine's fake one, because a true zip file is needed.
  // The paths are quoted but the name and version are not, so those two must hold no characters
  // special to the shell.
  const std::string command =
      "/usr/bin/python3 '" + py.string() + "' '" + path.string() + "' " + name + " " + version;
  ASSERT_EQ(std::system(command.c_str()), 0);
}

TEST_F(InstallFromFile, ASourceThatIsNotTheCliIsRefusedBeforeAnyInstallToolRuns) {
  // An installed CLI that has to survive: its content is read now and compared after every
  // refusal.
  const fs::path cvn = machine_.tool("cvn", "echo 'cvn 0.5.0'");
  const std::string cvn_before = testing::read_file(cvn);
  // This pipx would succeed if it were started, so the refusal has to come from the check of the
  // source and not from a failing tool.
  tool("pipx", kMakeCvn);
  const fs::path d = machine_.root() / "sources";
  fs::create_directories(d);
  // This wheel has no metadata to read, so what it holds is told from its file name, underscores
  // included.
  testing::write_file(d / "some_other_tool-1.0.0-py3-none-any.whl", "PK\x03\x04");
  // The file name claims to be the CLI, but METADATA says some-other-tool 2.0. The content has to
  // win over the name.
  write_wheel(d / "corvane_cli-0.5.0-py3-none-any.whl", "some-other-tool", "2.0");
  // The name stands in the second table of the file, so the reader has to get past [build-system].
  // The message keeps its spelling, "Flask".
  testing::write_tar_gz(d / "flask-3.0.0.tar.gz",
                        {{"flask-3.0.0/pyproject.toml", testing::Member::kFile,
                          "[build-system]\nrequires = []\n\n[project]\nname = \"Flask\"\n"
                          "version = \"3.0.0\"\n"}});
  testing::write_tar_gz(d / "notes.tar.gz",
                        {{"notes/README.md", testing::Member::kFile, "# notes\n"}});
  // The project names itself in setup.cfg alone, so that file has to be read when there is no
  // pyproject.toml.
  testing::write_file(d / "requests/setup.cfg", "[metadata]\nname = requests\nversion = 2.31\n");
  // With no project file there is no name to report, so this folder and the notes archive get the
  // other message.
  testing::write_file(d / "docs/README.md", "# docs\n");
  struct Case {
    fs::path source;
    std::string stderr_text;
  } cases[] = {
      {d / "some_other_tool-1.0.0-py3-none-any.whl",
       " is not the Corvane CLI: it holds some_other_tool 1.0.0."},
      {d / "corvane_cli-0.5.0-py3-none-any.whl",
       " is not the Corvane CLI: it holds some-other-tool 2.0."},
      {d / "flask-3.0.0.tar.gz", " is not the Corvane CLI: it holds Flask 3.0.0."},
      {d / "requests", " is not the Corvane CLI: it holds requests 2.31."},
      {d / "notes.tar.gz", " holds no Python project to build."},
      {d / "docs", " holds no Python project to build."},
  };
  for (const auto& c : cases) {
    fs::remove(machine_.home() / "calls.log");
    testing::RecordingSink sink;
    CommandResult result = install_cli(config_, sink, c.source.string()).result;
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.stderr_text, c.source.string() + c.stderr_text);
    EXPECT_EQ(sink.events().back(), (ProgressEvent{"Failed", 0, result.stderr_text, true}));
    // Probes of the interpreter are allowed, unlike for a file refused by its kind. Any other call
    // would mean that an install had begun.
    for (const auto& call : calls())
      EXPECT_TRUE(call.starts_with("python3.12 [--version]") || call.starts_with("python3.12 [-c]"))
          << c.source << ": " << call;
    EXPECT_EQ(testing::read_file(cvn), cvn_before);
    // Holds for the archives too, which have to be opened before it is known what they contain.
    EXPECT_FALSE(fs::exists(work())) << c.source;
  }
}

// Something other than a regular file where a source folder's project file stands: the install
// answers at once, naming it, and starts no install tool (a build would wait on a FIFO for good).
struct SpecialProjectFile {
  const char* name;
  const char* file;  // in the source folder
  // Puts the special file at the first path. The second is the machine's root, where a link's
  // target can be kept outside the source folder.
  std::function<void(const fs::path& at, const fs::path& root)> make;
};

// A parameter that holds a std::function has no readable form of its own, so failures print the
// case's name.
void PrintTo(const SpecialProjectFile& c, std::ostream* os) {
  *os << c.name;
}

class SpecialProjectFiles : public InstallFromFile,
                            public ::testing::WithParamInterface<SpecialProjectFile> {};

TEST_P(SpecialProjectFiles, AreRefusedAtOnceWithNoToolStarted) {
  tool("pipx", kMakeCvn);
  const fs::path source = machine_.root() / "corvane-cli";
  // Gives the folder real package code, so that the project file is the one thing wrong with it.
  testing::write_file(source / "cvn_cli/__init__.py", "__version__ = '1.0.0'\n");
  const fs::path at = source / GetParam().file;
  GetParam().make(at, machine_.root());
  const fs::path fifo = machine_.root() / "fifo";  // the one a link may point at
  // The install runs on a thread of its own, because a read that blocks on a FIFO cannot be called
  // off. The future turns such a wait into a timeout that the test can report.
  auto answered = std::make_shared<std::promise<InstallResult>>();
  std::future<InstallResult> answer = answered->get_future();
  std::thread install([&, answered] {
    testing::RecordingSink sink;
    answered->set_value(install_cli(config_, sink, source.string()));
  });
  const bool in_time = answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // With O_NONBLOCK the open does not wait itself: it fails at once if nobody reads or the path is
  // missing. If a reader waits, the open lets it go on, and closing the descriptor gives it the
  // end of the file.
  if (!in_time) {
    // Frees a reader that waits on a FIFO, so the test ends.
    for (const fs::path& pipe : {at, fifo})
      UniqueFd writer(open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  }
  // Has to come before the assertion: a failed ASSERT returns from the test, and destroying a
  // thread that is still joinable ends the whole program. The thread also uses this function's
  // locals by reference.
  install.join();
  ASSERT_TRUE(in_time) << "the install waited on " << at;
  const InstallResult result = answer.get();
  EXPECT_EQ(result.result.to_json(),
            (OrderedJson{{"ok", false},
                         {"stdout", ""},
                         {"stderr", at.string() + " is not a regular file."},
                         {"hint",
                          "Choose a .tar.gz source archive, a .whl wheel, a folder of wheels or a "
                          "source folder of the CLI."}}));
  // The cause is kept beside the result and does not show in the JSON compared above.
  EXPECT_EQ(result.failure.cause, "source-wrong-kind");
  // Probes of the interpreter may have run, but a call of pipx would be caught here.
  for (const auto& call : calls())
    EXPECT_TRUE(call.starts_with("python3.12 ")) << call;
  EXPECT_FALSE(fs::exists(machine_.user_bin() / "cvn"));
}

// Returns void because ASSERT_EQ leaves the function with a plain return. The unnamed parameter is
// there to fit the signature of make.
void make_fifo(const fs::path& at, const fs::path&) {
  ASSERT_EQ(mkfifo(at.c_str(), 0600), 0) << at;
}

INSTANTIATE_TEST_SUITE_P(
    SourceFolder, SpecialProjectFiles,
    ::testing::Values(SpecialProjectFile{"PyprojectIsAFifo", "pyproject.toml", make_fifo},
                      SpecialProjectFile{"SetupCfgIsAFifo", "setup.cfg", make_fifo},
                      SpecialProjectFile{"SetupPyIsAFifo", "setup.py", make_fifo},
                      SpecialProjectFile{"PyprojectIsAFolder", "pyproject.toml",
                                         [](const fs::path& at, const fs::path&) {
                                           // Creating a folder inside makes pyproject.toml itself
                                           // a folder, and one that is not empty.
                                           fs::create_directories(at / "inside");
                                         }},
                      SpecialProjectFile{"PyprojectLinksToAFifo", "pyproject.toml",
                                         [](const fs::path& at, const fs::path& root) {
                                           // The check has to follow the link to see the FIFO,
                                           // while the message names the link in the source folder
                                           // and not its target.
                                           make_fifo(root / "fifo", root);
                                           fs::create_symlink(root / "fifo", at);
                                         }}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(InstallFromFile, ASourceThatCannotBeBuiltEndsWithTheBuildsOwnLineAndNoOtherWay) {
  const fs::path out = machine_.root() / "pip-output.txt";
  // Shaped like pip's report of a failed build. The line wanted from it is the last one before
  // "[end of output]", without its indentation, as that is the build's own error.
  testing::write_file(
      out,
      "Processing ./broken\n"
      "  error: subprocess-exited-with-error\n\n"
      "  \u00d7 Getting requirements to build wheel did not run successfully.\n"
      "  \u2502 exit code: 1\n"
      "  \u2570\u2500> [3 lines of output]\n"
      "      Traceback (most recent call last):\n"
      "      tomllib.TOMLDecodeError: Expected '=' after a key in a key/value pair (at line 2, "
      "column 6)\n"
      "      [end of output]\n");
  tool("pipx", "cat '" + out.string() + "'; exit 1");
  const fs::path folder = machine_.root() / "broken";
  // The second line lacks its '='. After "name " the parser meets a 'c' at column 6, the place
  // given in the output above. The source check does not refuse such a file, so the build is what
  // fails.
  testing::write_file(folder / "pyproject.toml", "[project]\nname corvane-cli\n");
  testing::write_file(folder / "src/cvn_cli/__init__.py", "");
  CommandResult result = install_cli(config_, sink_, folder.string()).result;
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.stderr_text,
            "tomllib.TOMLDecodeError: Expected '=' after a key in a key/value pair (at line 2, "
            "column 6)");
  // Neither pip nor a venv may be tried after pipx, because the same source would fail to build
  // there as well.
  for (const auto& call : calls())
    EXPECT_FALSE(contains(call, "[pip]") || contains(call, "[venv]")) << call;
  EXPECT_NE(
      std::find(sink_.events().begin(), sink_.events().end(),
                ProgressEvent{"Installing CLI", 57,
                              "pipx could not build the source \u2014 not trying another way, "
                              "which would fail the same.",
                              false}),
      sink_.events().end());
}

}  // namespace
}  // namespace corvane
