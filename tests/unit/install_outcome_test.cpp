// How an install ended, as its answer says it in `outcome` and `cause`: fake machines whose
// tools succeed, fail or are cancelled at one step each.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "installer/install_command.h"
#include "recording_sink.h"
#include "support/process.h"
#include "tar_fixture.h"
#include "test_support.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Writes an answering `cvn` next to the other fake tools, as an installer would.
const char* kMakeCvn =
    R"(printf '#!/bin/sh\necho cvn 1.0.0\n' > "$HOME/.local/bin/cvn"; chmod +x "$HOME/.local/bin/cvn")";
const char* kWorkingCurl =
    R"(out=; prev=; for a in "$@"; do [ "$prev" = -o ] && out="$a"; prev="$a"; done
cp "$HOME/source.tar.gz" "$out")";

// What the install is given: nothing (the download), or a source of the user's.
enum class Given {
  kDownload,
  kOtherWheel,
  kBrokenFolder,
  kEmptyFolder,
  kCliFolder,
  kBrokenArchive
};

struct OutcomeCase {
  const char* name;
  std::string curl = kWorkingCurl;
  std::string pipx = kMakeCvn;
  std::string pip = "exit 1";  // `python -m pip ...`
  Given given = Given::kDownload;
  bool python = true;
  bool offline = false;         // the package index does not answer
  bool cancel_in_pipx = false;  // the user cancels while pipx runs
  const char* outcome;
  OrderedJson cause;
};

void PrintTo(const OutcomeCase& c, std::ostream* os) {
  *os << c.name;
}

// The index check's own line when the index does not answer.
const char* kIndexUnreachable =
    "case \"$2\" in *urlopen*) echo 'network failure (resolve): gaierror: [Errno -3] Temporary "
    "failure'; exit 3 ;; esac; exit 0";

const char* kBuildFailure =
    "echo '  \u00d7 Getting requirements to build wheel did not run successfully.'; "
    "echo '      tomllib.TOMLDecodeError: Expected = after a key'; exit 1";

const OutcomeCase kOutcomes[] = {
    {.name = "Installed", .outcome = "installed", .cause = nullptr},
    {.name = "CancelledWhilePipxRuns",
     .pipx = R"(echo started > "$HOME/started"; sleep 30)",
     .cancel_in_pipx = true,
     .outcome = "cancelled",
     .cause = "cancelled"},
    {.name = "NoPython", .python = false, .outcome = "failed", .cause = "no-python"},
    {.name = "Offline",
     .curl = "echo 'curl: (6) Could not resolve host: github.com' >&2; exit 6",
     .outcome = "failed",
     .cause = "offline"},
    {.name = "UntrustedCertificate",
     .curl = "exit 60",
     .outcome = "failed",
     .cause = "tls-untrusted"},
    // The download's 404 is the first failure, not git's after it.
    {.name = "Http404ThenGitFails",
     .curl = "echo 'corvane-curl-report: 404 000 http://127.0.0.1/x'; exit 22",
     .pipx = "echo 'fatal: could not read from remote repository' >&2; exit 1",
     .outcome = "failed",
     .cause = "http-404"},
    {.name = "AnotherProjectsWheel",
     .given = Given::kOtherWheel,
     .outcome = "failed",
     .cause = "source-not-cli"},
    {.name = "AFolderWithNoProject",
     .given = Given::kEmptyFolder,
     .outcome = "failed",
     .cause = "no-project"},
    {.name = "ABrokenArchive",
     .given = Given::kBrokenArchive,
     .outcome = "failed",
     .cause = "unpack-failed"},
    // Offline a source needs a build backend among the local wheels; there is none.
    {.name = "OfflineWithNothingToBuildWith",
     .given = Given::kCliFolder,
     .offline = true,
     .outcome = "failed",
     .cause = "no-build-backend"},
    {.name = "BuildFailed",
     .pipx = kBuildFailure,
     .given = Given::kBrokenFolder,
     .outcome = "failed",
     .cause = "build-failed"},
    // pipx failed first; pip after it failed as plainly.
    {.name = "PipxAndPipFail",
     .pipx = "echo 'error: something broke'; exit 1",
     .outcome = "failed",
     .cause = "pipx-failed"},
    {.name = "PipxFailsPipInstalls",
     .pipx = "echo 'error: something broke'; exit 1",
     .pip = kMakeCvn,
     .outcome = "installed",
     .cause = nullptr},
};

class InstallOutcome : public ::testing::TestWithParam<OutcomeCase> {
 protected:
  InstallOutcome() : config_(machine_.config()), tmp_(machine_.root() / "tmp") {
    fs::create_directories(tmp_);
    machine_.env().set("TMPDIR", tmp_.string());
    testing::write_source_archive(machine_.home() / "source.tar.gz");
  }

  // The source the case hands over, if any.
  std::optional<std::string> source(Given given) const {
    const fs::path d = machine_.root() / "given";
    switch (given) {
      case Given::kDownload:
        return std::nullopt;
      case Given::kOtherWheel:
        testing::write_file(d / "some_other_tool-1.0.0-py3-none-any.whl", "PK\x03\x04");
        return (d / "some_other_tool-1.0.0-py3-none-any.whl").string();
      case Given::kBrokenFolder:
        testing::write_file(d / "broken/pyproject.toml", "[project]\nname corvane-cli\n");
        testing::write_file(d / "broken/src/cvn_cli/__init__.py", "");
        return (d / "broken").string();
      case Given::kEmptyFolder:
        fs::create_directories(d / "empty");
        return (d / "empty").string();
      case Given::kCliFolder:
        testing::write_file(d / "cli/pyproject.toml", "[project]\nname = \"corvane-cli\"\n");
        return (d / "cli").string();
      case Given::kBrokenArchive:
        testing::write_file(d / "corvane-cli.tar.gz", "\x1f\x8b not really gzip");
        return (d / "corvane-cli.tar.gz").string();
    }
    return std::nullopt;
  }

  testing::FakeMachine machine_;
  HostConfig config_;
  fs::path tmp_;
  testing::RecordingSink sink_;
};

TEST_P(InstallOutcome, TheAnswerSaysHowItEndedAndWhy) {
  const OutcomeCase& c = GetParam();
  if (c.python) {
    machine_.tool("python3.12",
                  "case \"$1\" in\n"
                  "  --version) echo 'Python 3.12.1' ;;\n"
                  "  -c) " +
                      std::string(c.offline ? kIndexUnreachable : "exit 0") +
                      " ;;\n"
                      "  -m) case \"$2\" in pip) " +
                      c.pip +
                      " ;; *) exit 1 ;; esac ;;\n"
                      "  *) exit 1 ;;\n"
                      "esac");
  }
  machine_.tool("curl", c.curl);
  machine_.tool("git", "exit 1");
  machine_.tool("pipx", c.pipx);

  StopSignal cancel;
  std::thread canceller;
  if (c.cancel_in_pipx) {
    const fs::path started = machine_.home() / "started";
    canceller = std::thread([&cancel, started] {
      for (int i = 0; i < 1000 && !fs::exists(started); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      cancel.raise();
    });
  }
  const InstallResult answer = install_cli(config_, sink_, source(c.given), &cancel);
  if (canceller.joinable())
    canceller.join();

  const OrderedJson json = answer.to_json();
  EXPECT_EQ(json["outcome"], c.outcome) << json.dump();
  EXPECT_EQ(json["cause"], c.cause) << json.dump();
  EXPECT_EQ(json["ok"], std::string(c.outcome) == "installed") << json.dump();
  // The answer keeps the record's keys in their order, the outcome's after them.
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items())
    keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"ok", "stdout", "stderr", "hint", "outcome", "cause"}));
}

INSTANTIATE_TEST_SUITE_P(FakeMachines, InstallOutcome, ::testing::ValuesIn(kOutcomes),
                         [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace corvane
