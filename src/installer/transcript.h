// The install transcript: one file per install under the user's cache folder that a user can
// share when an install fails. It records the header, every child the install starts with its
// arguments, folder, changed environment, output, end and duration, the progress events and
// the final result, each as it happens, so the file is complete up to the moment it is read.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/event_sink.h"
#include "core/expected.h"
#include "core/records.h"
#include "installer/run_observer.h"
#include "installer/tail_lines.h"
#include "support/environ.h"
#include "support/process.h"

namespace corvane {

inline constexpr const char* kTranscriptEvent = "install-transcript";
inline constexpr size_t kTranscriptsKept = 10;

// $XDG_CACHE_HOME/corvane (when absolute), else ~/.cache/corvane; ~/Library/Logs/Corvane on
// macOS. Nothing without a home folder.
std::optional<std::filesystem::path> transcript_folder(const EnvBlock& env);

// "install-YYYYMMDD-HHMMSS.log" for a local time.
std::string transcript_name(std::chrono::system_clock::time_point when);
// Whether `name` is a transcript's file name: the one above, maybe with a counter ("-2").
bool is_transcript_name(const std::string& name);

// Removes all but the `keep` newest transcripts in `folder`; other files are never touched.
void prune_transcripts(const std::filesystem::path& folder, size_t keep);

// The variables of `child` that differ from `host`: set or changed ("NAME=VALUE"), or removed
// ("NAME" alone); inherited variables that are unchanged are never listed.
std::vector<std::string> changed_variables(const EnvBlock& child, const EnvBlock& host);

// How much of one run's output a transcript keeps: its head and its tail.
inline constexpr size_t kTranscriptRunHead = 1024 * 1024;
inline constexpr size_t kTranscriptRunTail = 1024 * 1024;

class InstallTranscript final : public InstallObserver {
 public:
  // A new 0600 file in `folder` (created 0700 when missing), the oldest beyond the newest ten
  // removed; a kFile failure (the path, the errno) when none could be made.
  static Expected<std::unique_ptr<InstallTranscript>> create(
      const std::filesystem::path& folder, std::optional<std::string> source_file);

  ~InstallTranscript() override;
  InstallTranscript(const InstallTranscript&) = delete;
  InstallTranscript& operator=(const InstallTranscript&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Completes the header; events before it are held back until then.
  void python_chosen(const std::optional<std::string>& path,
                     const std::optional<std::string>& version, std::string_view how) override;
  void event(const OrderedJson& payload);
  void result(const CommandResult& result);

  void run_started(const Command& command, std::string_view stage) override;
  void run_line(std::string_view line) override;
  void run_ended(const RunOutcome& run) override;

 private:
  InstallTranscript(std::filesystem::path path, UniqueFd fd);
  void write_locked(std::string_view text);
  // Ends the header with the interpreter's lines and writes what was held back.
  void complete_header_locked(std::string_view python_lines);
  // Written now, or held back until the header is complete.
  void append_locked(std::string_view text);
  std::string elapsed_locked() const;

  std::filesystem::path path_;
  std::mutex mutex_;
  UniqueFd fd_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point run_started_;
  bool header_done_ = false;
  std::string held_;  // events that came before the header was complete
  bool in_run_ = false;
  int runs_ = 0;
  // A run's output is written as it comes up to its head; its last lines are held until it
  // ends, and what lay between is counted: a tool that prints without end fills no disk.
  size_t run_head_bytes_ = 0;
  TailLines run_tail_{kTranscriptRunTail};
  EnvBlock host_env_ = EnvBlock::for_children();
};

// Hands every event to the page's sink and records it in the transcript on the way.
class TranscriptSink final : public EventSink {
 public:
  TranscriptSink(InstallTranscript& transcript, EventSink& page)
      : transcript_(transcript), page_(page) {}
  void emit(const std::string& event, const OrderedJson& payload) override;

 private:
  InstallTranscript& transcript_;
  EventSink& page_;
};

}  // namespace corvane
