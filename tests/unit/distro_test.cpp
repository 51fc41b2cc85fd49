/*
 * Checks which pipx install command is chosen from os-release text, and how that choice reaches
 * the words shown to the user. The table rows parse literal strings, while later tests go through
 * a file in a temporary folder, named directly or through the host configuration, so the real
 * distribution of the machine has no effect. Outside macOS, further tests search the texts and the
 * built program for Homebrew advice.
 */
#include "environment/distro.h"

#include <gtest/gtest.h>

#include "installer/platform_texts.h"
#include "test_support.h"

namespace corvane {
namespace {

// An empty optional means that no command is known. An unlisted ID, an empty ID_LIKE and an empty
// text must all end there instead of in a guess.
TEST(Distro, PipxCommandFollowsIdThenIdLike) {
  struct Case {
    const char* os_release;
    std::optional<std::string> command;
  } cases[] = {
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\nVERSION_ID=\"12\"\n",
       "sudo apt install pipx"},
      {"NAME=\"Ubuntu\"\nID=ubuntu\nID_LIKE=debian\n", "sudo apt install pipx"},
      {"ID=linuxmint\nID_LIKE=\"ubuntu debian\"\n", "sudo apt install pipx"},
      {"ID=fedora\nVERSION_ID=40\n", "sudo dnf install pipx"},
      {"ID=\"rocky\"\nID_LIKE=\"rhel centos fedora\"\n", "sudo dnf install pipx"},
      {"ID=arch\n", "sudo pacman -S python-pipx"},
      {"ID=manjaro\nID_LIKE=arch\n", "sudo pacman -S python-pipx"},
      {"ID=\"opensuse-tumbleweed\"\nID_LIKE=\"opensuse suse\"\n",
       "sudo zypper install python3-pipx"},
      {"ID='opensuse-leap'\n", "sudo zypper install python3-pipx"},
      // Case, comments, spaces around lines and an unknown distribution.
      {"# ID=debian\n  ID=Debian  \n", "sudo apt install pipx"},
      {"ID=gentoo\n", std::nullopt},
      {"ID=nixos\nID_LIKE=\"\"\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pipx_install_command(parse_os_release(c.os_release)), c.command) << c.os_release;
}

TEST(Distro, QuotedValuesAreUnescaped) {
  // The parser sees ID="my\"os", so the escaped quote must not end the value and its backslash
  // must go.
  OsRelease release = parse_os_release("ID=\"my\\\"os\"\nID_LIKE='a b'  \n");
  EXPECT_EQ(release.id, "my\"os");
  EXPECT_EQ(release.id_like, (std::vector<std::string>{"a", "b"}));
}

TEST(Distro, AdviceReadsTheFileOrFallsBackToGeneralWords) {
  testing::TempDir dir;
  testing::write_file(dir.path() / "os-release", "ID=fedora\n");
  EXPECT_EQ(pipx_install_advice((dir.path() / "os-release").string()), "sudo dnf install pipx");
  EXPECT_EQ(pipx_install_advice((dir.path() / "missing").string()),
            "install pipx with your system's package manager");
}

#if !defined(__APPLE__)
TEST(LinuxTexts, AdviceUsesTheDistributionsCommandAndNeverHomebrew) {
  testing::TempDir dir;
  testing::write_file(dir.path() / "os-release", "ID=ubuntu\nID_LIKE=debian\n");
  HostConfig config;
  config.layout.os_release = (dir.path() / "os-release").string();
  const std::string hint = shared_venv_hint(config);
  EXPECT_NE(hint.find("(sudo apt install pipx)"), std::string::npos) << hint;
  EXPECT_NE(hint.find(config.settings.install_script_url() + " | bash"), std::string::npos);
  for (const std::string& text : {hint, pipx_venv_failure_line(), pipx_advice(config)}) {
    for (const char* foreign : {"brew", "Homebrew", "python@3"})
      EXPECT_EQ(text.find(foreign), std::string::npos) << text;
  }
}

// No text of the host names Homebrew's commands or formulae (its folder names on the search path
// are not shown to anyone).
TEST(LinuxTexts, TheBuiltHostHoldsNoHomebrewAdvice) {
  const std::string binary = testing::read_file(CORVANE_DISPATCH_BIN);
  // A search in an empty or truncated file would find none of the words and pass, so the size is
  // checked first.
  ASSERT_GT(binary.size(), 100000u);
  for (const char* foreign : {"Homebrew", "brew install", "python@3"})
    EXPECT_EQ(binary.find(foreign), std::string::npos) << foreign;
}
#endif

}  // namespace
}  // namespace corvane
