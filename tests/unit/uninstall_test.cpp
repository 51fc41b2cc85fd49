// Removing the CLI takes away exactly what the wizard put there.
#include "installer/uninstall.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "installer/cli_path.h"
#include "installer/install_command.h"
#include "installer/platform_texts.h"
#include "recording_sink.h"
#include "support/environ.h"
#include "tar_fixture.h"
#include "test_support.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    found.insert(entry.path().lexically_relative(dir).string());
  return found;
}

TEST(Uninstall, RemovesWhatTheInstallMadeAndNothingElse) {
  testing::FakeMachine machine;
  testing::write_file(machine.home() / ".bashrc", "alias ll='ls -l'\n");
  const auto before = listing(machine.home());

  // What the installs made: pipx's venv (pipx removes it), the private venv, its link, and the
  // PATH block, in a file of the user's and in one the fix made.
  const fs::path pipx_venv = machine.home() / ".local/pipx/venvs/corvane-cli";
  fs::create_directories(pipx_venv / "bin");
  machine.tool("pipx",
               "[ \"$1 $2\" = 'uninstall corvane-cli' ] && rm -rf '" + pipx_venv.string() + "'");
  const fs::path venv = *private_venv_dir(EnvBlock::current());
  fs::create_directories(venv / "bin");
  testing::write_file(venv / "bin/cvn", "#!/bin/sh\n");
  fs::create_symlink(venv / "bin/cvn", machine.user_bin() / "cvn");
  const std::string block = path_block("bash", "$HOME/.local/bin");
  testing::write_file(machine.home() / ".bashrc", "alias ll='ls -l'\n" + block);
  testing::write_file(machine.home() / ".profile", block);

  EXPECT_EQ(uninstall_plan(machine.config()).size(), 5u);
  const UninstallResult result = uninstall_cli(machine.config());
  EXPECT_TRUE(result.result.ok) << result.result.stderr_text;
  EXPECT_EQ(result.removed,
            (std::vector<std::string>{
                "pipx's corvane-cli", "the link " + (machine.user_bin() / "cvn").string(),
                "the private virtual environment " + venv.string(),
                "the PATH block in " + (machine.home() / ".bashrc").string(),
                "the PATH block in " + (machine.home() / ".profile").string()}));
  EXPECT_EQ(testing::read_file(machine.home() / ".bashrc"), "alias ll='ls -l'\n");
  fs::remove(machine.user_bin() / "pipx");  // the test's own fake
  // Empty parent folders (pipx's home, the data folder) may stay: they hold nothing of ours.
  auto after = listing(machine.home());
  std::erase_if(after, [&](const std::string& path) {
    const fs::path full = machine.home() / path;
    if (before.count(path) || !fs::is_directory(full))
      return false;
    for (const auto& entry : fs::recursive_directory_iterator(full)) {
      if (!entry.is_directory())
        return false;
    }
    return true;
  });
  EXPECT_EQ(after, before);
}

// A route the install takes on a fake machine, and the fake tools that take it.
struct RouteCase {
  const char* name;
  std::string pipx;  // the fake pipx's body; empty for none
  bool managed;      // the interpreter is externally managed: the private venv
};

void PrintTo(const RouteCase& c, std::ostream* os) {
  *os << c.name;
}

// pipx as far as the install and the removal see it: its venv of the CLI and its link.
const char* kFakePipx = R"(venv="$HOME/.local/pipx/venvs/corvane-cli"
case "$1" in
  install) mkdir -p "$venv/bin"
           printf '#!/bin/sh\necho cvn 1.0.0\n' > "$venv/bin/cvn"; chmod +x "$venv/bin/cvn"
           ln -sf "$venv/bin/cvn" "$HOME/.local/bin/cvn" ;;
  uninstall) rm -rf "$venv" "$HOME/.local/bin/cvn" ;;
esac)";

const RouteCase kRoutes[] = {
    {"Pipx", kFakePipx, false},
    {"PrivateVenv", "", true},
};

class UninstallAfterInstall : public ::testing::TestWithParam<RouteCase> {};

// The listing of HOME before a real install through the pipeline equals the listing after the
// removal, but for the install's transcripts.
TEST_P(UninstallAfterInstall, LeavesHomeAsItWasBeforeTheInstall) {
  const RouteCase& c = GetParam();
  testing::FakeMachine machine;
  const fs::path tmp = machine.root() / "tmp";
  fs::create_directories(tmp);
  machine.env().set("TMPDIR", tmp.string());
  machine.env().unset("XDG_DATA_HOME");
  machine.env().unset("XDG_CACHE_HOME");
  testing::write_source_archive(machine.root() / "source.tar.gz");
  machine.tool("curl",
               R"(out=; prev=; for a in "$@"; do [ "$prev" = -o ] && out="$a"; prev="$a"; done
cp ')" + (machine.root() / "source.tar.gz").string() +
                   R"(' "$out")");
  const fs::path stdlib = machine.root() / "usr/lib/python3.12";
  if (c.managed)
    testing::write_file(stdlib / "EXTERNALLY-MANAGED", "[externally-managed]\n");
  // `-m venv DIR` makes an environment whose python installs a cvn beside itself.
  const fs::path venv_python = machine.root() / "venv-python";
  testing::write_script(venv_python, R"(here=$(dirname "$0")
printf '#!/bin/sh\necho cvn 2.0.0\n' > "$here/cvn"; chmod +x "$here/cvn")");
  machine.tool("python3.12",
               "case \"$1\" in\n"
               "  --version) echo 'Python 3.12.1' ;;\n"
               "  -c) case \"$2\" in *sysconfig*) echo '" +
                   stdlib.string() +
                   "';; esac ;;\n"
                   "  -m) case \"$2\" in\n"
                   "        venv) mkdir -p \"$3/bin\" && cp '" +
                   venv_python.string() +
                   "' \"$3/bin/python\" ;;\n"
                   "        *) exit 1 ;;\n"
                   "      esac ;;\n"
                   "esac");
  if (!c.pipx.empty())
    machine.tool("pipx", c.pipx);
  // A home that has been used: the usual folders are there already.
  for (const char* dir : {".cache", ".local/share", ".local/pipx/venvs"})
    fs::create_directories(machine.home() / dir);
  const auto before = listing(machine.home());

  testing::RecordingSink sink;
  const InstallResult installed = install_cli(machine.config(), sink);
  ASSERT_TRUE(installed.ok()) << installed.result.stderr_text;
  ASSERT_TRUE(fs::is_symlink(machine.user_bin() / "cvn"));
  const UninstallResult removed = uninstall_cli(machine.config());
  EXPECT_TRUE(removed.result.ok) << removed.result.stderr_text;

  auto after = listing(machine.home());
  // The transcripts stay for the user to read, and GLib keeps its settings cache (the desktop's
  // proxy settings are read through it) wherever it is first asked.
  std::erase_if(after, [](const std::string& path) {
    return path.starts_with(".cache/corvane") || path.starts_with(".cache/dconf");
  });
  EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(Routes, UninstallAfterInstall, ::testing::ValuesIn(kRoutes),
                         [](const auto& tested) { return std::string(tested.param.name); });

// A start-up file and what the removal leaves of it: every whole marked block goes (older fixes
// may have left more than one), the user's own lines and a block without its end marker stay.
struct StartupFileBlocks {
  const char* name;
  std::string before;
  std::optional<std::string> after;  // nothing: the file is removed, it held only our blocks
};

void PrintTo(const StartupFileBlocks& c, std::ostream* os) {
  *os << c.name;
}

const std::string kBlockA = path_block("dash", "/old/bin");
const std::string kBlockB = path_block("dash", "$HOME/.local/bin");
const std::string kUnended = "# Added by Corvane Setup\nPATH=/x:$PATH\n";

class PathBlocksRemoved : public ::testing::TestWithParam<StartupFileBlocks> {};

TEST_P(PathBlocksRemoved, LeavesNoMarkedBlockAndEveryLineOfTheUsers) {
  testing::FakeMachine machine;
  const fs::path profile = machine.home() / ".profile";
  testing::write_file(profile, GetParam().before);
  EXPECT_EQ(uninstall_plan(machine.config()),
            std::vector<std::string>{"the PATH block in " + profile.string()});
  const UninstallResult result = uninstall_cli(machine.config());
  EXPECT_TRUE(result.result.ok) << result.result.stderr_text;
  EXPECT_EQ(result.removed, std::vector<std::string>{"the PATH block in " + profile.string()});
  if (GetParam().after) {
    EXPECT_EQ(testing::read_file(profile), *GetParam().after);
  } else {
    EXPECT_FALSE(fs::exists(profile));
  }
  EXPECT_TRUE(uninstall_plan(machine.config()).empty()) << "nothing of ours is left";
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, PathBlocksRemoved,
    ::testing::Values(
        StartupFileBlocks{"OneBlock", "umask 022\n" + kBlockB, "umask 022\n"},
        StartupFileBlocks{"TwoOldBlocks", "a\n" + kBlockA + "b\n" + kBlockB + "c\n", "a\nb\nc\n"},
        StartupFileBlocks{"TwoBlocksInARow", kBlockA + kBlockB, std::nullopt},
        StartupFileBlocks{"ABlockWithoutItsEndStays", "a\n" + kBlockA + kUnended + "b\n",
                          "a\n" + kUnended + "b\n"},
        StartupFileBlocks{"NoLastLineFeed", "a\n" + kBlockA + "b", "a\nb"}),
    [](const auto& tested) { return std::string(tested.param.name); });

// How the start-up file itself is kept while its block goes: the removal writes it as the PATH
// fix does.
enum class Shape { kStowLink, kHardLink, kAnotherUsersFile, kOnlyOurBlockBehindALink };

struct KeptFile {
  const char* name;
  Shape shape;
};

class StartupFileKept : public ::testing::TestWithParam<KeptFile> {};

TEST_P(StartupFileKept, LosesOnlyTheBlock) {
  testing::FakeMachine machine;
  const fs::path profile = machine.home() / ".profile";
  const fs::path real = machine.root() / "dotfiles/profile";
  fs::create_directories(real.parent_path());
  const bool only_ours = GetParam().shape == Shape::kOnlyOurBlockBehindALink;
  const std::string mine = only_ours ? "" : "umask 022\n";
  testing::write_file(real, mine + kBlockB);
  switch (GetParam().shape) {
    case Shape::kStowLink:
    case Shape::kOnlyOurBlockBehindALink:
      fs::create_symlink("../dotfiles/profile", profile);
      break;
    case Shape::kHardLink:
      fs::create_hard_link(real, profile);
      break;
    case Shape::kAnotherUsersFile:
      fs::copy_file(real, profile);
      ASSERT_EQ(chown(profile.c_str(), 4242, 4242), 0) << "the tests run as root";
      fs::permissions(profile, fs::perms(0640));
      break;
  }
  struct stat was {};
  ASSERT_EQ(stat(profile.c_str(), &was), 0);

  const UninstallResult result = uninstall_cli(machine.config());
  EXPECT_TRUE(result.result.ok) << result.result.stderr_text;
  EXPECT_EQ(result.removed, std::vector<std::string>{"the PATH block in " + profile.string()});
  EXPECT_EQ(testing::read_file(profile), mine);
  struct stat is {};
  ASSERT_EQ(stat(profile.c_str(), &is), 0);
  // A file that another name shares or another user owns is written in place; the target of a
  // link of the user's own is replaced whole, behind the link.
  if (GetParam().shape == Shape::kHardLink || GetParam().shape == Shape::kAnotherUsersFile) {
    EXPECT_EQ(is.st_ino, was.st_ino) << "the same file, not a new one in its place";
  }
  EXPECT_EQ(is.st_uid, was.st_uid);
  EXPECT_EQ(is.st_mode, was.st_mode);
  if (GetParam().shape == Shape::kStowLink || only_ours) {
    EXPECT_TRUE(fs::is_symlink(profile)) << "the link stays";
  }
  if (GetParam().shape == Shape::kHardLink) {
    EXPECT_EQ(testing::read_file(real), mine) << "both names see the change";
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, StartupFileKept,
                         ::testing::Values(KeptFile{"StowLink", Shape::kStowLink},
                                           KeptFile{"HardLink", Shape::kHardLink},
                                           KeptFile{"AnotherUsersFile", Shape::kAnotherUsersFile},
                                           KeptFile{"OnlyOurBlockBehindALink",
                                                    Shape::kOnlyOurBlockBehindALink}),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST(Uninstall, ACvnThatIsNotOursIsLeftAlone) {
  testing::FakeMachine machine;
  const fs::path cvn = machine.tool("cvn", "echo 'cvn 0.5.0'");
  testing::write_file(machine.home() / ".bashrc", "# Added by Corvane Setup\nno end marker\n");
  EXPECT_TRUE(uninstall_plan(machine.config()).empty());
  const UninstallResult result = uninstall_cli(machine.config());
  EXPECT_FALSE(result.result.ok);
  EXPECT_EQ(result.result.stderr_text,
            "Nothing to remove: this cvn was not installed by Corvane Setup.");
  EXPECT_TRUE(result.removed.empty());
  EXPECT_EQ(testing::read_file(cvn), "#!/bin/sh\necho 'cvn 0.5.0'\n");
  EXPECT_EQ(testing::read_file(machine.home() / ".bashrc"),
            "# Added by Corvane Setup\nno end marker\n");
}

}  // namespace
}  // namespace corvane
