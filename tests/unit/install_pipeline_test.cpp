// The whole install_cli pipeline on fake machines: fake curl, python, pipx and cvn written as
// shell scripts into HOME/.local/bin, checked by their exact event sequence and final record.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "installer/download.h"
#include "installer/install_command.h"
#include "installer/platform_texts.h"
#include "installer/progress.h"
#include "progress_steps.h"
#include "recording_sink.h"
#include "support/process.h"
#include "tar_fixture.h"
#include "test_support.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::ProgressEvent;
using testing::went_through;

// Builds an expected event for exact comparison, so the percent and the done flag count as much as
// the text. The tests pass `done` as true just for the closing event, Installed at 100 or Failed
// at 0.
ProgressEvent E(const std::string& stage, int percent, const std::string& line, bool done = false) {
  return ProgressEvent{stage, percent, line, done};
}

// Every fake tool appends its name and arguments ("tool [a] [b]") to HOME/calls.log.
const char* kLogCall =
    R"({ printf '%s' "${0##*/}"; printf ' [%s]' "$@" | tr '\n' ' '; echo; } >> "$HOME/calls.log")";

// Writes an answering `cvn` next to the other fake tools, as an installer would.
const char* kMakeCvn =
    R"(printf '#!/bin/sh\necho cvn 1.0.0\n' > "$HOME/.local/bin/cvn"; chmod +x "$HOME/.local/bin/cvn")";

// The download copies the source archive that every test writes into HOME.
const char* kWriteArchive =
    R"(cp "$HOME/source.tar.gz" "$TMPDIR/corvane-cli-install/cli-main.tar.gz")";

// Each field is a shell fragment that `python()` pastes into one branch of the fake interpreter.
// By default the interpreter exists but can neither download nor install anything, so a test
// switches on just the way it wants to see taken.
struct FakePython {
  // The downloader program passed after `-c` is not run: the fragment stands in for it and has to
  // put the archive in place itself.
  std::string download = "exit 1";     // `-u -c PROGRAM`
  std::string pipx_module = "exit 1";  // `-m pipx ...`
  std::string pip = "exit 1";          // `-m pip ...`
  std::string venv = "exit 1";         // `-m venv DIR`
  // Succeeds without printing, for whatever code is asked. A test that needs a particular answer
  // has to look at `$2`, which holds the code, as `marker_probe_` does further down.
  std::string code = "exit 0";         // `-c CODE`, the probes
};

const char* kPipxInstalled = "installed package corvane-cli 1.0.0, installed using Python 3.12.1";
// The text holds single quotes, so the fake scripts echo it between double quotes; between single
// quotes the shell would break it up.
const char* kEnsurepipFailure =
    "Error: Command '['/h/.local/pipx/shared/bin/python', '-m', 'ensurepip']' returned non-zero "
    "exit status 1.";
const char* kGenericHint =
    "Install failed. The wizard downloads a GitHub tarball so a broken git-remote-https is not "
    "required.";
const char* kPipHint =
    "Installed with pip --user. If `cvn` is missing from PATH, open a new terminal or add "
    "~/.local/bin.";
#if defined(__APPLE__)
const char* kSharedVenvLine =
    "pipx failed recreating its shared venv (common with Homebrew python@3.14 ensurepip) — "
    "falling back to pip --user";
// Ends just before the address of the install script, because the host is a setting: the test
// appends `raw_host` and the path of the script to get the whole hint.
const std::string kSharedVenvHintStart =
    "Install failed while pipx recreated its shared venv (often Homebrew python@3.14 "
    "ensurepip). Try `brew install python@3.12` and re-run, or install the CLI from Terminal: "
    "curl -fsSL ";
#else
// A fake machine has no os-release, so the advice is the general one.
const char* kSharedVenvLine = "pipx failed recreating its shared venv — falling back to pip --user";
const std::string kSharedVenvHintStart =
    "Install failed while pipx recreated its shared venv. Repair pipx (install pipx with your "
    "system's package manager) and re-run, or install the CLI from a terminal: curl -fsSL ";
#endif
const char* kPathHint =
    "Package installed, but `cvn` is not on PATH yet. Open a new terminal and retry, or run: "
    "python3 -m cvn_cli";

// Fixture for a whole install on one fake machine. A test first writes the tools it wants with
// `python()`, `tool()` and `working_curl()`, then calls `run()`, then compares three things: the
// events in the sink, the returned record, and the calls that the tools logged. A tool that is not
// written is missing from the machine, which is how the tests without curl, pipx or Python are
// made.
class InstallPipeline : public ::testing::Test {
 protected:
  // TMPDIR leads to a folder inside the fake machine, so the work folder's place is known to the
  // tests. The archive in HOME is what the fake downloads copy; a test that needs another one
  // overwrites it before it runs the install.
  InstallPipeline() : config_(machine_.config()), tmp_(machine_.root() / "tmp") {
    fs::create_directories(tmp_);
    machine_.env().set("TMPDIR", tmp_.string());
    testing::write_source_archive(machine_.home() / "source.tar.gz");
  }

  // `kWriteArchive` spells out the same folder name in shell, so the two have to change together.
  fs::path work() const { return tmp_ / "corvane-cli-install"; }
  std::string python_path() const { return (machine_.user_bin() / "python3.12").string(); }
  std::string archive_url() const { return config_.settings.archive_url(); }
  std::string get_line() const { return "GET " + archive_url(); }

  // The script logs its call before it chooses a branch, so a call that fails is recorded too. The
  // first argument selects the branch; for `-m`, the second one does, and whatever is neither pipx
  // nor venv counts as pip. A fragment that does not exit ends the script with the status of its
  // last command, so `.download = kWriteArchive` succeeds when its `cp` does.
  void python(const FakePython& p) {
    machine_.tool("python3.12", std::string(kLogCall) +
                                    "\ncase \"$1\" in\n"
                                    "  --version) echo 'Python 3.12.1' ;;\n"
                                    "  -c) " +
                                    p.code +
                                    " ;;\n"
                                    "  -u) " +
                                    p.download +
                                    " ;;\n"
                                    "  -m) case \"$2\" in pipx) " +
                                    p.pipx_module + ";; venv) " + p.venv + ";; *) " + p.pip +
                                    ";; esac ;;\n"
                                    "esac");
  }
  // The log line comes first because most bodies end in `exit` or `exec`, after which nothing more
  // of the script would run.
  void tool(const std::string& name, const std::string& body) {
    machine_.tool(name, std::string(kLogCall) + "\n" + body);
  }
  // curl that writes the archive named after -o.
  void working_curl(const std::string& extra = "") {
    // `extra` runs before the archive is copied, for output that belongs to the transfer. The loop
    // remembers the previous argument: for `curl -L -o /t/a.tar.gz URL`, `prev` is `-o` when `a`
    // is `/t/a.tar.gz`, so that becomes `out` wherever the option stands in the call.
    tool("curl", extra + R"(
out=; prev=; for a in "$@"; do [ "$prev" = -o ] && out="$a"; prev="$a"; done
cp "$HOME/source.tar.gz" "$out")");
  }

  CommandResult run() { return install_cli(config_, sink_).result; }

  // The install, cancelled as soon as `started` (a file a fake tool writes) holds a whole line.
  // Answers the result and how many events came before the cancel.
  std::pair<CommandResult, size_t> run_cancelled_once(const fs::path& started) {
    // The install blocks the calling thread, so the cancel has to come from a second one that is
    // started beforehand.
    StopSignal cancel;
    size_t before = 0;
    std::thread canceller([&] {
      // Waits at least 10 seconds in all (1000 rounds of 10 ms) and then cancels anyway, so a tool
      // that was never started makes the test fail instead of hang.
      for (int i = 0; i < 1000; ++i) {
        // The shell creates the file before it writes to it, so its mere existence would be too
        // early a sign. The newline shows that the `echo` is complete and the tool is running.
        if (testing::read_file(started).ends_with('\n'))
          break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      // Counted before the signal is raised, so that whatever is reported in answer to the cancel
      // lies at or after this index.
      before = sink_.events().size();
      cancel.raise();
    });
    CommandResult result = install_cli(config_, sink_, std::nullopt, &cancel).result;
    // Joining comes before `before` is read: it makes the other thread's write visible here and
    // keeps the captured locals alive as long as that thread uses them.
    canceller.join();
    return {std::move(result), before};
  }
  std::vector<ProgressEvent> events() const { return sink_.events(); }

  // Calls of one fake tool, in order.
  std::vector<std::string> calls(const std::string& tool) const {
    // If no tool has run there is no log; the stream then yields no line and the answer is an
    // empty list, which is what the "was not called" checks look for.
    std::ifstream in(machine_.home() / "calls.log");
    std::vector<std::string> found;
    for (std::string line; std::getline(in, line);) {
      // `tool` may include leading arguments, and the space after it makes the match stop at a
      // whole word: "python3.12 [-m] [pip]" does not match a call with `[pipx]`, and "python" does
      // not match "python3.12". The equality covers a call with nothing after the prefix, such as
      // "python3.12 [--version]". One line is one call, since the log turns newlines inside
      // arguments into spaces.
      if (line.rfind(tool + " ", 0) == 0 || line == tool)
        found.push_back(line);
    }
    return found;
  }

  // Has to stay the first member: `config_` and `tmp_` are initialised from it, and members are
  // initialised in the order of their declaration.
  testing::FakeMachine machine_;
  HostConfig config_;
  fs::path tmp_;
  testing::RecordingSink sink_;
};

// No tool at all is written here, so the search for an interpreter finds nothing. The install has
// to stop at that point without leaving a work folder.
TEST_F(InstallPipeline, NoPythonEndsBeforeAnyDownload) {
  CommandResult result = run();
  EXPECT_TRUE(went_through(events(), {{"Preparing"}, {"Failed", "Python 3.11+ not found."}}));
  EXPECT_EQ(result.to_json(), (OrderedJson{{"ok", false},
                                           {"stdout", ""},
                                           {"stderr", "Python 3.11+ not found."},
                                           {"hint", "Install Python 3.11+, then try again."}}));
  EXPECT_FALSE(fs::exists(work()));
}

// With no curl on the machine the first download is already Python's, so no "curl failed" line is
// expected among the events.
TEST_F(InstallPipeline, WithoutCurlPythonDownloadsAndPipxInstalls) {
  python({.download = "echo fetching archive; " + std::string(kWriteArchive)});
  tool("pipx", "echo '" + std::string(kPipxInstalled) + "'; " + kMakeCvn);

  CommandResult result = run();
  EXPECT_TRUE(went_through(events(), {{"Preparing"},
                                      {"Downloading CLI", get_line()},
                                      {"Downloading CLI", "fetching archive"},
                                      {"Extracting"},
                                      {"Installing CLI", "Trying pipx…"},
                                      {"Installing CLI", kPipxInstalled},
                                      {"Verifying"},
                                      {"Installed", "cvn 1.0.0"}}));
  EXPECT_TRUE(result.ok);
  // The output is gathered in the order of the steps: the download's, then pipx's, then the
  // version that `cvn` answers. The empty line after the download's text is part of the expected
  // record.
  EXPECT_EQ(result.stdout_text,
            "fetching archive\n\n" + std::string(kPipxInstalled) + "\ncvn 1.0.0");
  EXPECT_EQ(result.stderr_text, "");
  EXPECT_EQ(result.hint, std::nullopt);

  // The folder is already gone by now. These paths are just names to compare with the arguments
  // that the tools logged while it existed.
  const std::string archive = (work() / "cli-main.tar.gz").string();
  const std::string source = (work() / "src").string();
  std::vector<std::string> downloads;
  // The interpreter is also called for its version and for probes; `-u` as the first argument
  // marks the download among those calls.
  for (const auto& call : calls("python3.12")) {
    if (call.rfind("python3.12 [-u]", 0) == 0)
      downloads.push_back(call);
  }
  // The address and the file go as arguments of their own after the program, with the limits.
  ASSERT_EQ(downloads.size(), 1u);
  // The program's own text stands between the two checked ends and is left out of the comparison,
  // so it can be edited without touching this test. The four numbers at the end also occur in the
  // curl call that the next test pins.
  EXPECT_TRUE(downloads[0].starts_with("python3.12 [-u] [-c] [import ")) << downloads[0];
  EXPECT_TRUE(downloads[0].ends_with("] [" + archive_url() + "] [" + archive +
                                     "] [300] [30] [20] [200000000]"))
      << downloads[0];
  EXPECT_EQ(calls("pipx"), (std::vector<std::string>{"pipx [install] [--force] [--python] [" +
                                                     python_path() + "] [" + source + "]"}));
  EXPECT_EQ(calls("python3.12 [--version]").size(), 1u)
      << "the download uses the interpreter already found, with no second search";
  EXPECT_FALSE(fs::exists(work())) << "the work folder goes when the install ends";
}

// An exit status of 0 is not enough to count as a download: curl reports success here but leaves
// no archive, and the install has to notice that and go on to Python.
TEST_F(InstallPipeline, CurlThatWritesNoFileFallsBackToPython) {
  python({.download = kWriteArchive});
  tool("curl", "exit 0");
  tool("pipx", kMakeCvn);

  CommandResult result = run();
  EXPECT_TRUE(went_through(events(), {{"Preparing"},
                                      {"Downloading CLI", get_line()},
                                      {"Downloading CLI", "curl failed; trying Python…"},
                                      {"Extracting"},
                                      {"Installing CLI", "Installing from local source (no git)…"},
                                      {"Verifying"},
                                      {"Installed", "cvn 1.0.0"}}));
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.stdout_text, "cvn 1.0.0");
  // Pins the complete command line, so a changed limit or option shows up here. The `-w` format is
  // where the "corvane-curl-report:" lines in the other fake curls come from: "503 000 URL" is the
  // HTTP status, the proxy CONNECT status and the final address. The `\\n` reaches curl as a
  // backslash and an n, which curl itself turns into a newline.
  EXPECT_EQ(
      calls("curl"),
      (std::vector<std::string>{
          "curl [-L] [--proto] [=http,https] [--proto-redir] [=http,https] [--max-redirs] [10] "
          "[--fail] [--retry] [3] [--retry-max-time] [60] [--connect-timeout] [20] "
          "[--speed-limit] [1] [--speed-time] [30] [--max-time] [300] [--max-filesize] "
          "[200000000] [--no-buffer] [--progress-bar] [-A] [corvane-desktop] [-w] "
          "[corvane-curl-report: %{http_code} %{http_connect} %{url_effective} "
          "%header{via}\\n] [-o] [" +
          (work() / "cli-main.tar.gz").string() + "] [" + archive_url() + "]"}));
}

// curl with an HTTP status: the server answered, so no second download asks it again; git is
// the fallback.
struct GitSourceCase {
  // Also becomes the name of the test, so it may hold just letters, digits and underscores.
  std::string label;
  std::string repo;
  std::string seen;  // what pipx, and git under it, were told
};

void PrintTo(const GitSourceCase& c, std::ostream* os) {
  *os << c.label;
}

// Takes `WithParamInterface` and not `TestWithParam`, because `InstallPipeline` already brings in
// `::testing::Test` and a second copy of that base would make the class ambiguous.
class GitSource : public InstallPipeline, public ::testing::WithParamInterface<GitSourceCase> {};

// git through pipx may not follow an https source off https; a loopback test address on plain
// http is not held to it.
TEST_P(GitSource, IsHeldToHttpsWhenItIsHttps) {
  // Set before the fake curl is written, since that script has the result of `archive_url()` built
  // into it and the settings have to be final by then.
  config_.settings.cli_repo = GetParam().repo;
  python({});
  tool("curl", R"(echo 'curl: (22) The requested URL returned error: 503' >&2
echo 'corvane-curl-report: 503 000 )" +
                   archive_url() + R"('; exit 22)");
  // The fake pipx prints the variable by which git limits its transports. `${VAR-word}` gives the
  // word when the variable is unset, not when it is empty, so "anything" proves that no limit was
  // set at all, while the https source has to print "https".
  tool("pipx", "echo \"git may use: ${GIT_ALLOW_PROTOCOL-anything}\"; " + std::string(kMakeCvn));
  CommandResult result = run();
  EXPECT_TRUE(result.ok) << result.stderr_text;
  EXPECT_NE(result.stdout_text.find("git may use: " + GetParam().seen), std::string::npos)
      << result.stdout_text;
}

INSTANTIATE_TEST_SUITE_P(
    Sources, GitSource,
    ::testing::Values(GitSourceCase{"Https", "https://github.com/corvane/corvane-cli", "https"},
                      GitSourceCase{"LoopbackHttp", "http://127.0.0.1:9/corvane/corvane-cli",
                                    "anything"}),
    [](const auto& tested) { return tested.param.label; });

// curl's exit status 22 together with a report of 503 means that the host was reached and refused.
// Asking it again through Python would bring the same answer, so the next way is pipx with the git
// address.
TEST_F(InstallPipeline, AnHttpStatusSkipsThePythonDownloadAndInstallsFromGit) {
  python({});
  tool("curl", R"(echo 'curl: (22) The requested URL returned error: 503' >&2
echo 'corvane-curl-report: 503 000 )" +
                   archive_url() + R"('; exit 22)");
  tool("pipx", kMakeCvn);

  CommandResult result = run();
  // No Extracting stage: nothing was downloaded.
  EXPECT_TRUE(went_through(
      events(),
      {{"Preparing"},
       {"Downloading CLI", "curl: (22) The requested URL returned error: 503"},
       {"Installing CLI", "Archive download failed; trying git with a working git-remote-https…"},
       {"Installing CLI", "Trying pipx…"},
       {"Verifying"},
       {"Installed", "cvn 1.0.0"}}));
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.stdout_text, "curl: (22) The requested URL returned error: 503\ncvn 1.0.0");
  // Other calls of the interpreter are expected, for its version and for probes; just the download
  // form with `-u` must be absent.
  for (const auto& call : calls("python3.12"))
    EXPECT_FALSE(call.starts_with("python3.12 [-u]")) << call;
  // With no unpacked folder to hand over, pipx gets the repository in the `git+URL.git` form that
  // pip understands.
  EXPECT_EQ(calls("pipx"),
            (std::vector<std::string>{"pipx [install] [--force] [--python] [" + python_path() +
                                      "] [git+" + config_.settings.cli_repo + ".git]"}));
}

// The first step that failed tells why, not what git said after it.
TEST_F(InstallPipeline, AFailedGitFallbackEndsWithTheDownloadsCause) {
  python({});
  tool("curl", R"(echo 'corvane-curl-report: 404 000 )" + archive_url() + R"('; exit 22)");
  // pipx fails with a network message of its own. If the last failure won, the answer would be
  // about name resolution; the expected text is about the 404 that came first.
  tool("pipx", "echo \"fatal: unable to access 'x': Could not resolve host: example\" >&2; exit 1");

  CommandResult result = run();
  const std::string text = "127.0.0.1 answered HTTP 404 Not Found for " + archive_url() + ".";
  const std::string hint = "Nothing is published at " + archive_url() +
                           ": check the address (the CLI repository setting), or download the "
                           "CLI's source archive or wheel on another machine and choose “Install "
                           "from a file…”.";
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.stderr_text, text);
  EXPECT_EQ(result.hint, hint);
  // The closing event shows the hint here, while `stderr_text` holds the cause. The network
  // failures in the next group close with the cause itself.
  EXPECT_EQ(events().back(), E("Failed", 0, hint, true));
  EXPECT_TRUE(calls("python3.12 [-m] [pip]").empty()) << "pip would need the same network";
}

// When the way to the archive's host fails, nothing else that needs the host is tried: one line
// says so, and the answer names the host and the cause.
struct DownloadFailureCase {
  // One way for the download to fail and the answer expected for it. `text` is compared whole, but
  // `hint_start` is just the beginning of the hint, so a case can leave out advice that follows.
  const char* name;
  std::string curl;
  std::string text;
  std::string hint_start;
  // The host that the "Not trying git" line should name. It is the archive's own host unless
  // curl's message names another one: in the first case curl says github.com, and the answer has
  // to follow that.
  std::string host = "127.0.0.1";
};

void PrintTo(const DownloadFailureCase& c, std::ostream* os) {
  *os << c.name;
}

// The first four cases are told apart by curl's exit status: 6 for a name that does not resolve, 7
// for no connection, 28 for a timeout, 60 for a certificate that cannot be verified. In the last
// one curl succeeds, so the content of the saved file has to give the web page away.
const DownloadFailureCase kDownloadFailures[] = {
    {"NameNotResolved", "echo 'curl: (6) Could not resolve host: github.com' >&2; exit 6",
     "The name github.com could not be resolved: this machine seems to have no network, or no "
     "name server.",
     "Check the network connection and the proxy settings, then try again. Without a network, "
     "download the CLI's source archive or wheel on another machine and choose “Install from a "
     "file…”.",
     "github.com"},
    {"Refused", "exit 7",
     "Could not connect to 127.0.0.1: the connection was refused, or no network route leads "
     "there.",
     "Check the network connection, a firewall and the proxy settings"},
    {"TimedOut", "exit 28", "127.0.0.1 did not answer in time.",
     "The network or 127.0.0.1 is slow or blocked"},
    {"UntrustedCertificate", "exit 60",
     "The secure connection to 127.0.0.1 failed: its certificate is not trusted on this machine.",
     "If your organisation inspects secure connections, add its certificate authority to the "
     "system's certificate store, or point SSL_CERT_FILE, CURL_CA_BUNDLE, PIP_CERT, "
     "REQUESTS_CA_BUNDLE and GIT_SSL_CAINFO at a file that holds it, then try again."},
    {"WebPage", R"(out=; prev=; for a in "$@"; do [ "$prev" = -o ] && out="$a"; prev="$a"; done
printf '<!DOCTYPE html><html><body>Sign in</body></html>' > "$out")",
     "The server answered with a web page instead of the archive — a captive portal or a proxy "
     "sign-in page?",
     "Open a web browser and sign in to the network (or the proxy), then try again."},
};
class DownloadNetworkFailure : public InstallPipeline,
                               public ::testing::WithParamInterface<DownloadFailureCase> {};

TEST_P(DownloadNetworkFailure, EndsTheInstallAtOnce) {
  const DownloadFailureCase& c = GetParam();
  python({});
  tool("curl", c.curl);
  // This pipx would succeed, so an install that went on to git would end with `ok` true and a
  // logged pipx call, and the checks below would fail.
  tool("pipx", kMakeCvn);

  CommandResult result = run();
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.stderr_text, c.text);
  EXPECT_TRUE(result.hint.value_or("").starts_with(c.hint_start)) << result.hint.value_or("");
  EXPECT_TRUE(went_through(
      events(), {{"Preparing"},
                 {"Downloading CLI",
                  "Not trying git or a second download: they would ask " + c.host + " too."},
                 {"Failed", c.text}}));
  EXPECT_TRUE(calls("pipx").empty());
  for (const auto& call : calls("python3.12"))
    EXPECT_FALSE(call.starts_with("python3.12 [-u]")) << call;
  EXPECT_FALSE(fs::exists(work()));
}

INSTANTIATE_TEST_SUITE_P(Causes, DownloadNetworkFailure, ::testing::ValuesIn(kDownloadFailures),
                         [](const auto& tested) { return std::string(tested.param.name); });

// curl's progress bar redraws with carriage returns: each whole percent shows once, in the
// download's share of the bar, and curl's report never shows.
TEST_F(InstallPipeline, TheDownloadBarMovesTheProgressOncePerPercent) {
  // Traced through the bar: 12.0 and 12.4 are both the whole percent 12 and give one event, then
  // come 50 and 100. In the progress of the whole install they show at 14, 28 and 47, after the
  // GET line at 8. The doubled percent signs are printf's way to print one.
  python({});
  working_curl(R"(printf '\r####      12.0%%\r####      12.4%%\r########  50.0%%' >&2
printf '\r##########100.0%%\n' >&2
echo 'corvane-curl-report: 200 000 x'
)");
  tool("pipx", kMakeCvn);

  EXPECT_TRUE(run().ok);
  std::vector<ProgressEvent> downloading;
  for (const auto& event : events()) {
    if (event.stage == "Downloading CLI")
      downloading.push_back(event);
  }
  // The complete list is compared, not just a path through it, so a repeated percent or a leaked
  // "corvane-curl-report" line would make it longer and fail.
  EXPECT_EQ(downloading, (std::vector<ProgressEvent>{
                             E("Downloading CLI", 8, get_line()),
                             E("Downloading CLI", 14, "Downloaded 12%"),
                             E("Downloading CLI", 28, "Downloaded 50%"),
                             E("Downloading CLI", 47, "Downloaded 100%"),
                         }));
}

// A cancel that comes while the first way fails ends the install there: no second way is
// announced or started, and the last word is the cancel's.
TEST_F(InstallPipeline, ACancelWhileTheDownloadFailsTriesNeitherGitNorASecondDownload) {
  // Python's download and pipx would both work here, so it is the cancel and not a lack of other
  // ways that ends the install.
  python({.download = kWriteArchive});
  // `exec` replaces the shell with the sleep, so there is a single process under the written pid
  // and no child that could outlive it. The 300 seconds are far longer than the wait for the
  // cancel, so the sleep does not end by itself first.
  tool("curl", R"(echo $$ > "$HOME/curl.pid"; exec sleep 300)");
  tool("pipx", kMakeCvn);

  auto [result, before] = run_cancelled_once(machine_.home() / "curl.pid");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.stderr_text, "Install cancelled.");
  const std::vector<ProgressEvent> seen = events();
  // Everything from index `before` on was reported after the tool had started. It has to be
  // exactly one event, the cancel's; a line announcing a second way would make the slice longer.
  EXPECT_EQ(std::vector<ProgressEvent>(seen.begin() + static_cast<long>(before), seen.end()),
            (std::vector<ProgressEvent>{E("Failed", 0, "Install cancelled.", true)}));
  EXPECT_TRUE(went_through(seen, {{"Preparing"}, {"Downloading CLI"}, {"Failed"}}));
  EXPECT_TRUE(calls("pipx").empty());
  for (const auto& call : calls("python3.12"))
    EXPECT_FALSE(call.starts_with("python3.12 [-u]")) << call;
  EXPECT_FALSE(fs::exists(work()));
}

TEST_F(InstallPipeline, ACancelWhilePipxFailsStartsNoPip) {
  // pip would succeed and write a `cvn`, so a `cvn` in the tool folder at the end would show that
  // the fallback ran after the cancel.
  python({.pip = kMakeCvn});
  working_curl();
  tool("pipx", R"(echo $$ > "$HOME/pipx.pid"; exec sleep 300)");

  auto [result, before] = run_cancelled_once(machine_.home() / "pipx.pid");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.stderr_text, "Install cancelled.");
  const std::vector<ProgressEvent> seen = events();
  EXPECT_EQ(std::vector<ProgressEvent>(seen.begin() + static_cast<long>(before), seen.end()),
            (std::vector<ProgressEvent>{E("Failed", 0, "Install cancelled.", true)}));
  EXPECT_TRUE(went_through(seen, {{"Preparing"},
                                  {"Downloading CLI"},
                                  {"Extracting"},
                                  {"Installing CLI", "Trying pipx…"},
                                  {"Failed"}}));
  EXPECT_TRUE(calls("python3.12 [-m] [pip]").empty());
  EXPECT_FALSE(fs::exists(machine_.user_bin() / "cvn"));
}

TEST_F(InstallPipeline, AnArchiveThatWouldWriteOutsideIsRefusedBeforeAnyInstall) {
  python({});
  working_curl("echo '  % Total    % Received % Xferd' >&2\n");
  tool("pipx", kMakeCvn);
  // GNU tar, told to strip the top folder, would write this member at the absolute path.
  const fs::path target = machine_.root() / "planted.txt";
  // Replaces the archive that the fixture wrote. `target` is absolute, so the second member's name
  // has a double slash after the top folder, and what remains once that folder is stripped is the
  // absolute path. The first member is harmless and is there to show that a refusal drops the
  // whole archive.
  testing::write_tar_gz(machine_.home() / "source.tar.gz",
                        {{"corvane-cli-main/pyproject.toml", testing::Member::kFile, "x"},
                         {"corvane-cli-main/" + target.string(), testing::Member::kFile, "x"}});

  CommandResult result = run();
  EXPECT_TRUE(went_through(events(), {{"Preparing"},
                                      {"Downloading CLI"},
                                      {"Extracting"},
                                      {"Failed", "Could not unpack the CLI archive."}}));
  // What the fake curl wrote to its error stream arrives in the record's `stdout`, without its
  // leading spaces but with the inner ones kept. The reason for the refusal stands alone in
  // `stderr`.
  EXPECT_EQ(
      result.to_json(),
      (OrderedJson{{"ok", false},
                   {"stdout", "% Total    % Received % Xferd\n\n"},
                   {"stderr", "The downloaded archive holds \"corvane-cli-main/" + target.string() +
                                  "\", which would be written outside its folder. Nothing "
                                  "from it was kept."},
                   {"hint",
                    "The archive is not a genuine source of the CLI. Download it again, or "
                    "install from a source archive, wheel or folder you trust."}}));
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(fs::exists(work()));
  EXPECT_TRUE(calls("pipx").empty());
}

// pipx's own words decide the announcement: its output mentions ensurepip, so the fallback line
// blames the shared venv instead of the plain "pipx install failed" seen in another test.
TEST_F(InstallPipeline, PipxShowingEnsurepipTroubleFallsBackToPip) {
  python({.pip = "echo 'Installing collected packages: corvane-cli'; " + std::string(kMakeCvn)});
  working_curl();
  tool("pipx", "echo \"" + std::string(kEnsurepipFailure) + "\" >&2; exit 1");

  CommandResult result = run();
  EXPECT_TRUE(
      went_through(events(), {{"Preparing"},
                              {"Downloading CLI"},
                              {"Extracting"},
                              {"Installing CLI", "Trying pipx…"},
                              {"Installing CLI", kEnsurepipFailure},
                              {"Installing CLI", kSharedVenvLine},
                              {"Installing CLI", "Using python -m pip --user"},
                              {"Installing CLI", "Installing collected packages: corvane-cli"},
                              {"Verifying"},
                              {"Installed", "cvn 1.0.0"}}));
  EXPECT_TRUE(result.ok);
  // pipx printed its failure to its error stream, and it is still kept in `stdout` ahead of pip's
  // output: the record of a success shows the failed attempt too.
  EXPECT_EQ(result.stdout_text, std::string(kEnsurepipFailure) +
                                    "\nInstalling collected packages: corvane-cli\ncvn 1.0.0");
  EXPECT_EQ(result.hint, kPipHint);
  std::vector<std::string> pip_calls;
  for (const auto& call : calls("python3.12")) {
    if (call.rfind("python3.12 [-m] [pip]", 0) == 0)
      pip_calls.push_back(call);
  }
  EXPECT_EQ(pip_calls,
            (std::vector<std::string>{"python3.12 [-m] [pip] [install] [--user] [--upgrade] [" +
                                      (work() / "src").string() + "]"}));
}

TEST_F(InstallPipeline, PipxModuleFailureThenPipFailureEndsWithTheSharedVenvHint) {
  // There is no pipx command here, so the module is asked for its version first. In `-m pipx
  // --version` the third argument is `--version` and the script answers; in `-m pipx install ...`
  // it is `install`, and the script fails with the ensurepip message.
  python({.pipx_module = "if [ \"$3\" = --version ]; then echo 1.4.3; exit 0; fi; echo \"" +
                         std::string(kEnsurepipFailure) + "\"; exit 1",
          .pip = "echo 'ERROR: No matching distribution' >&2; exit 1"});
  working_curl();

  CommandResult result = run();
  // The announcement names the module, but the final hint is still the one for the shared venv:
  // pipx's earlier output shapes the advice even though pip was the last to fail.
  const std::string hint = kSharedVenvHintStart + config_.settings.raw_host +
                           "/corvane/corvane-cli/main/scripts/install.sh | bash";
  EXPECT_TRUE(went_through(
      events(), {{"Preparing"},
                 {"Downloading CLI"},
                 {"Extracting"},
                 {"Installing CLI", "Trying python -m pipx…"},
                 {"Installing CLI", kEnsurepipFailure},
                 {"Installing CLI", "python -m pipx failed — falling back to pip --user"},
                 {"Installing CLI", "Using python -m pip --user"},
                 {"Installing CLI", "ERROR: No matching distribution"},
                 {"Failed", hint}}));
  EXPECT_EQ(
      result.to_json(),
      (OrderedJson{{"ok", false},
                   {"stdout", std::string(kEnsurepipFailure) + "\nERROR: No matching distribution"},
                   {"stderr", ""},
                   {"hint", hint}}));
  std::vector<std::string> module_calls;
  for (const auto& call : calls("python3.12")) {
    if (call.rfind("python3.12 [-m] [pipx]", 0) == 0)
      module_calls.push_back(call);
  }
  EXPECT_EQ(module_calls, (std::vector<std::string>{
                              "python3.12 [-m] [pipx] [--version]",
                              "python3.12 [-m] [pipx] [install] [--force] [--python] [" +
                                  python_path() + "] [" + (work() / "src").string() + "]"}));
}

TEST_F(InstallPipeline, PlainPipxFailureThenPipFailureEndsWithTheGenericHint) {
  // A refusal for an externally managed interpreter would take the private-venv route instead.
  python({.pip = "echo 'error: no space left on device'; exit 1"});
  working_curl();
  tool("pipx", "echo 'Error: could not build wheel'; exit 1");

  CommandResult result = run();
  std::vector<ProgressEvent> seen = events();
  // Guards the iterator arithmetic below: `begin() + 5` is valid from five events on. With exactly
  // five the slice is empty and the comparison fails in the ordinary way.
  ASSERT_GE(seen.size(), 5u);
  // Skips the five events up to "Trying pipx…" and compares the rest with their percents. Output
  // and announcements move the bar forward from 56 to 61 across both tools, and the failure sets
  // it back to 0.
  EXPECT_EQ(std::vector<ProgressEvent>(seen.begin() + 5, seen.end()),
            (std::vector<ProgressEvent>{
                E("Installing CLI", 56, "Error: could not build wheel"),
                E("Installing CLI", 57, "pipx install failed — falling back to pip --user"),
                E("Installing CLI", 58, "Using python -m pip --user"),
                E("Installing CLI", 61, "error: no space left on device"),
                E("Failed", 0, kGenericHint, true),
            }));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.stdout_text, "Error: could not build wheel\nerror: no space left on device");
  EXPECT_EQ(result.hint, kGenericHint);
}

// pip claims success but no `cvn` appears. The install still counts as done: `ok` stays true, the
// hint explains how to reach the command, and `stdout` ends with pip's output because there is no
// version to add.
TEST_F(InstallPipeline, NoPipxAnywhereUsesPipAndACvnOffThePathKeepsOk) {
  python({.pip = "echo 'Processing ./src'; echo 'Successfully installed corvane-cli-1.0.0'"});
  working_curl();

  CommandResult result = run();
  EXPECT_TRUE(
      went_through(events(), {{"Preparing"},
                              {"Downloading CLI"},
                              {"Extracting"},
                              {"Installing CLI", "pipx not found — using python -m pip --user"},
                              {"Installing CLI", "Processing ./src"},
                              {"Installing CLI", "Successfully installed corvane-cli-1.0.0"},
                              {"Verifying"},
                              {"Installed", kPathHint}}));
  EXPECT_EQ(result.to_json(),
            (OrderedJson{{"ok", true},
                         {"stdout", "Processing ./src\nSuccessfully installed corvane-cli-1.0.0"},
                         {"stderr", ""},
                         {"hint", kPathHint}}));
}

struct VersionCase {
  const char* name;
  // Body of the fake `cvn`, which is there before the install starts; pipx in this test just
  // prints a line.
  const char* cvn_body;
  // Expected line of the last event. It is empty when `cvn` prints nothing, and then `stdout_text`
  // gets no extra newline either.
  const char* version_text;
  const char* stdout_text;
};

// The texts are turned into `std::string` first because gtest prints a `const char*` with its
// address, and `PrintToString` puts quotes around a string, so an empty version stays visible in a
// failure message.
void PrintTo(const VersionCase& c, std::ostream* os) {
  *os << c.name << ": cvn --version runs [" << c.cvn_body << "], expecting version "
      << ::testing::PrintToString(std::string(c.version_text)) << " and stdout "
      << ::testing::PrintToString(std::string(c.stdout_text));
}

class VersionAnswer : public InstallPipeline, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionAnswer, BecomesTheLastEventAndEndsStdout) {
  python({});
  working_curl();
  tool("pipx", "echo done installing; exit 0");
  tool("cvn", GetParam().cvn_body);

  CommandResult result = run();
  ASSERT_FALSE(events().empty());
  EXPECT_EQ(events().back(), E("Installed", 100, GetParam().version_text, true));
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.stdout_text, GetParam().stdout_text);
  EXPECT_EQ(result.hint, std::nullopt);
}

// The first case has spaces on both sides of the version, which have to be trimmed. The second
// shows that the error stream is used when standard output is empty.
INSTANTIATE_TEST_SUITE_P(Cases, VersionAnswer,
                         ::testing::Values(VersionCase{"OnStdout", "echo ' cvn 2.0.1 '",
                                                       "cvn 2.0.1", "done installing\ncvn 2.0.1"},
                                           VersionCase{"OnlyOnStderr", "echo 'cvn 2.0.1' >&2",
                                                       "cvn 2.0.1", "done installing\ncvn 2.0.1"},
                                           VersionCase{"Nothing", "exit 0", "", "done installing"}),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(InstallPipeline, AStaleWorkDirAndALinkThereAreClearedWithoutFollowingTheLink) {
  python({.download = kWriteArchive});
  // pipx notes what it finds in the work folder while the install runs.
  machine_.expose("stat");
  // In `pipx install --force --python PY SOURCE` the fifth argument is the source folder. Both
  // notes go to HOME because the work folder is removed when the install ends, and `>` makes the
  // second run overwrite the first one's notes.
  tool("pipx", R"(stat -c %a "$TMPDIR/corvane-cli-install" > "$HOME/work-mode"
ls -A "$5" > "$HOME/source-listing"; )" +
                   std::string(kMakeCvn));

  fs::path victim = machine_.root() / "victim";
  testing::write_file(victim / "keep.txt", "precious");
  // The work folder's name now leads to a folder with content. Clearing it has to remove the link
  // itself; a removal that went through the link would take keep.txt with it.
  fs::create_directory_symlink(victim, work());
  EXPECT_TRUE(run().ok);
  EXPECT_EQ(testing::read_file(victim / "keep.txt"), "precious");
  EXPECT_EQ(testing::read_file(machine_.home() / "work-mode"), "700\n");

  // A leftover of an earlier install is gone before the next download.
  testing::write_file(work() / "src" / "stale.txt", "old");
  // The stale file sits where the archive is unpacked, so without clearing it would turn up in the
  // folder that pipx is given.
  EXPECT_TRUE(run().ok);
  EXPECT_EQ(testing::read_file(machine_.home() / "source-listing"), "pyproject.toml\n")
      << "only the fresh archive's pyproject.toml";
  EXPECT_FALSE(fs::exists(work()));
}

// Makes a folder's entries impossible to remove or add for this test, also for root.
class Unremovable {
  static constexpr const char* kChattr = "/usr/bin/chattr";

 public:
  // Removing an entry needs write permission on the folder that holds it, so read and execute
  // alone are enough to block an ordinary user. Root passes over permission bits, hence the
  // immutable flag for it.
  explicit Unremovable(fs::path dir) : dir_(std::move(dir)) {
    if (geteuid() != 0) {
      fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
      locked_ = true;
    } else {
      // The qualification is needed: the new variable is also called `run` and is already in scope
      // in its own initialiser. The flag can fail to be set, for instance where the file system
      // does not support it, and `locked_` then stays false.
      RunOutcome run = corvane::run(Command{kChattr, {"+i", dir_.string()}});
      locked_ = run.state == RunOutcome::State::Exited && run.status.success();
    }
  }
  // Has to undo the lock before the fake machine's folder can be deleted. As a local of the test
  // body, the object is destroyed before the fixture and its `machine_`.
  ~Unremovable() {
    if (geteuid() != 0) {
      fs::permissions(dir_, fs::perms::owner_all);
    } else if (locked_) {
      corvane::run(Command{kChattr, {"-i", dir_.string()}});
    }
  }
  bool locked() const { return locked_; }

 private:
  fs::path dir_;
  bool locked_ = false;
};

TEST_F(InstallPipeline, RefusesAWorkDirThatCannotBeMadePrivate) {
  python({.download = kWriteArchive});
  tool("curl", "exit 0");
  fs::path planted = machine_.root() / "planted";
  fs::create_directory(planted);
  fs::create_directory_symlink(planted, work());
  // Comes after the link is planted, since from here on nothing can be added to the folder either.
  // With the link impossible to remove, the install cannot make a folder of its own there.
  Unremovable lock(tmp_);
  if (!lock.locked())
    GTEST_SKIP() << "cannot make a folder unremovable here";

  CommandResult result = run();
  const std::string message =
      "Refusing to install from " + work().string() + ": it is a symbolic link.";
  EXPECT_TRUE(went_through(events(), {{"Preparing"}, {"Failed", message}}));
  EXPECT_EQ(
      result.to_json(),
      (OrderedJson{{"ok", false},
                   {"stdout", ""},
                   {"stderr", message},
                   {"hint", "Remove " + work().string() +
                                " (or set TMPDIR to a folder of your own), then try again."}}));
  // The refusal comes before the download, and the folder behind the link stays empty: nothing was
  // written through it.
  EXPECT_TRUE(calls("curl").empty());
  EXPECT_TRUE(fs::is_empty(planted));
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

constexpr const char* kManagedLine =
    "Python is externally managed — installing into a private virtual environment…";

// An interpreter that is externally managed (its standard library carries the marker) and no
// pipx anywhere; `-m venv DIR` copies a template environment whose python installs a cvn.
class PrivateVenvInstall : public InstallPipeline {
 protected:
  // The base constructor has already set up the machine and its archive. XDG_DATA_HOME is unset so
  // that the environment lands under HOME, where `venv()` looks for it.
  PrivateVenvInstall() {
    machine_.env().unset("XDG_DATA_HOME");
    fs::path stdlib = machine_.root() / "usr/lib/python3.12";
    testing::write_file(stdlib / "EXTERNALLY-MANAGED", "[externally-managed]\n");
    // For `-c CODE` the code is `$2`. The probe that mentions sysconfig gets the folder with the
    // marker as its answer; other probes print nothing and succeed.
    marker_probe_ = "case \"$2\" in *sysconfig*) echo '" + stdlib.string() + "';; esac";
    // The script finds its folder through `$0`, so after the template is copied it writes `cvn`
    // beside the copy of itself in the new environment. It logs under the name "python", which
    // keeps its calls apart from those of python3.12.
    testing::write_script(template_dir() / "bin/python", std::string(kLogCall) + R"(
here=$(dirname "$0")
printf '#!/bin/sh\necho cvn 2.0.0\n' > "$here/cvn"; chmod +x "$here/cvn"
echo 'Successfully installed corvane-cli-2.0.0')");
    working_curl();
  }

  fs::path template_dir() const { return machine_.root() / "venv-template"; }
  fs::path venv() const { return machine_.home() / ".local/share/corvane/cli-venv"; }
  fs::path link() const { return machine_.user_bin() / "cvn"; }
  // In `-m venv DIR` the folder is the third argument. The `/.` at the end of the source copies
  // the template's content into it and not the template folder as a subfolder.
  std::string copy_template() const {
    return "mkdir -p \"$3\" && cp -R '" + template_dir().string() + "/.' \"$3\"";
  }

  // Passed as `.code` by the tests that want the marker to be seen. Leaving it out gives an
  // interpreter that does not reveal it before pip refuses.
  std::string marker_probe_;
};

TEST_F(PrivateVenvInstall, InstallsIntoItsOwnEnvironmentLinksCvnAndUpgradesInPlace) {
  python({.pip = "echo 'must not run'; exit 1", .venv = copy_template(), .code = marker_probe_});
  CommandResult result = run();
  const std::string installed_line = "Successfully installed corvane-cli-2.0.0";
  EXPECT_TRUE(went_through(events(), {{"Preparing"},
                                      {"Downloading CLI"},
                                      {"Extracting"},
                                      {"Installing CLI", kManagedLine},
                                      {"Installing CLI", installed_line},
                                      {"Verifying"},
                                      {"Installed", "cvn 2.0.0"}}));
  EXPECT_TRUE(result.ok) << result.stdout_text << result.stderr_text;
  EXPECT_TRUE(result.stdout_text.ends_with(installed_line + "\ncvn 2.0.0")) << result.stdout_text;
  // An assertion that stops the test, because `read_symlink` below throws when the path is not a
  // link.
  ASSERT_TRUE(fs::is_symlink(link()));
  EXPECT_EQ(fs::read_symlink(link()), venv() / "bin/cvn");
  EXPECT_EQ(calls("python3.12 [-m] [venv]"),
            (std::vector<std::string>{"python3.12 [-m] [venv] [" + venv().string() + "]"}));
  // pip runs through the environment's own python, and so without `--user`.
  EXPECT_EQ(calls("python"), (std::vector<std::string>{"python [-m] [pip] [install] [--upgrade] [" +
                                                       (work() / "src").string() + "]"}));
  EXPECT_TRUE(calls("python3.12 [-m] [pip]").empty());

  // A second install reuses the environment and the link.
  fs::remove(machine_.home() / "calls.log");
  CommandResult again = run();
  EXPECT_TRUE(again.ok);
  EXPECT_TRUE(calls("python3.12 [-m] [venv]").empty());
  EXPECT_EQ(calls("python").size(), 1u);
  EXPECT_EQ(fs::read_symlink(link()), venv() / "bin/cvn");
}

TEST_F(PrivateVenvInstall, APipUserRefusalTakesTheSameRoute) {
  // No marker to see, but pip says what the marker would have said.
  python(
      {.pip = "echo 'error: externally-managed-environment' >&2; exit 1", .venv = copy_template()});
  CommandResult result = run();
  EXPECT_TRUE(result.ok) << result.stdout_text;
  std::vector<ProgressEvent> seen = events();
  // Gives the end iterator for an event that is not there. If the first is missing, the comparison
  // below fails by itself; if the second is missing, it would pass, which is why that one is
  // checked against `end()` separately.
  auto at = [&](const ProgressEvent& e) { return std::find(seen.begin(), seen.end(), e); };
  EXPECT_LT(at(E("Installing CLI", 58, "Using python -m pip --user")),
            at(E("Installing CLI", 58, kManagedLine)));
  EXPECT_NE(at(E("Installing CLI", 58, kManagedLine)), seen.end());
  // The refused attempt stays at the front of the output, although the install succeeded by
  // another route.
  EXPECT_TRUE(result.stdout_text.starts_with("error: externally-managed-environment\n"))
      << result.stdout_text;
  EXPECT_EQ(fs::read_symlink(link()), venv() / "bin/cvn");
  for (const auto& call : calls("python3.12"))
    EXPECT_EQ(call.find("--break-system-packages"), std::string::npos) << call;
}

TEST_F(PrivateVenvInstall, NeverReplacesACvnThatIsNotItsLink) {
  python({.venv = copy_template(), .code = marker_probe_});
  // Two things that can already stand at the link's place. The advice depends on whether the
  // existing `cvn` answers: one that works is to be used, one that does not may be removed or
  // renamed.
  struct Case {
    const char* label;
    std::function<void()> make;
    std::string hint;  // a working cvn is never to be removed
  } cases[] = {
      {"another working cvn", [&] { testing::write_script(link(), "echo cvn 0.1.0"); },
       "Use that cvn, or install pipx (install pipx with your system's package manager) so that "
       "the install need not link " +
           link().string() + "."},
      {"a link elsewhere", [&] { fs::create_symlink(machine_.root() / "other/cvn", link()); },
       "Remove or rename " + link().string() + " (a cvn that does not run), then try again."},
  };
  for (const auto& c : cases) {
    // Clears what the previous case left. It removes a link and not its target, and does nothing
    // when the path is free, as in the first round.
    fs::remove(link());
    c.make();
    // `symlink_status` looks at the entry itself. The second case's link leads to a file that does
    // not exist, and a plain `status` would report it as not found.
    const auto before = fs::symlink_status(link()).type();
    CommandResult result = run();
    EXPECT_FALSE(result.ok) << c.label;
    EXPECT_EQ(result.hint, c.hint) << c.label;
    EXPECT_EQ(events().back(), E("Failed", 0, *result.hint, true)) << c.label;
    EXPECT_EQ(fs::symlink_status(link()).type(), before) << c.label;
    // The refusal must not leave an environment behind that no link leads to.
    EXPECT_FALSE(fs::exists(venv())) << c.label;
  }
}

TEST(PrivateVenvPlace, FollowsTheDataFolderOfThePlatform) {
  struct Case {
    // An empty optional means that the variable is unset. In the Linux cases a relative data
    // folder is ignored in favour of the one under HOME, and an absolute one is enough without any
    // HOME.
    std::optional<std::string> home, data_home;
    std::optional<std::string> expected;
  } cases[] = {
#if defined(__APPLE__)
    {"/Users/u", "/x", "/Users/u/Library/Application Support/Corvane/cli-venv"},
    {std::nullopt, std::nullopt, std::nullopt},
#else
    {"/home/u", std::nullopt, "/home/u/.local/share/corvane/cli-venv"},
    {"/home/u", "/data", "/data/corvane/cli-venv"},
    {"/home/u", "relative", "/home/u/.local/share/corvane/cli-venv"},
    {std::nullopt, "/data", "/data/corvane/cli-venv"},
    {std::nullopt, std::nullopt, std::nullopt},
#endif
  };
  for (const auto& c : cases) {
    // Starts from the test process's real environment, so each variable that matters is set or
    // removed explicitly. USERPROFILE goes as well, so that it cannot stand in for a missing HOME.
    EnvBlock env = EnvBlock::current();
    env.unset("USERPROFILE");
    c.home ? env.set("HOME", *c.home) : env.unset("HOME");
    c.data_home ? env.set("XDG_DATA_HOME", *c.data_home) : env.unset("XDG_DATA_HOME");
    auto place = private_venv_dir(env);
    EXPECT_EQ(place ? std::optional<std::string>(place->string()) : std::nullopt, c.expected)
        << c.home.value_or("-") << " " << c.data_home.value_or("-");
  }
}

}  // namespace
}  // namespace corvane
