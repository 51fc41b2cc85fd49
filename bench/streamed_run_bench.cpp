// Lines per second through a streamed run (the run engine with its line callback, the progress
// rule, one event per line to a counting sink) against a plain read of the same child's output
// from a pipe, measured in the same run.
//
// The child prints 200,000 pip-like lines. Prints both rates and their ratio (goal: >= 0.6).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <vector>

#include "environment/tool_env.h"
#include "installer/streamed_run.h"
#include "run_helpers.h"
#include "support/process.h"
#include "test_support.h"

namespace {

using namespace corvane;

constexpr int kLines = 200000;

class CountingSink : public EventSink {
 public:
  void emit(const std::string&, const OrderedJson&) override { count_.fetch_add(1); }
  long count() const { return count_.load(); }

 private:
  std::atomic<long> count_{0};
};

// A fixed file of pip-like output, so both sides read identical bytes from `cat`.
const std::string& output_file() {
  static testing::TempDir dir;
  static const std::string path = [] {
    std::string text;
    for (int i = 0; i < kLines; ++i) {
      switch (i % 4) {
        case 0:
          text += "Collecting package-" + std::to_string(i) + " (from corvane-cli==0.5.0)\n";
          break;
        case 1:
          text +=
              "  Downloading package_" + std::to_string(i) + "-1.0.0-py3-none-any.whl (97 kB)\n";
          break;
        case 2:
          text += "Requirement already satisfied: dep-" + std::to_string(i) +
                  " in ./.local/lib/python3.12/site-packages\n";
          break;
        default:
          text += "Installing collected packages: package-" + std::to_string(i) + "\n";
      }
    }
    std::string file = (dir.path() / "pip-output.txt").string();
    testing::write_file(file, text);
    return file;
  }();
  return path;
}

// No git probes before each child: the figures are about the output path.
MachineLayout quiet_layout() {
  MachineLayout layout;
  layout.git_candidates.clear();
  return layout;
}

// The floor: the same child, its output read from the pipe in 8 KiB chunks and only counted.
void BM_PlainPipeRead(benchmark::State& state) {
  const ToolEnv env(quiet_layout());
  for (auto _ : state) {
    SpawnResult started = spawn(env.command("cat", {output_file()}));
    if (!started.child) {
      state.SkipWithError("cat did not start");
      break;
    }
    started.child->stderr_pipe().reset();
    long lines = 0;
    char buffer[8192];
    for (;;) {
      ssize_t n = read(started.child->stdout_pipe().get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        break;
      lines += std::count(buffer, buffer + n, '\n');
    }
    started.child->wait();
    if (lines != kLines)
      state.SkipWithError("lines lost");
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_StreamedRun(benchmark::State& state) {
  const ToolEnv env(quiet_layout());
  for (auto _ : state) {
    CountingSink sink;
    CommandResult run =
        testing::streamed(Command{"cat", {output_file()}}, "Installing CLI", 60, sink, env);
    if (!run.ok || sink.count() != kLines)
      state.SkipWithError("streamed run lost lines");
    benchmark::DoNotOptimize(run.stdout_text.data());
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}

// Wall time is what the page waits for; the CPU column counts every thread of this process.
// A run lasts tens of milliseconds, so one is at the mercy of the machine: the ratio compares
// medians of several repetitions.
constexpr int kRepetitions = 9;
BENCHMARK(BM_PlainPipeRead)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(kRepetitions)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_StreamedRun)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(kRepetitions)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// Keeps the console output and the seconds per iteration of each repetition.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Iteration)
        seconds_[run.run_name.function_name].push_back(run.real_accumulated_time / run.iterations);
    }
  }
  // The median repetition's seconds per iteration of `function`; 0 when it did not run.
  double median_seconds(const std::string& function) {
    std::vector<double>& values = seconds_[function];
    if (values.empty())
      return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
  }

 private:
  std::map<std::string, std::vector<double>> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  output_file();  // written before any timing starts
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double plain = reporter.median_seconds("BM_PlainPipeRead");
  double streamed = reporter.median_seconds("BM_StreamedRun");
  if (plain > 0 && streamed > 0) {
    std::printf("plain pipe read:  %.0f lines/s\n", kLines / plain);
    std::printf("streamed run:     %.0f lines/s\n", kLines / streamed);
    std::printf("streamed: ratio %.3f (goal >= 0.6)\n", plain / streamed);
  }
  benchmark::Shutdown();
  return 0;
}
