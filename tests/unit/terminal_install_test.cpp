// corvane-setup --install [PATH], --repair and --uninstall on fake machines, run as a process of
// their own: piped (one plain line per change) and on a real terminal (one status line redrawn
// in place), the exit status, the last lines, and a Ctrl-C that cancels.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/text.h"
#include "tar_fixture.h"
#include "test_support.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

const char* kWorkingCurl =
    R"(out=; prev=; for a in "$@"; do [ "$prev" = -o ] && out="$a"; prev="$a"; done
cp "$HOME/source.tar.gz" "$out")";
// pipx as far as the install and the removal see it: its venv of the CLI and its link.
const char* kFakePipx = R"(venv="$HOME/.local/pipx/venvs/corvane-cli"
case "$1" in
  install) mkdir -p "$venv/bin"
           printf '#!/bin/sh\necho cvn 1.0.0\n' > "$venv/bin/cvn"; chmod +x "$venv/bin/cvn"
           ln -sf "$venv/bin/cvn" "$HOME/.local/bin/cvn"
           echo 'installed package corvane-cli 1.0.0' ;;
  uninstall) rm -rf "$venv" "$HOME/.local/bin/cvn" ;;
esac)";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos)
      end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

class TerminalAction : public ::testing::Test {
 protected:
  TerminalAction() : tmp_(machine_.root() / "tmp") {
    fs::create_directories(tmp_);
    machine_.env().set("TMPDIR", tmp_.string());
    machine_.env().unset("XDG_DATA_HOME");
    testing::write_source_archive(machine_.home() / "source.tar.gz");
    machine_.tool("curl", kWorkingCurl);
    machine_.tool("git", "exit 1");
    machine_.tool("python3.12", R"(case "$1" in --version) echo 'Python 3.12.1' ;; -c) exit 0 ;;
  *) exit 1 ;; esac)");
    machine_.tool("pipx", kFakePipx);
  }

  // The action as a command: piped, or on a terminal that `script` gives it.
  Command command(const std::string& action, const std::optional<std::string>& source,
                  bool on_terminal) const {
    std::vector<std::string> args = {machine_.root().string(), config_.settings.cli_repo, action};
    if (source)
      args.push_back(*source);
    if (!on_terminal)
      return Command{CORVANE_TERMINAL_ACTION, args};
    std::string line = shell_quoted(CORVANE_TERMINAL_ACTION);
    for (const auto& arg : args)
      line += " " + shell_quoted(arg);
#if defined(__APPLE__)
    // BSD script takes the command after the file; the child's status is its own.
    Command under_script{"/usr/bin/script", { "-q", "/dev/null", "/bin/sh", "-c", line }};
#else
    Command under_script{"/usr/bin/script", {"-qec", line, "/dev/null"}};
#endif
    under_script.env.set("SHELL", "/bin/sh");
    return under_script;
  }

  static std::string shell_quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
      quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
  }

  RunOutcome run_action(const std::string& action, const std::optional<std::string>& source = {},
                        bool on_terminal = false) {
    RunOptions options;
    options.time_limit = std::chrono::seconds(60);
    return corvane::run(command(action, source, on_terminal), options);
  }

  std::string other_wheel() const {
    const fs::path wheel = machine_.root() / "some_other_tool-1.0.0-py3-none-any.whl";
    testing::write_file(wheel, "PK\x03\x04");
    return wheel.string();
  }
  std::string cli_wheel() const {
    const fs::path wheel = machine_.root() / "corvane_cli-1.0.0-py3-none-any.whl";
    testing::write_file(wheel, "PK\x03\x04");
    return wheel.string();
  }

  testing::FakeMachine machine_;
  HostConfig config_ = machine_.config();
  fs::path tmp_;
};

void expect_transcript_line(const std::string& line) {
  ASSERT_TRUE(line.starts_with("Transcript: ")) << line;
  EXPECT_TRUE(fs::is_regular_file(line.substr(std::string("Transcript: ").size()))) << line;
}

TEST_F(TerminalAction, PipedInstallPrintsOnePlainLinePerChangeAndTheTranscriptLast) {
  RunOutcome run = run_action("install");
  ASSERT_EQ(run.state, RunOutcome::State::Exited) << run.error;
  EXPECT_EQ(run.status.value, 0) << run.out;
  const std::vector<std::string> lines = lines_of(run.out);
  ASSERT_GE(lines.size(), 3u) << run.out;
  EXPECT_EQ(lines.front(), "Preparing 3%: Checking Python 3.11+…");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Installed 100%: cvn 1.0.0"), lines.end())
      << run.out;
  EXPECT_FALSE(contains(run.out, "\r")) << "no redraw into a pipe";
  expect_transcript_line(lines.back());
}

TEST_F(TerminalAction, OnATerminalOneStatusLineIsRedrawnInPlace) {
  RunOutcome run = run_action("install", cli_wheel(), true);
  ASSERT_EQ(run.state, RunOutcome::State::Exited) << run.error;
  EXPECT_EQ(run.status.value, 0) << run.out;
  EXPECT_TRUE(contains(run.out, "\r\033[KInstalled 100% [####################] cvn 1.0.0"))
      << run.out;
  // Each redraw replaces the line before it: no line feed until the install has ended.
  const size_t first_draw = run.out.find("\r\033[K");
  const size_t last_draw = run.out.rfind("\r\033[K");
  EXPECT_EQ(run.out.substr(first_draw, last_draw - first_draw).find('\n'), std::string::npos)
      << run.out;
  const std::vector<std::string> lines = lines_of(trim(run.out));
  expect_transcript_line(trim(lines.back()));
}

TEST_F(TerminalAction, AFailedInstallEndsWithItsTextItsHintAndTheTranscript) {
  const std::string wheel = other_wheel();
  RunOutcome run = run_action("install", wheel);
  ASSERT_EQ(run.state, RunOutcome::State::Exited) << run.error;
  EXPECT_EQ(run.status.value, 1) << run.out;
  const std::vector<std::string> lines = lines_of(run.out);
  ASSERT_GE(lines.size(), 3u) << run.out;
  EXPECT_EQ(lines[lines.size() - 3],
            wheel + " is not the Corvane CLI: it holds some_other_tool 1.0.0.");
  EXPECT_EQ(lines[lines.size() - 2],
            "Choose the Corvane CLI's own source archive, wheel or folder; nothing was installed "
            "or changed.");
  expect_transcript_line(lines.back());
}

TEST_F(TerminalAction, RepairInstallsInPlaceAndUninstallRemovesWhatItMade) {
  RunOutcome repaired = run_action("repair");
  ASSERT_EQ(repaired.state, RunOutcome::State::Exited) << repaired.error;
  EXPECT_EQ(repaired.status.value, 0) << repaired.out;
  ASSERT_TRUE(fs::is_symlink(machine_.user_bin() / "cvn"));

  RunOutcome removed = run_action("uninstall");
  ASSERT_EQ(removed.state, RunOutcome::State::Exited) << removed.error;
  EXPECT_EQ(removed.status.value, 0) << removed.out;
  EXPECT_EQ(lines_of(removed.out),
            (std::vector<std::string>{"Removed pipx's corvane-cli",
                                      "Open a new terminal so that it forgets cvn."}));
  EXPECT_FALSE(fs::exists(fs::symlink_status(machine_.user_bin() / "cvn")));

  RunOutcome nothing = run_action("uninstall");
  ASSERT_EQ(nothing.state, RunOutcome::State::Exited) << nothing.error;
  EXPECT_EQ(nothing.status.value, 1) << nothing.out;
  EXPECT_EQ(lines_of(nothing.out).front(),
            "Nothing to remove: this cvn was not installed by Corvane Setup.");
}

// Ctrl-C cancels as the Cancel button does: the tool ends, the status is 130 and the answer's
// text comes last.
TEST_F(TerminalAction, CtrlCCancelsTheInstallAndEndsItsTool) {
  const fs::path started = machine_.home() / "pipx-pid";
  machine_.tool("pipx", "echo $$ > '" + started.string() + "'; exec sleep 30");
  SpawnResult spawned =
      spawn(command("install", std::nullopt, false), SpawnOptions{.err = OutputMode::Inherit});
  ASSERT_TRUE(spawned.child) << spawned.error;
  Child& child = *spawned.child;
  for (int i = 0; i < 1000 && !testing::read_file(started).ends_with('\n'); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::string pid_text = trim(testing::read_file(started));
  ASSERT_FALSE(pid_text.empty()) << "pipx never started";
  ASSERT_EQ(kill(child.pid(), SIGINT), 0);

  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(child.stdout_pipe().get(), buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR)
      continue;
    ASSERT_GT(n, 0);
    out.append(buffer, static_cast<size_t>(n));
  }
  std::optional<ExitStatus> status = child.wait();
  ASSERT_TRUE(status) << os_error_text(child.wait_error());
  EXPECT_FALSE(status->signaled);
  EXPECT_EQ(status->value, 130) << out;
  const std::vector<std::string> lines = lines_of(out);
  ASSERT_GE(lines.size(), 2u) << out;
  EXPECT_EQ(lines[lines.size() - 2], "Install cancelled.");
  expect_transcript_line(lines.back());
  // The tool is gone with its group (a zombie of nobody's counts as gone).
  std::ifstream stat("/proc/" + pid_text + "/stat");
  std::string line;
  if (std::getline(stat, line)) {
    EXPECT_NE(line.find(") Z"), std::string::npos) << line;
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(machine_.user_bin() / "cvn")));
}

}  // namespace
}  // namespace corvane
