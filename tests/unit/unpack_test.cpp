#include "installer/unpack.h"

#include <ostream>

#include <gtest/gtest.h>

#include "tar_fixture.h"
#include "test_support.h"

namespace corvane {

// For gtest's messages (found through the enum's namespace).
void PrintTo(UnpackError error, std::ostream* os) {
  *os << "UnpackError " << static_cast<int>(error);
}

namespace {

namespace fs = std::filesystem;
using testing::Member;
using testing::write_tar_gz;

bool folder_is_empty(const fs::path& dir) {
  return fs::is_directory(dir) && fs::directory_iterator(dir) == fs::directory_iterator();
}

struct DestinationCase {
  std::string label;
  std::string name;
  bool strip;
  std::optional<std::string> expected;
};

void PrintTo(const DestinationCase& c, std::ostream* os) {
  *os << c.name << (c.strip ? " (stripped)" : "");
}

class MemberDestination : public ::testing::TestWithParam<DestinationCase> {};

TEST_P(MemberDestination, KeepsEveryMemberInsideTheFolder) {
  const DestinationCase& c = GetParam();
  EXPECT_EQ(member_destination(c.name, c.strip), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, MemberDestination,
    ::testing::Values(
        DestinationCase{"TopFolderItself", "corvane-cli-main/", true, ""},
        DestinationCase{"FileBelowTop", "corvane-cli-main/src/cvn.py", true, "src/cvn.py"},
        DestinationCase{"DotPartsDropped", "top/./a//b", true, "a/b"},
        DestinationCase{"AbsoluteOnceStripped", "top//etc/passwd", true, std::nullopt},
        DestinationCase{"Absolute", "/etc/passwd", false, std::nullopt},
        DestinationCase{"AbsoluteBeforeStrip", "/top/x", true, std::nullopt},
        DestinationCase{"ParentAfterTop", "top/../x", true, std::nullopt},
        DestinationCase{"ParentDeep", "top/a/../../x", true, std::nullopt},
        DestinationCase{"ParentAsTop", "../x", true, std::nullopt},
        DestinationCase{"DotsInAName", "top/a..b/..c", true, "a..b/..c"},
        DestinationCase{"KeptWhole", "pkg/setup.py", false, "pkg/setup.py"}),
    [](const auto& info) { return info.param.label; });

struct LinkCase {
  std::string label;
  std::string link;
  std::string target;
  bool inside;
};

void PrintTo(const LinkCase& c, std::ostream* os) {
  *os << c.link << " -> " << c.target;
}

class LinkTargetInside : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkTargetInside, JudgesTheTargetFromTheLinksOwnFolder) {
  const LinkCase& c = GetParam();
  EXPECT_EQ(link_target_inside(c.link, c.target), c.inside);
}

INSTANTIATE_TEST_SUITE_P(Targets, LinkTargetInside,
                         ::testing::Values(LinkCase{"Sibling", "docs/readme", "index.md", true},
                                           LinkCase{"UpOnce", "docs/readme", "../README.md", true},
                                           LinkCase{"UpTooFar", "docs/readme", "../../x", false},
                                           LinkCase{"AtTopUp", "readme", "../x", false},
                                           LinkCase{"Absolute", "docs/etc", "/etc", false},
                                           LinkCase{"Empty", "docs/x", "", false},
                                           LinkCase{"DownAndUp", "a", "b/c/../../d", true}),
                         [](const auto& info) { return info.param.label; });

class Unpack : public ::testing::Test {
 protected:
  Unpack() {
    fs::create_directories(dest_);
    fs::create_directories(outside_);
  }

  UnpackOutcome unpack(const std::vector<Member>& members, UnpackOptions options = {}) {
    write_tar_gz(archive_, members);
    return unpack_archive_file(archive_, dest_, options);
  }

  testing::TempDir tmp_;
  fs::path archive_ = tmp_.path() / "cli-main.tar.gz";
  fs::path dest_ = tmp_.path() / "work" / "src";
  fs::path outside_ = tmp_.path() / "outside";
};

TEST_F(Unpack, StripsTheTopFolderAndKeepsLinksThatStayInside) {
  std::vector<std::string> seen;
  UnpackOptions options;
  options.strip_top_folder = true;
  options.progress = [&](std::uint64_t, std::string_view member) { seen.emplace_back(member); };
  UnpackOutcome outcome =
      unpack({{"cli-main/", Member::kDir, ""},
              {"cli-main/pyproject.toml", Member::kFile, "[project]\n"},
              {"cli-main/docs/", Member::kDir, ""},
              {"cli-main/docs/README.md", Member::kSymlink, "../pyproject.toml"},
              {"cli-main/copy.toml", Member::kHardlink, "cli-main/pyproject.toml"}},
             options);
  ASSERT_TRUE(outcome.ok()) << outcome.member << ": " << outcome.detail;
  EXPECT_EQ(testing::read_file(dest_ / "pyproject.toml"), "[project]\n");
  EXPECT_EQ(fs::read_symlink(dest_ / "docs/README.md"), "../pyproject.toml");
  EXPECT_EQ(testing::read_file(dest_ / "copy.toml"), "[project]\n");
  EXPECT_EQ(outcome.bytes, 10u);
  EXPECT_EQ(seen.back(), "cli-main/copy.toml");
}

struct HostileCase {
  std::string label;
  std::vector<Member> members;  // "OUT" in a name or target stands for the outside folder
  bool strip;
  UnpackError error;
  std::string member;  // the member named as at fault ("OUT" replaced as above)
};

void PrintTo(const HostileCase& c, std::ostream* os) {
  *os << c.label;
}

class HostileArchive : public Unpack, public ::testing::WithParamInterface<HostileCase> {};

std::string with_outside(std::string text, const fs::path& outside) {
  if (auto at = text.find("OUT"); at != std::string::npos)
    text.replace(at, 3, outside.string());
  return text;
}

TEST_P(HostileArchive, IsRefusedWithNothingWrittenOutsideOrKept) {
  const HostileCase& c = GetParam();
  std::vector<Member> members = c.members;
  for (Member& m : members) {
    m.name = with_outside(m.name, outside_);
    m.body = with_outside(m.body, outside_);
  }
  UnpackOptions options;
  options.strip_top_folder = c.strip;
  UnpackOutcome outcome = unpack(members, options);
  EXPECT_EQ(outcome.error, c.error);
  EXPECT_EQ(outcome.member, with_outside(c.member, outside_));
  EXPECT_TRUE(folder_is_empty(outside_)) << "something was written outside";
  EXPECT_TRUE(folder_is_empty(dest_)) << "a refused archive left files behind";
  EXPECT_FALSE(fs::exists(tmp_.path() / "work" / "escaped"));
}

INSTANTIATE_TEST_SUITE_P(
    Members, HostileArchive,
    ::testing::Values(
        HostileCase{"AbsoluteAfterStrip",
                    {{"top/ok", Member::kFile, "x"}, {"top/OUT/pwned", Member::kFile, "x"}},
                    true,
                    UnpackError::kUnsafeMember,
                    "top/OUT/pwned"},
        HostileCase{"Absolute",
                    {{"OUT/pwned", Member::kFile, "x"}},
                    false,
                    UnpackError::kUnsafeMember,
                    "OUT/pwned"},
        HostileCase{"DotDot",
                    {{"top/../escaped", Member::kFile, "x"}},
                    true,
                    UnpackError::kUnsafeMember,
                    "top/../escaped"},
        HostileCase{"LinkToAbsolute",
                    {{"top/l", Member::kSymlink, "OUT"}, {"top/l/pwned", Member::kFile, "x"}},
                    true,
                    UnpackError::kUnsafeMember,
                    "top/l"},
        HostileCase{"LinkUpAndOut",
                    {{"top/l", Member::kSymlink, "../escaped"}},
                    true,
                    UnpackError::kUnsafeMember,
                    "top/l"},
        // Each link reads as inside by its words; together they lead to the folder's parent.
        HostileCase{"LinksThatLeadOutTogether",
                    {{"top/d", Member::kSymlink, "."}, {"top/e", Member::kSymlink, "d/.."}},
                    true,
                    UnpackError::kUnsafeMember,
                    "top/e"},
        HostileCase{"HardlinkToAbsolute",
                    {{"top/h", Member::kHardlink, "OUT/secret"}},
                    true,
                    UnpackError::kUnsafeMember,
                    "top/h"},
        HostileCase{"HardlinkThroughALink",
                    {{"top/d", Member::kSymlink, "."}, {"top/h", Member::kHardlink, "top/d/x"}},
                    true,
                    UnpackError::kUnsafeMember,
                    "top/h"}),
    [](const auto& info) { return info.param.label; });

TEST_F(Unpack, StopsAtTheSizeLimitAndKeepsNothing) {
  UnpackOptions options;
  options.strip_top_folder = true;
  options.max_bytes = 1'000'000;
  UnpackOutcome outcome = unpack(
      {{"top/small", Member::kFile, "x"}, {"top/bomb", Member::kFile, std::string(3 << 20, '\0')}},
      options);
  EXPECT_EQ(outcome.error, UnpackError::kTooLarge);
  EXPECT_EQ(outcome.member, "top/bomb");
  EXPECT_TRUE(folder_is_empty(dest_));
  EXPECT_EQ(unpack_failure(outcome, "the archive", options.max_bytes).stderr_text,
            "the archive unpacks to more than 1 MB, far more than the CLI's source. Nothing "
            "from it was kept.");
}

TEST_F(Unpack, StopsWhenAsked) {
  UnpackOptions options;
  options.stop = [] { return true; };
  UnpackOutcome outcome = unpack({{"top/a", Member::kFile, "abc"}}, options);
  EXPECT_EQ(outcome.error, UnpackError::kStopped);
  EXPECT_TRUE(folder_is_empty(dest_));
}

TEST_F(Unpack, TellsAPageFromABrokenArchive) {
  testing::write_file(archive_, "<!doctype html><title>Sign in to the network</title>");
  UnpackOutcome page = unpack_archive_file(archive_, dest_, {});
  EXPECT_EQ(page.error, UnpackError::kNotAnArchive);

  std::string noise(200'000, '\0');
  unsigned state = 1;
  for (char& c : noise) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  write_tar_gz(archive_, {{"top/a", Member::kFile, noise}});
  std::string whole = testing::read_file(archive_);
  testing::write_file(archive_, whole.substr(0, whole.size() / 2));
  UnpackOutcome cut = unpack_archive_file(archive_, dest_, {});
  EXPECT_EQ(cut.error, UnpackError::kDamaged);
  EXPECT_TRUE(folder_is_empty(dest_));

  UnpackOutcome missing = unpack_archive_file(tmp_.path() / "missing.tar.gz", dest_, {});
  EXPECT_EQ(missing.error, UnpackError::kUnreadable);
}

}  // namespace
}  // namespace corvane
