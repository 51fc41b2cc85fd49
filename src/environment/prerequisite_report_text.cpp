/*
 * Writes a finished check as plain text: a block each for Python, pipx and cvn, then the notes and
 * a closing line on readiness. The marks for Python and pipx come from the check's own values, but
 * the details come from its records, so the check must have been run with records kept; with an
 * empty CliRecord the cvn row would read as not installed. Paths, versions and failure texts go
 * through shown() before they are appended.
 */
#include "environment/prerequisite_report_text.h"

#include <vector>

#include "environment/cli_version.h"
#include "support/text.h"

namespace corvane {
namespace {

constexpr const char* kYes = "✓ ";
constexpr const char* kNo = "✗ ";
constexpr const char* kIndent = "    ";

// Control characters would let a tool's output draw over the report in a terminal.
std::string shown(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Where char is signed, the bytes of a multi-byte UTF-8 character are negative and would pass
    // the < 0x20 test; the cast keeps such characters whole.
    const auto byte = static_cast<unsigned char>(c);
    out += byte < 0x20 || byte == 0x7f ? ' ' : c;
  }
  return out;
}

// Builds, for example, "python3 → /usr/bin/python3 → /usr/bin/python3.12: Python 3.12.1 — chosen".
// An absolute candidate is its own path and is not written twice.
std::string candidate_line(const PythonCandidateRecord& record) {
  std::string line = shown(record.candidate);
  if (record.path && *record.path != record.candidate)
    line += " → " + shown(*record.path);
  if (record.resolved_path)
    line += " → " + shown(*record.resolved_path);
  if (record.shim)
    line += " (" + *record.shim + ")";
  std::vector<std::string> facts;
  if (record.version)
    facts.push_back(shown(*record.version));
  // A time-out says itself in the verdict.
  if (record.failure && !starts_with(*record.failure, "no answer"))
    facts.push_back(shown(*record.failure));
  if (!facts.empty()) {
    line += ": " + facts.front();
    for (size_t i = 1; i < facts.size(); ++i)
      line += "; " + facts[i];
  }
  // A chosen candidate with a verdict other than kVerdictChosen was taken with a caveat, such as
  // no working venv, which follows in brackets.
  if (record.chosen) {
    line += " — chosen";
    if (record.verdict != kVerdictChosen)
      line += " (" + record.verdict + ")";
  } else {
    line += " — " + record.verdict;
  }
  return line;
}

void python_row(const PrerequisiteCheck& check, std::string& out) {
  out += check.python.ok ? kYes : kNo;
  out += "Python 3.11+: ";
  // The dereferences rely on ok being set together with path and version.
  out += check.python.ok ? shown(*check.python.version) + " (" + shown(*check.python.path) + ")"
                         : std::string("not found");
  out += "\n";
  for (const auto& record : check.python_candidates)
    out += kIndent + candidate_line(record) + "\n";
}

void pipx_row(const PrerequisiteCheck& check, std::string& out) {
  const PipxRecord& record = check.pipx_record;
  out += check.pipx ? kYes : kNo;
  out += "pipx: ";
  if (record.path)
    out += shown(*record.path);
  else if (record.module_works && record.module_of)
    out += "module of " + shown(*record.module_of);
  else
    out += record.verdict;
  out += "\n";
  if (record.path)
    return;
  out += kIndent + std::string("not on the search path\n");
  // module_of is set once the module was tried. Without it, a failure comes from the timed-out
  // lookup, and no failure means there was no interpreter to try.
  if (record.module_of) {
    out += kIndent + shown(*record.module_of) + " -m pipx: ";
    out += record.module_works ? "works" : shown(record.failure.value_or("failed"));
    out += "\n";
  } else if (record.failure) {
    out += kIndent + shown(*record.failure) + "\n";
  } else {
    out += kIndent + std::string("no Python 3.11+ to run it as a module\n");
  }
}

void cli_row(const PrerequisiteCheck& check, std::string& out) {
  const CliRecord& record = check.cli_record;
  // These texts must match the ones cli_record() writes, so change both together. An unknown
  // latest version still earns ✓, in line with ready().
  const bool current =
      record.verdict == "up to date" || record.verdict == "installed; latest version unknown";
  out += current ? kYes : kNo;
  out += "cvn: ";
  if (!record.path) {
    out += "not installed\n";
  } else {
    out += shown(record.version.value_or("no version")) + " (" + shown(*record.path) + ")";
    if (record.verdict == "update available")
      out += " — update " + shown(*record.latest_version) + " available";
    out += "\n";
    if (record.resolved_path)
      out += kIndent + std::string("links to ") + shown(*record.resolved_path) + "\n";
    if (record.failure)
      out += kIndent + std::string("cvn --version: ") + shown(*record.failure) + "\n";
  }
  // Written whether or not cvn is installed, since the latest version is looked up either way.
  out += kIndent + std::string("latest: ");
  if (record.latest_version)
    out += shown(*record.latest_version) + " from " + shown(record.latest_source);
  else
    out += "unknown — " + shown(record.latest_unknown.value_or("no answer")) + " (" +
           shown(record.latest_source) + ")";
  out += "\n";
  out += kIndent + record.verdict + "\n";
}

}  // namespace

std::string prerequisite_report_text(const PrerequisiteCheck& check) {
  std::string out;
  python_row(check, out);
  pipx_row(check, out);
  cli_row(check, out);
  for (const auto& note : check.notes)
    out += "Note: " + shown(note) + "\n";
  if (check.ready()) {
    out += "Ready: Python 3.11+ and the current cvn are installed.\n";
  } else {
    // Mirrors the conditions of ready(), so at least one entry is found here; a new condition
    // there needs its text here, or the line would read "Not ready: .". At most one cvn entry is
    // added. A missing pipx is not listed because ready() does not ask for it.
    std::vector<std::string> missing;
    if (!check.python.ok)
      missing.push_back("Python 3.11+ not found");
    if (!check.cvn_path)
      missing.push_back("cvn not installed");
    else if (check.update_available)
      missing.push_back("cvn " + shown(check.cvn_latest.value_or("")) + " available");
    else if (!check.cvn_version || !parse_version(*check.cvn_version))
      missing.push_back("cvn does not answer its version");
    out += "Not ready: ";
    // Two entries give "Not ready: Python 3.11+ not found; cvn not installed."
    for (size_t i = 0; i < missing.size(); ++i)
      out += (i ? "; " : "") + missing[i];
    out += ".\n";
  }
  return out;
}

}  // namespace corvane
