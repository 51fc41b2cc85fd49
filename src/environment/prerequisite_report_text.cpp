#include "environment/prerequisite_report_text.h"

#include <vector>

#include "environment/cli_version.h"
#include "environment/platform_advice.h"
#include "support/text.h"
#include "support/url.h"

namespace corvane {
namespace {

constexpr const char* kIndent = "    ";

const CheckRow* row_of(const PrerequisiteCheck& check, std::string_view name) {
  for (const auto& row : check.rows) {
    if (row.row == name)
      return &row;
  }
  return nullptr;
}

// "✓ ", "! " or "✗ " for the row.
const char* mark(const PrerequisiteCheck& check, std::string_view name) {
  const CheckRow* row = row_of(check, name);
  switch (row ? row->level : RowLevel::kOk) {
    case RowLevel::kWarning:
      return "! ";
    case RowLevel::kBroken:
      return "✗ ";
    case RowLevel::kOk:
      break;
  }
  return "✓ ";
}

// The one command to run next, under a row that is not fine.
void next_line(const PrerequisiteCheck& check, std::string_view name, std::string& out);

// Control characters would let a tool's output draw over the report in a terminal; an address's
// secret is not shown.
std::string shown(std::string_view text) {
  std::string out;
  for (char c : hide_credentials(text)) {
    const auto byte = static_cast<unsigned char>(c);
    out += byte < 0x20 || byte == 0x7f ? ' ' : c;
  }
  return out;
}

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
  if (!record.failure_in_verdict()) {
    if (auto failure = record.failure_text())
      facts.push_back(shown(*failure));
  }
  if (!facts.empty()) {
    line += ": " + facts.front();
    for (size_t i = 1; i < facts.size(); ++i)
      line += "; " + facts[i];
  }
  if (record.chosen) {
    line += " — chosen";
    if (record.verdict != CandidateVerdict::kChosen)
      line += " (" + record.verdict_text() + ")";
  } else {
    line += " — " + record.verdict_text();
  }
  return line;
}

void next_line(const PrerequisiteCheck& check, std::string_view name, std::string& out) {
  const CheckRow* row = row_of(check, name);
  if (row && row->level != RowLevel::kOk && row->next)
    out += kIndent + std::string("next: ") + shown(*row->next) + "\n";
}

void python_row(const PrerequisiteCheck& check, std::string& out) {
  out += mark(check, "python");
  out += "Python 3.11+: ";
  out += check.python.ok ? shown(*check.python.version) + " (" + shown(*check.python.path) + ")"
                         : std::string("not found");
  out += "\n";
  next_line(check, "python", out);
  // Candidates that are not on this machine say nothing one by one.
  std::string absent;
  for (const auto& record : check.python_candidates) {
    if (record.verdict == CandidateVerdict::kNotFound && !record.path) {
      if (candidate_belongs_here(record.candidate))
        absent += (absent.empty() ? "" : ", ") + shown(record.candidate);
      continue;
    }
    out += kIndent + candidate_line(record) + "\n";
  }
  if (!absent.empty())
    out += kIndent + std::string("not present: ") + absent + "\n";
}

void pipx_row(const PrerequisiteCheck& check, std::string& out) {
  const PipxRecord& record = check.pipx_record;
  out += mark(check, "pipx");
  out += "pipx: ";
  if (record.path)
    out += shown(*record.path);
  else if (record.module_works && record.module_of)
    out += "module of " + shown(*record.module_of);
  else
    out += record.verdict;
  if (!record.install_with_text.empty() && !record.path)
    out += " — install will use " + shown(record.install_with_text);
  out += "\n";
  next_line(check, "pipx", out);
  if (record.path)
    return;
  out += kIndent + std::string("not on the search path\n");
  if (record.module_of) {
    out += kIndent + shown(*record.module_of) + " -m pipx: ";
    out += record.module_works ? "works" : shown(record.failure_text().value_or("failed"));
    out += "\n";
  } else if (auto failure = record.failure_text()) {
    out += kIndent + shown(*failure) + "\n";
  } else {
    out += kIndent + std::string("no Python 3.11+ to run it as a module\n");
  }
}

void cli_row(const PrerequisiteCheck& check, std::string& out) {
  const CliRecord& record = check.cli_record;
  out += mark(check, "cvn");
  out += "cvn: ";
  if (!record.path) {
    out += "not installed\n";
    next_line(check, "cvn", out);
  } else if (check.cvn_state == CliState::kBroken) {
    out +=
        "installed but does not run: " + shown(record.broken ? record.broken->failure.detail : "") +
        " (" + shown(*record.path) + ")\n";
    next_line(check, "cvn", out);
    if (record.resolved_path)
      out += kIndent + std::string("links to ") + shown(*record.resolved_path) + "\n";
  } else {
    out += shown(record.version.value_or("no version")) + " (" + shown(*record.path) + ")";
    if (check.update_available)
      out += " — update " + shown(*record.latest_version) + " available";
    if (check.cvn_folder_off_login_path)
      out += " — " + shown(*check.cvn_folder_off_login_path) +
             " is missing from the login shell's PATH";
    out += "\n";
    next_line(check, "cvn", out);
    if (record.resolved_path)
      out += kIndent + std::string("links to ") + shown(*record.resolved_path) + "\n";
    if (record.failure)
      out += kIndent + std::string("cvn --version: ") + shown(probe_failure_text(*record.failure)) +
             "\n";
  }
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
    out += check.update_available
               ? "Ready: Python 3.11+ and a working cvn are installed (an update is available).\n"
               : "Ready: Python 3.11+ and a working cvn are installed.\n";
  } else {
    std::vector<std::string> missing;
    if (!check.python.ok)
      missing.push_back("Python 3.11+ not found");
    if (check.cvn_state == CliState::kAbsent)
      missing.push_back("cvn not installed");
    else if (check.cvn_state == CliState::kBroken)
      missing.push_back("cvn is installed but does not run");
    out += "Not ready: ";
    for (size_t i = 0; i < missing.size(); ++i)
      out += (i ? "; " : "") + missing[i];
    out += ".\n";
  }
  return out;
}

}  // namespace corvane
