// The saved outline read back (read, UTF-8 check, depth-limited parse) against Python's json.load
// of the same file, measured in the same run, for two files just under the 16 MiB cap: a flat
// array of empty objects (the shape that once took minutes) and an outline shaped like the CLI's.
//
// Prints MB/s for each side, their ratio per file, and `outline: ratio R`, the lower of the two
// (goal: the empty objects within 2 s, i.e. at least 8 MB/s; the ratio shows how far Python's C
// parser is ahead or behind).
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "commands/gather_files.h"
#include "environment/tool_env.h"
#include "support/process.h"
#include "test_support.h"

namespace {

using namespace corvane;
namespace fs = std::filesystem;

constexpr std::size_t kSize = 16 * 1024 * 1024 - 64;  // under the cap, which refuses more
constexpr int kRuns = 5;

std::string empty_objects() {
  std::string text = "[";
  while (text.size() + 4 < kSize)
    text += "{},";
  text.back() = ']';
  return text;
}

std::string real_shaped() {
  std::string text =
      "{\n  \"product_name\": \"OrderDesk\",\n  \"tagline\": \"OrderDesk — drafted from "
      "natural-language requirements\",\n  \"vision\": \"A local desk for order operators.\",\n"
      "  \"domains\": [{\"name\": \"Orders\"}, {\"name\": \"Billing\"}],\n"
      "  \"adrs\": [{\"id\": \"ADR-1\", \"title\": \"Local storage first\"}],\n"
      "  \"requirements\": [\n";
  const std::string tail = "\n  ]\n}\n";
  for (int i = 1;; ++i) {
    const std::string id = "R" + std::to_string(i);
    std::string entry =
        "    {\n      \"id\": \"" + id + "\",\n      \"title\": \"Capture survey results " + id +
        "\",\n      \"shall\": \"The system SHALL capture survey results from "
        "native mobile operators within the same session (" +
        id + ").\",\n      \"domain\": \"Orders\",\n      \"priority\": " + std::to_string(i % 3) +
        ",\n      \"tags\": [\"mobile\", \"survey\"]\n    }";
    if (text.size() + entry.size() + 2 + tail.size() > kSize)
      break;
    if (i > 1)
      text += ",\n";
    text += entry;
  }
  return text + tail;
}

double median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// Seconds for one read_saved_outline of the project; negative when the outline did not load.
double host_seconds(const std::string& project) {
  const auto start = std::chrono::steady_clock::now();
  Expected<Json> outline = read_saved_outline(project);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return outline ? took.count() : -1;
}

// Seconds Python takes to open and load the file, timed inside the interpreter so that its start
// is not counted; negative when it did not run.
double python_seconds(const ToolEnv& env, const fs::path& file) {
  const char* script =
      "import json, sys, time\n"
      "t = time.perf_counter()\n"
      "with open(sys.argv[1], encoding='utf-8') as f: json.load(f)\n"
      "print(time.perf_counter() - t)\n";
  SpawnResult started = spawn(env.command("python3", {"-c", script, file.string()}));
  if (!started.child)
    return -1;
  started.child->stderr_pipe().reset();
  std::string out;
  char buffer[256];
  for (;;) {
    ssize_t n = read(started.child->stdout_pipe().get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  std::optional<ExitStatus> status = started.child->wait();
  if (!status || status->signaled || status->value != 0 || out.empty())
    return -1;
  return std::stod(out);
}

// One file: prints its line and answers the ratio (host MB/s over Python's), 0 on failure.
double measure(const char* name, const std::string& content, const ToolEnv& env) {
  testing::TempDir dir;
  const std::string project = (dir.path() / "p").string();
  testing::write_file(outline_file(project), content);
  std::vector<double> host;
  std::vector<double> python;
  for (int i = 0; i < kRuns; ++i) {
    host.push_back(host_seconds(project));
    python.push_back(python_seconds(env, outline_file(project)));
  }
  if (*std::min_element(host.begin(), host.end()) < 0 ||
      *std::min_element(python.begin(), python.end()) < 0) {
    std::printf("outline %s: did not load\n", name);
    return 0;
  }
  const double mb = static_cast<double>(content.size()) / 1e6;
  const double host_s = median(host);
  const double python_s = median(python);
  std::printf(
      "outline %s, %.1f MB: host %.0f MB/s (%.3f s); python3 json.load %.0f MB/s (%.3f s); "
      "ratio %.2f\n",
      name, mb, mb / host_s, host_s, mb / python_s, python_s, python_s / host_s);
  return python_s / host_s;
}

}  // namespace

int main() {
  MachineLayout layout;
  layout.git_candidates.clear();  // no git probes: the figures are about the parse
  const ToolEnv env(layout);
  const double flat = measure("[{},{},…]", empty_objects(), env);
  const double real = measure("real-shaped", real_shaped(), env);
  if (flat <= 0 || real <= 0)
    return 1;
  std::printf("outline: ratio %.2f (the lower of the two)\n", std::min(flat, real));
  return 0;
}
