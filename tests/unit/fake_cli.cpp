/*
 * Builds the shell text that makes a fake cvn log each call, and reads the log back as arguments
 * and input. Writer and reader share one record layout, so they must change together.
 */
#include "fake_cli.h"

#include <stdexcept>
#include <string_view>

namespace corvane::testing {
namespace {

constexpr std::string_view kInputMarker = "--stdin--";

}  // namespace

CallLog::CallLog(fs::path dir) : dir_(std::move(dir)) {
  fs::create_directories(dir_);
}

// The number of files already present names the next record: with call-0 and call-1 there, n is 2.
// Nothing else may therefore be stored in this folder, and calls must not overlap.
std::string CallLog::preamble() const {
  return "calls='" + dir_.string() +
         "'\n"
         "n=$(ls \"$calls\" | wc -l | tr -d ' ')\n"
         "{ printf '%s\\n' \"$@\" '" +
         std::string(kInputMarker) +
         "'; cat; } > \"$calls/call-$n\"\n"
         "root=; prev=\n"
         "for a in \"$@\"; do if [ \"$prev\" = --root ]; then root=$a; fi; prev=$a; done\n"
         "outline=\"$root/.cvn/gather/outline.json\"\n";
}

std::vector<CliCall> CallLog::calls() const {
  std::vector<CliCall> calls;
  for (size_t n = 0;; ++n) {
    fs::path file = dir_ / ("call-" + std::to_string(n));
    if (!fs::exists(file))
      break;
    std::string text = read_file(file);
    CliCall call;
    size_t start = 0;
    for (;;) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos)
        throw std::runtime_error("malformed call record " + file.string());
      std::string line = text.substr(start, end - start);
      start = end + 1;
      if (line == kInputMarker)
        break;
      call.args.push_back(std::move(line));
    }
    // All that follows the marker line is input, kept exactly, so "n\n" retains its line feed.
    call.input = text.substr(start);
    calls.push_back(std::move(call));
  }
  return calls;
}

fs::path make_checkout(const fs::path& root, const std::string& body) {
  write_file(root / "src/cvn_cli/__main__.py", "");
  write_script(root / ".venv/bin/cvn", body);
  return root;
}

}  // namespace corvane::testing
