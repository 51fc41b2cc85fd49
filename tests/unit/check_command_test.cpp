// `corvane-setup --check` on fake machines whose login shell finds the installed cvn or not: the
// cvn row's level, its next command, the reason in the text and the same in --json.
#include "lib/check_command.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/records.h"
#include "loopback_http.h"
#include "test_support.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::FakeMachine;

// The login shell: the machine's own (it finds ~/.local/bin), or a stand-in called `name` whose
// PATH lacks it.
struct LoginCase {
  const char* label;
  const char* shell;  // nullptr: the machine's own
  // What the fake cvn prints. The server in the test offers 0.5.0, so "cvn 0.4.2" makes an update
  // available and "cvn 0.5.0" does not.
  const char* cvn_version;
  const char* level;
  // The next command, with FOLDER for the CLI's folder; nullptr: none.
  const char* next;
  // This flag and the next choose the endings expected on the cvn line; both may be set at once.
  bool folder_missing;
  bool update;
};

// When an update and a missing folder coincide, the single next command is the install, not the
// PATH edit, though the row still names both problems.
const LoginCase kLoginCases[] = {
    {"login shell finds cvn", nullptr, "cvn 0.5.0", "ok", nullptr, false, false},
    {"sh lacks the folder", "sh", "cvn 0.5.0", "warning",
     "echo 'export PATH=\"FOLDER:$PATH\"' >> ~/.profile", true, false},
    {"zsh lacks the folder", "zsh", "cvn 0.5.0", "warning",
     "echo 'export PATH=\"FOLDER:$PATH\"' >> ~/.zprofile", true, false},
    {"fish lacks the folder", "fish", "cvn 0.5.0", "warning", "fish_add_path 'FOLDER'", true,
     false},
    {"update and a missing folder", "sh", "cvn 0.4.2", "warning", "corvane-setup --install", true,
     true},
    {"update alone", nullptr, "cvn 0.4.2", "warning", "corvane-setup --install", false, true},
};

// Replaces the first FOLDER only, 6 being its length, and returns a text without one unchanged.
// With "/h/bin", "fish_add_path 'FOLDER'" becomes "fish_add_path '/h/bin'".
std::string with_folder(std::string text, const std::string& folder) {
  const size_t at = text.find("FOLDER");
  if (at != std::string::npos)
    text.replace(at, 6, folder);
  return text;
}

class CheckInATerminal : public ::testing::TestWithParam<LoginCase> {};

TEST_P(CheckInATerminal, TheCvnRowWarnsWhenTheLoginShellLacksItsFolder) {
  const LoginCase& c = GetParam();
  testing::LoopbackHttpServer server(
      {{"/corvane/corvane-cli/main/src/cvn_cli/__init__.py", {200, "__version__ = '0.5.0'\n"}}});
  FakeMachine machine;
  machine.expose("curl");
  machine.tool("pipx", "exit 0");
  machine.tool("python3.12", "case \"$1\" in --version) echo 'Python 3.12.4';; esac; exit 0");
  machine.tool("cvn", std::string("echo '") + c.cvn_version + "'");
  if (c.shell) {
    const fs::path shell = machine.root() / "other-shells" / c.shell;
    testing::write_script(shell,
                          "PATH=/usr/bin:/bin; export PATH\n[ \"$1\" = -l ] && shift\n"
                          "exec /bin/sh \"$@\"");
    machine.env().set("SHELL", shell.string());
  }
  HostConfig config = machine.config();
  config.settings.raw_host = server.base_url();
  config.probe_time_limit = std::chrono::milliseconds(400);
  const std::string folder = machine.user_bin().string();
  const std::string cvn = (machine.user_bin() / "cvn").string();
  const std::string version = c.cvn_version;

  const CheckOutput text = run_check_command(config, false);
  // A warning on the cvn row leaves the status at ready, so this holds for every case in the
  // table.
  EXPECT_EQ(text.status, kCheckReady) << text.text;
  // Builds the line in the order it is printed: mark, version, path, then the update, then the
  // missing folder. With both flags set it reads "! cvn: cvn 0.4.2 (PATH) — update 0.5.0 available
  // — FOLDER is missing from the login shell's PATH".
  std::string line =
      (std::string(c.level) == "ok" ? "✓ cvn: " : "! cvn: ") + version + " (" + cvn + ")";
  if (c.update)
    line += " — update 0.5.0 available";
  if (c.folder_missing)
    line += " — " + folder + " is missing from the login shell's PATH";
  // The newline is part of the search, so an unexpected extra ending on the row fails the test.
  EXPECT_NE(text.text.find(line + "\n"), std::string::npos) << text.text;
  if (c.next) {
    EXPECT_NE(text.text.find(line + "\n    next: " + with_folder(c.next, folder) + "\n"),
              std::string::npos)
        << text.text;
  } else {
    // Searches the whole text, so no other row may suggest a command either.
    EXPECT_EQ(text.text.find("next:"), std::string::npos) << text.text;
  }

  const CheckOutput json = run_check_command(config, true);
  EXPECT_EQ(json.status, kCheckReady);
  const OrderedJson answer = OrderedJson::parse(json.text);
  // The cvn row is expected third; the check of its name just below catches a changed order.
  const auto& row = answer["rows"][2];
  EXPECT_EQ(row["row"], "cvn");
  EXPECT_EQ(row["level"], c.level);
  EXPECT_EQ(row["next"], c.next ? OrderedJson(with_folder(c.next, folder)) : OrderedJson(nullptr));
  EXPECT_EQ(answer["ready"], true);
}

INSTANTIATE_TEST_SUITE_P(FakeMachines, CheckInATerminal, ::testing::ValuesIn(kLoginCases),
                         [](const auto& tested) {
                           return testing::name_words(tested.param.label);
                         });

}  // namespace
}  // namespace corvane
