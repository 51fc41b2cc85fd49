/*
 * Runs open_folder against a fake xdg-open and checks both the answer and what the opener was
 * really given. The fake is a shell script that leaves its arguments and PATH in files under the
 * fake machine's root, which the tests read back after the call. A test has to install it with
 * opener() before calling open_folder; leaving that out is how the case of a machine without an
 * opener is made. The script's tail decides how the opener ends: at once, with a failure, by a
 * signal or only after some seconds.
 */
#include <gtest/gtest.h>

#include "commands/project_commands.h"
#include "support/process.h"
#include "test_support.h"

namespace corvane {
namespace {

using testing::FakeMachine;
namespace fs = std::filesystem;

class OpenFolder : public ::testing::Test {
 protected:
  // A fake opener on the host's own search path (openers get the plain child environment) that
  // records its arguments, one per line, and its PATH, then runs `tail`.
  void opener(const std::string& tail = "") {
    // Arguments are appended, so a second start would show up as extra lines, while PATH is
    // overwritten and tells of the latest start only.
    machine.tool("xdg-open",
                 "printf '%s\\n' \"$@\" >> '" + log().string() + "'\necho \"$PATH\" > '" +
                     path_log().string() + "'\n" + tail,
                 machine.host_bin());
  }
  fs::path path_log() const { return machine.root() / "opener-path"; }
  fs::path log() const { return machine.root() / "opened"; }
  // An empty answer means the opener never ran: even without arguments its printf would have
  // written a line feed.
  std::string opened() const { return fs::exists(log()) ? testing::read_file(log()) : ""; }

  FakeMachine machine;
  BackgroundRuns openers_;
  // Members are initialised in declaration order, so `machine` and `openers_` must stay above this
  // one, which reads the first and keeps a pointer to the second.
  HostConfig config_ = [this] {
    HostConfig config = machine.config();
    config.openers = &openers_;
    return config;
  }();
};

TEST_F(OpenFolder, OpensTheTrimmedFolderAsOneArgument) {
  opener();
  // The space matters: a path split into words would be logged as two lines, "…/my" and "project",
  // instead of one.
  fs::path folder = machine.root() / "my project";
  fs::create_directories(folder);
  CommandResult r = open_folder(config_, "  " + folder.string() + " \n");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.stdout_text, folder.string());
  EXPECT_EQ(r.stderr_text, "");
  EXPECT_EQ(r.hint, std::nullopt);
  EXPECT_EQ(opened(), folder.string() + "\n");
  // The host's PATH as it is: no tool folders added.
  EXPECT_EQ(testing::read_file(path_log()), machine.host_bin().string() + "\n");
}

TEST_F(OpenFolder, SymbolicLinkToAFolderIsAccepted) {
  opener();
  fs::create_directories(machine.root() / "real");
  fs::create_directory_symlink(machine.root() / "real", machine.root() / "link");
  CommandResult r = open_folder(config_, (machine.root() / "link").string());
  EXPECT_TRUE(r.ok);
  // The opener gets the link's own path, not the folder it resolves to.
  EXPECT_EQ(opened(), (machine.root() / "link").string() + "\n");
}

TEST_F(OpenFolder, RejectsWhatIsNotAFolderWithoutStartingTheOpener) {
  opener();
  testing::write_file(machine.root() / "notes.txt", "x");
  // The target "gone" is never created, so the link itself exists but leads nowhere.
  fs::create_symlink(machine.root() / "gone", machine.root() / "dangling");
  const std::pair<std::string, std::string> not_folders[] = {
      {(machine.root() / "notes.txt").string(),
       "Not a folder: " + (machine.root() / "notes.txt").string()},
      {(machine.root() / "missing").string(),
       "Not a folder: " + (machine.root() / "missing").string()},
      {(machine.root() / "dangling").string(),
       "Not a folder: " + (machine.root() / "dangling").string()},
  };
  for (const auto& [path, message] : not_folders) {
    CommandResult r = open_folder(config_, path);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.stderr_text, message);
    EXPECT_EQ(r.hint, "Choose an existing project folder.");
  }
  // Input that is empty after trimming gets its own message and hint, apart from those for a path
  // that is not a folder.
  for (const char* empty : {"", "   ", "\t\n"}) {
    CommandResult r = open_folder(config_, empty);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.stdout_text, "");
    EXPECT_EQ(r.stderr_text, "No project folder selected.");
    EXPECT_EQ(r.hint, "Pick a project folder on the New project step first.");
  }
  // Checked once after both loops, since the log would have kept a start from any round.
  EXPECT_EQ(opened(), "");
}

TEST_F(OpenFolder, OpenerThatFailsIsReportedWithItsExitStatus) {
  // In the second case `$$` is the script's own shell, so the opener dies of the signal instead of
  // exiting with a code.
  const std::pair<const char*, const char*> cases[] = {
      {"exit 4", "Open folder exited with exit status: 4"},
      {"kill -TERM $$", "Open folder exited with signal: 15 (SIGTERM)"},
  };
  for (const auto& [tail, message] : cases) {
    opener(tail);
    CommandResult r = open_folder(config_, machine.root().string());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.stdout_text, "");
    EXPECT_EQ(r.stderr_text, message);
    EXPECT_EQ(r.hint, std::nullopt);
  }
}

TEST_F(OpenFolder, AnOpenerThatStaysIsLetGoAndTheFolderCountsAsOpened) {
  // Some openers are the file manager itself and stay until the user closes its window.
  opener("exec sleep 4 >/dev/null 2>&1");
  const auto start = std::chrono::steady_clock::now();
  CommandResult r = open_folder(config_, machine.root().string());
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(r.ok) << r.stderr_text;
  EXPECT_EQ(r.stdout_text, machine.root().string());
  // The lower bound shows that the call waits the whole period for an early failure before it
  // counts the folder as opened; the upper one leaves three seconds for a slow machine.
  EXPECT_GE(took, kOpenerAnswerWait);
  EXPECT_LT(took, kOpenerAnswerWait + std::chrono::seconds(3));
}

TEST_F(OpenFolder, MissingOpenerAnswersTheFileManagerHint) {
  // No opener() call comes first, so the start itself fails, and unlike an opener that exits badly
  // this carries a hint.
  CommandResult r = open_folder(config_, machine.root().string());
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.stderr_text.find("No such file or directory"), std::string::npos) << r.stderr_text;
  EXPECT_EQ(r.hint, "Could not open the folder in the file manager.");
}

}  // namespace
}  // namespace corvane
