// What one prerequisite check costs on a machine whose tools answer at once, next to the bare
// cost of starting the same number of child processes; and on a machine with slow tools (two
// interpreter shims that take 300 ms to fail, a download that takes 500 ms), next to the
// longest single child of that check, and next to the same check keeping no records of what
// it looked at (the records must cost no child process and next to no time).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "environment/prerequisites.h"
#include "support/process.h"
#include "test_support.h"

namespace {

using corvane::testing::FakeMachine;
namespace fs = std::filesystem;

// A fake machine is the host's HOME and PATH; with two in one process, the one measured must be
// made current first.
void make_current(FakeMachine& machine) {
  machine.env().set("HOME", machine.home().string());
  machine.env().set("PATH", machine.host_bin().string());
}

// Every fake tool records its start in one file, so the count covers lookups and git probes.
class CountingMachine {
 public:
  CountingMachine() {
    const std::string record = "echo x >> '" + log().string() + "'\n";
    machine_.tool("which", record +
                               "IFS=:\n"
                               "for d in $PATH; do\n"
                               "  if [ -f \"$d/$1\" ] && [ -x \"$d/$1\" ]; then\n"
                               "    echo \"$d/$1\"; exit 0\n"
                               "  fi\n"
                               "done\n"
                               "exit 1");
    fs::path exec_dir = machine_.root() / "git-core";
    corvane::testing::write_file(exec_dir / "git-remote-https", "");
    corvane::testing::write_script(machine_.root() / "usr/bin/git",
                                   record + "echo '" + exec_dir.string() + "'");
    machine_.tool("python3.12", record + "[ \"$1\" = --version ] && echo 'Python 3.12.4'; exit 0");
    machine_.tool("pipx", record);
    machine_.tool("cvn", record + "echo 'cvn 0.4.2'");
    machine_.tool("curl", record + "echo '__version__ = \"0.5.0\"'");
  }

  corvane::HostConfig config() const { return machine_.config(); }
  void make_current() { ::make_current(machine_); }

  // Child processes started by one prerequisite check: the fewest of a few checks, since the
  // walk may start a lookup of a later candidate while an earlier one answers.
  int children_per_check(bool keep_records = true) {
    int fewest = 0;
    for (int run = 0; run < 5; ++run) {
      fs::remove(log());
      corvane::prerequisite_answer(corvane::run_prerequisite_check(config(), keep_records));
      std::string text = corvane::testing::read_file(log());
      int lines = 0;
      for (char c : text)
        lines += c == '\n';
      fewest = run == 0 ? lines : std::min(fewest, lines);
    }
    return fewest;
  }

 private:
  fs::path log() const { return machine_.root() / "children.log"; }
  FakeMachine machine_;
};

// A machine whose pyenv-style shims fail slowly and whose network is slow.
class SlowMachine {
 public:
  SlowMachine() {
    machine_.tool("which",
                  "IFS=:\n"
                  "for d in $PATH; do\n"
                  "  if [ -f \"$d/$1\" ] && [ -x \"$d/$1\" ]; then echo \"$d/$1\"; exit 0; fi\n"
                  "done\n"
                  "exit 1");
    const std::string shim = "sleep 0.3; echo 'pyenv: version not installed' >&2; exit 127";
    machine_.tool("python3.12", shim);
    machine_.tool("python3.13", shim);
    machine_.tool("python3.11", "[ \"$1\" = --version ] && echo 'Python 3.11.2'; exit 0");
    machine_.tool("pipx", "exit 0");
    machine_.tool("cvn", "echo 'cvn 0.4.2'");
    machine_.tool("curl", "sleep 0.5; echo '__version__ = \"0.5.0\"'");
  }
  corvane::HostConfig config() const { return machine_.config(); }
  fs::path tool(const char* name) const { return machine_.user_bin() / name; }
  void make_current() { ::make_current(machine_); }

 private:
  FakeMachine machine_;
};

// Keeps the median real time of each benchmark as the console reporter prints it.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double median_ms(const std::string& name) const {
    auto it = medians_.find(name);
    return it == medians_.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  CountingMachine machine;
  const corvane::HostConfig config = machine.config();
  const int children = machine.children_per_check();
  const int children_without_records = machine.children_per_check(false);

  benchmark::RegisterBenchmark("check_prerequisites",
                               [&](benchmark::State& state) {
                                 machine.make_current();
                                 for (auto _ : state)
                                   benchmark::DoNotOptimize(corvane::check_prerequisites(config));
                                 state.counters["children"] = children;
                               })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(3)
      ->Repetitions(9)
      ->ReportAggregatesOnly(true);
  benchmark::RegisterBenchmark(
      "spawn_true_children",
      [&](benchmark::State& state) {
        for (auto _ : state) {
          for (int i = 0; i < children; ++i) {
            benchmark::DoNotOptimize(corvane::run(corvane::Command{"/bin/true", {}}));
          }
        }
        state.counters["children"] = children;
      })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(3)
      ->Repetitions(9)
      ->ReportAggregatesOnly(true);

  SlowMachine slow;
  const corvane::HostConfig slow_config = slow.config();
  benchmark::RegisterBenchmark(
      "check_prerequisites_slow_tools",
      [&](benchmark::State& state) {
        slow.make_current();
        for (auto _ : state) {
          benchmark::DoNotOptimize(corvane::check_prerequisites(slow_config));
        }
      })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(1)
      ->Repetitions(9)
      ->ReportAggregatesOnly(true);
  // The floor of the records' cost: the same check on the same machine, keeping none.
  benchmark::RegisterBenchmark(
      "check_prerequisites_slow_tools_without_records",
      [&](benchmark::State& state) {
        slow.make_current();
        for (auto _ : state) {
          benchmark::DoNotOptimize(corvane::prerequisite_answer(
              corvane::run_prerequisite_check(slow_config, /*keep_records=*/false)));
        }
      })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(1)
      ->Repetitions(9)
      ->ReportAggregatesOnly(true);
  // The slowest child of that check, alone: the download (the shims take less).
  benchmark::RegisterBenchmark(
      "longest_single_child",
      [&](benchmark::State& state) {
        for (auto _ : state) {
          benchmark::DoNotOptimize(corvane::run(corvane::Command{slow.tool("curl").string(), {}}));
        }
      })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(1)
      ->Repetitions(5)
      ->ReportAggregatesOnly(true);

  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const double check_ms = reporter.median_ms("check_prerequisites");
  const double spawn_ms = reporter.median_ms("spawn_true_children");
  std::printf("\ncheck_prerequisites median:        %.2f ms\n", check_ms);
  std::printf("child processes per check:         %d (without records: %d)\n", children,
              children_without_records);
  std::printf("%d x /bin/true median:             %.2f ms\n", children, spawn_ms);
  if (spawn_ms > 0)
    std::printf("ratio (check / bare spawns):       %.2f\n", check_ms / spawn_ms);

  const double slow_ms = reporter.median_ms("check_prerequisites_slow_tools");
  const double longest_ms = reporter.median_ms("longest_single_child");
  std::printf("\nslow tools: check wall time median: %.2f ms\n", slow_ms);
  std::printf("slow tools: longest single child:    %.2f ms\n", longest_ms);
  if (longest_ms > 0) {
    std::printf("ratio (check / longest child):       %.2f  (goal: at most 1.25)\n",
                slow_ms / longest_ms);
  }
  const double bare_ms = reporter.median_ms("check_prerequisites_slow_tools_without_records");
  std::printf("slow tools: same check, no records:  %.2f ms\n", bare_ms);
  if (bare_ms > 0) {
    std::printf("ratio (check / check without records): %.2f  (goal: at most 1.05)\n",
                slow_ms / bare_ms);
  }
  return 0;
}
