// install_cli through the headless runner: events on stderr while the tools run, answer on stdout.
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "core/records.h"
#include "recording_sink.h"
#include "support/process.h"
#include "tar_fixture.h"
#include "test_support.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::ProgressEvent;

// Reads one line at a time from a pipe; nothing at end of stream.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  // Serves lines from the buffer before it reads again, since one read may bring several lines or
  // a piece of one. With "a\nb" buffered, the call returns "a" and leaves "b" for the next.
  std::optional<std::string> next() {
    for (;;) {
      if (size_t feed = buffer_.find('\n'); feed != std::string::npos) {
        std::string line = buffer_.substr(0, feed);
        buffer_.erase(0, feed + 1);
        return line;
      }
      char chunk[4096];
      ssize_t n = read(fd_, chunk, sizeof chunk);
      // A signal that interrupts the read is not the end of the stream, so the read is tried
      // again.
      if (n < 0 && errno == EINTR)
        continue;
      // A read error ends the stream just as a closed pipe does. Text left without a newline still
      // counts as a last line.
      if (n <= 0) {
        if (buffer_.empty())
          return std::nullopt;
        // The exchange empties the buffer, so the following call reports the end instead of the
        // same line again.
        return std::exchange(buffer_, {});
      }
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  // Borrowed, not closed here: the pipe has to stay open for as long as the reader is used.
  int fd_;
  std::string buffer_;
};

ProgressEvent event_of(const std::string& line) {
  Json j = Json::parse(line);
  EXPECT_EQ(j.at("event"), "install-progress") << line;
  const Json& p = j.at("payload");
  return ProgressEvent{p.at("stage"), p.at("percent"), p.at("line"), p.at("done")};
}

TEST(InstallDispatch, PrintsEachEventWhileTheToolsRunAndTheAnswerLast) {
  testing::FakeMachine machine;
  fs::path tmp = machine.root() / "tmp";
  fs::create_directories(tmp);
  // The fake python's -u branch copies the archive below $TMPDIR, so the child must get this same
  // folder in its environment.
  machine.env().set("TMPDIR", tmp.string());
  machine.tool("python3.12", R"(case "$1" in
  --version) echo 'Python 3.12.1' ;;
  -c) exit 0 ;;
  -u) cp "$HOME/source.tar.gz" "$TMPDIR/corvane-cli-install/cli-main.tar.gz" ;;
  *) exit 1 ;;
esac)");
  // Has to be there before the child starts: the -u branch copies this file in place of a
  // download.
  testing::write_source_archive(machine.home() / "source.tar.gz");
  // pipx holds on after its first line until the test has seen that line's event.
  machine.tool("pipx", R"(echo 'installing corvane-cli from spec'
i=0
while [ ! -e "$HOME/go" ]; do
  i=$((i+1)); [ $i -gt 1200 ] && { echo 'no go signal'; exit 1; }
  sleep 0.05
done
printf '#!/bin/sh\necho cvn 1.0.0\n' > "$HOME/.local/bin/cvn"; chmod +x "$HOME/.local/bin/cvn"
echo 'installed package corvane-cli 1.0.0')");

  Command dispatch{CORVANE_DISPATCH_BIN, {"install_cli"}};
  for (const auto& entry : machine.dispatch_env()) {
    // Splits at the first '=', so a value may hold more of them: "A=b=c" gives "A" and "b=c".
    size_t eq = entry.find('=');
    dispatch.env.set(entry.substr(0, eq), entry.substr(eq + 1));
  }
  SpawnResult started = spawn(dispatch);
  ASSERT_TRUE(started.child) << started.error;
  Child& child = *started.child;

  LineReader err(child.stderr_pipe().get());
  // The transcript's path comes first, as a plain line.
  std::optional<std::string> first = err.next();
  ASSERT_TRUE(first);
  const std::string prefix = "transcript: " + (machine.home() / ".cache/corvane/install-").string();
  EXPECT_TRUE(first->starts_with(prefix) && first->ends_with(".log")) << *first;
  std::vector<ProgressEvent> events;
  bool released = false;
  // Runs until stderr closes. The answer is one short line, which fits in the stdout pipe while it
  // waits there unread.
  while (auto line = err.next()) {
    events.push_back(event_of(*line));
    // Events held back to the end would set the flag too, but too late: pipx gives up after 1200
    // naps of 0.05 s, about a minute, and exits 1, so the event list below would not match.
    if (events.back().line == "installing corvane-cli from spec") {
      // Seen while pipx is still waiting: the runner forwards events as they happen.
      testing::write_file(machine.home() / "go", "");
      released = true;
    }
  }
  EXPECT_TRUE(released);
  LineReader out(child.stdout_pipe().get());
  std::optional<std::string> answer = out.next();
  // A second line on stdout would fail here: the answer must be its sole output.
  EXPECT_EQ(out.next(), std::nullopt);
  std::optional<ExitStatus> status = child.wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success());

  ASSERT_GE(events.size(), 2u);
  // The port in the address differs from run to run, so the line is checked by its two ends and
  // then put into the expected list as it came.
  const std::string get = events[1].line;
  EXPECT_TRUE(get.starts_with("GET http://127.0.0.1:") &&
              get.ends_with("/corvane/corvane-cli/archive/refs/heads/main.tar.gz"))
      << get;
  EXPECT_EQ(events, (std::vector<ProgressEvent>{
                        {"Preparing", 3, "Checking Python 3.11+…", false},
                        {"Downloading CLI", 8, get, false},
                        {"Extracting", 48, "Unpacking CLI source…", false},
                        {"Installing CLI", 55, "Installing from local source (no git)…", false},
                        {"Installing CLI", 55, "Trying pipx…", false},
                        {"Installing CLI", 72, "installing corvane-cli from spec", false},
                        {"Installing CLI", 90, "installed package corvane-cli 1.0.0", false},
                        {"Verifying", 95, "Checking `cvn --version`…", false},
                        {"Installed", 100, "cvn 1.0.0", true},
                    }));
  EXPECT_EQ(answer,
            R"({"ok":true,"stdout":"installing corvane-cli from spec\ninstalled package )"
            R"(corvane-cli 1.0.0\ncvn 1.0.0","stderr":"","hint":null,"outcome":"installed",)"
            R"("cause":null})");
  // Read after the wait for the child, when the transcript is complete. The path is what follows
  // "transcript: " on the first stderr line.
  const std::string transcript =
      testing::read_file(first->substr(std::string("transcript: ").size()));
  EXPECT_NE(transcript.find("  | installed package corvane-cli 1.0.0\n"), std::string::npos)
      << transcript;
  EXPECT_TRUE(transcript.ends_with("Result: ok\n  stderr: (empty)\n  hint: (none)\n"))
      << transcript;
}

}  // namespace
}  // namespace corvane
