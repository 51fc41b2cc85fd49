// A child that prints without end fills neither the host's memory nor the answer: a captured
// run keeps its cap of each stream, a streamed install run its cap of kept output and the
// transcript the head and the tail of each run, and each says how much it left out.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "commands/cli_runner.h"
#include "installer/transcript.h"
#include "run_helpers.h"
#include "test_support.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::FakeMachine;

constexpr size_t kPrinted = 100'000'000;
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_TEST_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define CORVANE_TEST_UNDER_ASAN 1
#endif

// Far below what keeping the output would take (2.5 GB without the caps), far above what this
// test needs without it. AddressSanitizer keeps freed memory in a 256 MB quarantine and adds its
// shadow, so its builds get room for that.
#ifdef CORVANE_TEST_UNDER_ASAN
constexpr long kPeakBoundKiB = 768 * 1024;
#else
constexpr long kPeakBoundKiB = 96 * 1024;
#endif

// The peak resident size since the last reset_peak(), in KiB. getrusage's ru_maxrss is the
// same figure for the whole process, which earlier tests in one binary may have raised; the
// kernel's high-water mark can be reset.
long peak_resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:"))
      return std::stol(line.substr(6));
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

std::string not_shown(size_t bytes) {
  return "\u2026 " + std::to_string(bytes) + " more bytes not shown";
}

class CountingSink : public EventSink {
 public:
  void emit(const std::string&, const OrderedJson&) override { ++count_; }
  long count() const { return count_.load(); }

 private:
  std::atomic<long> count_{0};
};

TEST(OutputCaps, ACvnThatPrints100MegabytesIsAnsweredWithItsCapAndTheCount) {
  reset_peak();
  FakeMachine machine;
  // One line without end on stdout, and as much on stderr in short lines.
  machine.tool("cvn", "head -c " + std::to_string(kPrinted) +
                          " /dev/zero | tr '\\0' x\n"
                          "seq -f '%049.0f' 1 2000000 >&2\nexit 1\n");
  const CommandResult r = run_cvn(machine.config(), {"gather"});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.stdout_text,
            std::string(kCommandOutputCap, 'x') + "\n" + not_shown(kPrinted - kCommandOutputCap));
  EXPECT_TRUE(r.stderr_text.ends_with("\n" + not_shown(kPrinted - kCommandOutputCap)))
      << r.stderr_text.substr(r.stderr_text.size() - std::min<size_t>(200, r.stderr_text.size()));
  EXPECT_LT(r.stderr_text.size(), kCommandOutputCap + 100);
  EXPECT_LT(peak_resident_kib(), kPeakBoundKiB);
}

TEST(OutputCaps, AnInstallerToolThatPrints100MegabytesKeepsEventsACappedAnswerAndTranscript) {
  reset_peak();
  FakeMachine machine;
  testing::TempDir logs;
  auto transcript = InstallTranscript::create(logs.path(), std::nullopt);
  ASSERT_TRUE(transcript) << "no transcript";
  (*transcript)->python_chosen(std::nullopt, std::nullopt, "test");
  // A million numbered lines of 100 bytes.
  constexpr size_t kLine = 100, kLines = kPrinted / kLine;
  machine.tool("pipx", "seq -f '%099.0f' 1 " + std::to_string(kLines) + "\n");
  auto numbered = [](size_t n) {
    const std::string digits = std::to_string(n);
    return std::string(kLine - 1 - digits.size(), '0') + digits;
  };
  CountingSink sink;
  const StreamedRun run = testing::streamed_run(Command{"pipx", {"install"}}, "Installing CLI", 55,
                                                sink, ToolEnv(machine.layout()), transcript->get());
  EXPECT_TRUE(run.result.ok) << run.result.stderr_text;
  // Every line is still an event (the page's batching thins them).
  EXPECT_EQ(sink.count(), static_cast<long>(kLines));
  const size_t kept_lines = kCommandOutputCap / kLine;
  EXPECT_EQ(run.result.stdout_text.size(),
            kept_lines * kLine - 1 + 1 + not_shown((kLines - kept_lines) * kLine).size());
  EXPECT_TRUE(run.result.stdout_text.ends_with("\n" + not_shown((kLines - kept_lines) * kLine)));

  const std::string text = testing::read_file((*transcript)->path());
  // Each kept line carries a four-byte "  | " in front.
  EXPECT_LT(text.size(), (kTranscriptRunHead + kTranscriptRunTail) * 105 / 100 + 64 * 1024);
  const size_t marker = text.find("  | \u2026 ");
  ASSERT_NE(marker, std::string::npos);
  EXPECT_NE(text.find(" more bytes not shown\n", marker), std::string::npos);
  // The head came first, the tail ends with the tool's last line, then the end of the run.
  EXPECT_LT(text.find("  | " + numbered(1) + "\n"), marker);
  const size_t last = text.find("  | " + numbered(kLines) + "\n");
  ASSERT_NE(last, std::string::npos);
  EXPECT_GT(last, marker);
  EXPECT_NE(text.find("  ended: exit status: 0", last), std::string::npos);
  EXPECT_LT(peak_resident_kib(), kPeakBoundKiB);
}

TEST(OutputCaps, AProbeKeeps64KilobytesOfAVersionThatRunsToAMegabyte) {
  FakeMachine machine;
  const fs::path tool = machine.tool("chatty", "head -c 1048576 /dev/zero | tr '\\0' 1");
  const CommandResult r = testing::probe(tool.string(), {"--version"}, ToolEnv(machine.layout()));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.stdout_text,
            std::string(kProbeOutputCap, '1') + "\n" + not_shown(1048576 - kProbeOutputCap));
}

}  // namespace
}  // namespace corvane
