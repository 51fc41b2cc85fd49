// The install transcript: where it goes, what it holds after a real pipeline run on a fake
// machine, how many are kept, and which files read_install_log will read.
#include <sys/stat.h>

#include <set>

#include <gtest/gtest.h>

#include "commands/install_log.h"
#include "installer/install_command.h"
#include "installer/local_source.h"
#include "installer/transcript.h"
#include "recording_sink.h"
#include "test_support.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

TEST(TranscriptFolder, UsesTheCacheFolderOfTheUser) {
  struct Case {
    std::optional<std::string> home, cache;
    std::optional<fs::path> folder;
  } cases[] = {
      {"/home/me", std::nullopt, fs::path("/home/me/.cache/corvane")},
      {"/home/me", "/var/cache/me", fs::path("/var/cache/me/corvane")},
      {"/home/me", "relative/cache", fs::path("/home/me/.cache/corvane")},
      {std::nullopt, "/var/cache/me", fs::path("/var/cache/me/corvane")},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EnvBlock env = EnvBlock::current();
    for (const char* name : {"HOME", "USERPROFILE", "XDG_CACHE_HOME"})
      env.unset(name);
    if (c.home)
      env.set("HOME", *c.home);
    if (c.cache)
      env.set("XDG_CACHE_HOME", *c.cache);
    EXPECT_EQ(transcript_folder(env), c.folder) << c.home.value_or("-") << c.cache.value_or("-");
  }
}

TEST(TranscriptFolder, KeepsTheTenNewestTranscriptsAndNothingElseIsTouched) {
  testing::TempDir dir;
  std::vector<std::string> names;
  for (int day = 10; day <= 21; ++day)
    names.push_back("install-202612" + std::to_string(day) + "-093000.log");
  names.push_back("install-20261221-093000-2.log");  // a second install in the same second
  for (const auto& name : names)
    testing::write_file(dir.path() / name, name);
  for (const char* other : {"notes.txt", "install-latest.log", "install-20260101-000000.txt"})
    testing::write_file(dir.path() / other, "mine");

  prune_transcripts(dir.path(), 10);

  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    left.insert(entry.path().filename().string());
  std::set<std::string> expected(names.begin() + 3, names.end());
  for (const char* other : {"notes.txt", "install-latest.log", "install-20260101-000000.txt"})
    expected.insert(other);
  EXPECT_EQ(left, expected);
}

TEST(TranscriptFolder, ChangedVariablesNeverListWhatWasOnlyInherited) {
  EnvBlock host = EnvBlock::current();
  host.set("PATH", "/usr/bin");
  host.set("PIP_INDEX_URL", "https://user:secret@pypi.example/simple");
  host.set("GONE", "1");
  EnvBlock child = host;
  child.set("PATH", "/home/me/.local/bin:/usr/bin");
  child.set("PIP_PROGRESS_BAR", "on");
  child.unset("GONE");
  EXPECT_EQ(changed_variables(child, host),
            (std::vector<std::string>{"PATH=/home/me/.local/bin:/usr/bin", "PIP_PROGRESS_BAR=on",
                                      "GONE"}));
}

class TranscriptRun : public ::testing::Test {
 protected:
  TranscriptRun() : config_(machine_.config()) {
    fs::create_directories(machine_.root() / "tmp");
    machine_.env().set("TMPDIR", (machine_.root() / "tmp").string());
    machine_.env().set("PIP_INDEX_URL", "https://user:secret@pypi.example/simple");
    for (const char* name :
         {"PIP_DISABLE_PIP_VERSION_CHECK", "PIP_PROGRESS_BAR", "PYTHONUNBUFFERED"})
      machine_.env().unset(name);
    machine_.tool("python3.12", R"(case "$1" in
  --version) echo 'Python 3.12.1' ;;
  -c) exit 0 ;;
  *) exit 1 ;;
esac)");
  }

  fs::path folder() const { return machine_.home() / ".cache/corvane"; }

  testing::FakeMachine machine_;
  HostConfig config_;
};

TEST_F(TranscriptRun, RecordsEveryChildItsOutputTheEventsAndTheResult) {
  machine_.tool("pipx", "echo 'resolving corvane-cli'; echo 'boom: no wheel' >&2; exit 3");
  fs::path folder_source = machine_.root() / "my checkout";
  testing::write_file(folder_source / "pyproject.toml", "");
  testing::RecordingSink sink;

  CommandResult result = install_cli(config_, sink, folder_source.string()).result;
  ASSERT_FALSE(result.ok);

  // The page hears of the transcript before anything else.
  ASSERT_FALSE(sink.names().empty());
  EXPECT_EQ(sink.names().front(), kTranscriptEvent);
  Json announced = Json::parse(sink.payloads().front());
  fs::path path = announced.at("path").get<std::string>();
  EXPECT_EQ(path.parent_path(), folder());
  EXPECT_TRUE(path.filename().string().starts_with("install-")) << path;

  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = testing::read_file(path);
  const std::string python = (machine_.user_bin() / "python3.12").string();
  const std::vector<std::string> in_order = {
      "Corvane Setup install transcript\nWizard: Corvane Setup ",
      "\nSource: the file \"" + folder_source.string() + "\"\n",
      "Python: \"" + python + "\" (Python 3.12.1)\nChosen by: the first of python3.12,",
      "] Preparing 3% Checking Python 3.11+…\n",
      "] Installing CLI 55% Installing from " + folder_source.string() + " (no download)…\n",
      "] Installing CLI 55% Trying pipx…\n",
      "(Installing CLI): \"pipx\"\n  argument: \"install\"\n  argument: \"--force\"\n"
      "  argument: \"--python\"\n  argument: \"" +
          python + "\"\n  argument: \"" + folder_source.string() + "\"\n  folder: \"",
      "\n  environment: PATH=\"" + machine_.user_bin().string() + ":",
      "  | resolving corvane-cli\n",
      "  ended: exit status: 3, after ",
      "] Failed 0% " + std::string(kLocalInstallFailedHint) + " (last event)\n",
      "] Result: failed\n  stderr: (empty)\n  hint: " + std::string(kLocalInstallFailedHint) + "\n",
  };
  size_t at = 0;
  for (const auto& part : in_order) {
    size_t found = text.find(part, at);
    ASSERT_NE(found, std::string::npos) << "missing in order: " << part << "\n---\n" << text;
    at = found + part.size();
  }
  // The two streams are read side by side, so a stderr line keeps no order with stdout lines;
  // it still belongs to its run's record.
  const size_t stderr_line = text.find("  | boom: no wheel\n");
  ASSERT_NE(stderr_line, std::string::npos) << text;
  EXPECT_GT(stderr_line, text.find("(Installing CLI): \"pipx\""));
  EXPECT_LT(stderr_line, text.find("  ended: exit status: 3, after "));
  EXPECT_NE(text.find("  environment: PIP_DISABLE_PIP_VERSION_CHECK=\"1\"\n"), std::string::npos);
  // Inherited variables are not the host's changes; this one even holds a password.
  EXPECT_EQ(text.find("PIP_INDEX_URL"), std::string::npos) << text;
  EXPECT_EQ(text.find("secret"), std::string::npos);
  // A run's output is recorded once, in its own record, not again as events.
  EXPECT_EQ(text.find("resolving corvane-cli"), text.rfind("resolving corvane-cli"));

  CommandResult read = read_install_log(path.string());
  EXPECT_TRUE(read.ok);
  EXPECT_EQ(read.stdout_text, text);
}

TEST_F(TranscriptRun, AFailureBeforeAnyChildStillLeavesACompleteTranscript) {
  testing::RecordingSink sink;
  CommandResult result = install_cli(config_, sink, (machine_.root() / "gone.whl").string()).result;
  ASSERT_FALSE(result.ok);
  fs::path path = Json::parse(sink.payloads().front()).at("path").get<std::string>();
  const std::string text = testing::read_file(path);
  EXPECT_NE(text.find("Python: not chosen\n\n"), std::string::npos) << text;
  EXPECT_NE(text.find("] Failed 0% Install file not found: "), std::string::npos) << text;
  EXPECT_NE(text.find("] Result: failed\n  stderr:\n    Install file not found: "),
            std::string::npos)
      << text;
}

TEST_F(TranscriptRun, ReadInstallLogReadsOnlyTranscriptsInTheCacheFolder) {
  fs::create_directories(folder());
  const fs::path good = folder() / "install-20261214-101010.log";
  testing::write_file(good, "Corvane Setup install transcript\n");
  testing::write_file(machine_.root() / "install-20261214-101010.log", "elsewhere");
  testing::write_file(folder() / "notes.log", "not a transcript");
  fs::create_symlink(machine_.root() / "install-20261214-101010.log",
                     folder() / "install-20261214-111111.log");

  EXPECT_EQ(read_install_log(good.string()).stdout_text, "Corvane Setup install transcript\n");
  for (const fs::path& refused :
       {machine_.root() / "install-20261214-101010.log", folder() / "notes.log",
        folder() / "../corvane/install-20261214-111111.log",
        fs::path("install-20261214-101010.log")}) {
    CommandResult read = read_install_log(refused.string());
    EXPECT_FALSE(read.ok) << refused;
    EXPECT_EQ(read.stdout_text, "") << refused;
  }
}

}  // namespace
}  // namespace corvane
