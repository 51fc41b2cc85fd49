#include "installer/unpack.h"

#include <algorithm>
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
    [](const auto& tested) { return tested.param.label; });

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
                         [](const auto& tested) { return tested.param.label; });

struct TopCase {
  std::string label;
  std::vector<std::pair<std::string, bool>> members;  // name, is a folder
  bool lone;
};

void PrintTo(const TopCase& c, std::ostream* os) {
  *os << c.label;
}

class LoneTopFolder : public ::testing::TestWithParam<TopCase> {};

TEST_P(LoneTopFolder, IsOneFolderWithEveryMemberBelowIt) {
  TopFolder top;
  for (const auto& [name, folder] : GetParam().members)
    top.add(name, folder);
  EXPECT_EQ(top.lone(), GetParam().lone);
}

INSTANTIATE_TEST_SUITE_P(
    Names, LoneTopFolder,
    ::testing::Values(
        TopCase{"GitHubsArchive", {{"cli-main/", true}, {"cli-main/a", false}}, true},
        TopCase{"FolderWithoutItsOwnEntry", {{"top/a", false}, {"top/b/c", false}}, true},
        TopCase{"DotFirst", {{"./", true}, {"./top/", true}, {"./top/a", false}}, true},
        TopCase{"TwoFolders", {{"a/x", false}, {"b/y", false}}, false},
        TopCase{"FileBesideTheFolder", {{"top/a", false}, {"README", false}}, false},
        TopCase{"OneFileAlone", {{"pyproject.toml", false}}, false},
        TopCase{"EmptyFolderAlone", {{"top/", true}}, true}, TopCase{"Nothing", {}, false}),
    [](const auto& tested) { return tested.param.label; });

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
  options.strip_lone_top_folder = true;
  std::vector<int> percents;
  options.progress = [&](const UnpackProgress& progress) {
    seen.emplace_back(progress.member);
    percents.push_back(progress.percent());
  };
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
  EXPECT_TRUE(outcome.stripped_top_folder);
  EXPECT_EQ(seen.back(), "cli-main/copy.toml");
  EXPECT_EQ(percents.size(), 4u) << "the top folder itself is not written";
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_EQ(percents.back(), 100);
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
  options.strip_lone_top_folder = c.strip;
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
                    {{"top/a", Member::kFile, "x"}, {"top/l", Member::kSymlink, "../escaped"}},
                    true,
                    UnpackError::kUnsafeMember,
                    "top/l"},
        // Each link reads as inside by its words; together they lead to the folder's parent.
        HostileCase{"LinksThatLeadOutTogether",
                    {{"top/a", Member::kFile, "x"},
                     {"top/d", Member::kSymlink, "."},
                     {"top/e", Member::kSymlink, "d/.."}},
                    true,
                    UnpackError::kUnsafeMember,
                    "top/e"},
        HostileCase{"HardlinkToAbsolute",
                    {{"top/a", Member::kFile, "x"}, {"top/h", Member::kHardlink, "OUT/secret"}},
                    true,
                    UnpackError::kUnsafeMember,
                    "top/h"},
        HostileCase{"HardlinkThroughALink",
                    {{"top/a", Member::kFile, "x"},
                     {"top/d", Member::kSymlink, "."},
                     {"top/h", Member::kHardlink, "top/d/x"}},
                    true,
                    UnpackError::kUnsafeMember,
                    "top/h"}),
    [](const auto& tested) { return tested.param.label; });

TEST_F(Unpack, StopsAtTheSizeLimitAndKeepsNothing) {
  UnpackOptions options;
  options.strip_lone_top_folder = true;
  options.max_bytes = 1'000'000;
  UnpackOutcome outcome = unpack(
      {{"top/small", Member::kFile, "x"}, {"top/bomb", Member::kFile, std::string(3 << 20, '\0')}},
      options);
  EXPECT_EQ(outcome.error, UnpackError::kTooLarge);
  EXPECT_EQ(outcome.member, "top/bomb");
  EXPECT_TRUE(folder_is_empty(dest_));
  EXPECT_EQ(unpack_failure(outcome, "the archive", options).stderr_text,
            "the archive unpacks to more than 1 MB, far more than the CLI's source. Nothing "
            "from it was kept.");
}

TEST_F(Unpack, KeepsAnArchiveWithoutALoneTopFolderAsItIs) {
  UnpackOptions options;
  options.strip_lone_top_folder = true;
  UnpackOutcome outcome = unpack({{"pyproject.toml", Member::kFile, "[project]\n"},
                                  {"src/cvn_cli/", Member::kDir, ""},
                                  {"src/cvn_cli/__init__.py", Member::kFile, "v = 1\n"}},
                                 options);
  ASSERT_TRUE(outcome.ok()) << outcome.member << ": " << outcome.detail;
  EXPECT_FALSE(outcome.stripped_top_folder);
  EXPECT_EQ(testing::read_file(dest_ / "pyproject.toml"), "[project]\n");
  EXPECT_EQ(testing::read_file(dest_ / "src/cvn_cli/__init__.py"), "v = 1\n");
}

TEST_F(Unpack, StripsALoneTopFolderNamedFromDot) {
  UnpackOptions options;
  options.strip_lone_top_folder = true;
  UnpackOutcome outcome =
      unpack({{"./", Member::kDir, ""}, {"./top/setup.py", Member::kFile, "x"}}, options);
  ASSERT_TRUE(outcome.ok()) << outcome.member << ": " << outcome.detail;
  EXPECT_EQ(testing::read_file(dest_ / "setup.py"), "x");
}

struct RefusalCase {
  std::string label;
  std::vector<Member> members;
  UnpackError error;
  std::string member;
  std::string text;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.label;
}

class RefusedBeforeWriting : public Unpack, public ::testing::WithParamInterface<RefusalCase> {};

// These are known from the first reading, so not one member is written.
TEST_P(RefusedBeforeWriting, WritesNothingAndSaysWhy) {
  const RefusalCase& c = GetParam();
  UnpackOptions options;
  options.strip_lone_top_folder = true;
  options.max_members = 3;
  options.max_bytes = 1000;
  int written = 0;
  options.progress = [&](const UnpackProgress&) { ++written; };
  UnpackOutcome outcome = unpack(c.members, options);
  EXPECT_EQ(outcome.error, c.error);
  EXPECT_EQ(outcome.member, c.member);
  EXPECT_EQ(written, 0);
  EXPECT_TRUE(folder_is_empty(dest_));
  EXPECT_EQ(unpack_failure(outcome, "the archive", options).stderr_text, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Archives, RefusedBeforeWriting,
    ::testing::Values(
        RefusalCase{"TooManyMembers",
                    {{"top/", Member::kDir, ""},
                     {"top/a", Member::kFile, "a"},
                     {"top/b", Member::kFile, "b"},
                     {"top/c", Member::kFile, "c"}},
                    UnpackError::kTooManyFiles,
                    "top/c",
                    "the archive holds more than 3 files, far more than the CLI's source. Nothing "
                    "from it was kept."},
        RefusalCase{"OnlyLinks",
                    {{"top/", Member::kDir, ""},
                     {"top/a", Member::kSymlink, "b"},
                     {"top/c", Member::kHardlink, "top/a"}},
                    UnpackError::kOnlyLinks,
                    "",
                    "the archive holds only links, not one file: it is no source of the CLI. "
                    "Nothing from it was kept."},
        RefusalCase{
            "LargerThanTheLimitByItsHeaders",
            {{"top/a", Member::kFile, "a"}, {"top/big", Member::kFile, std::string(2000, 'x')}},
            UnpackError::kTooLarge,
            "top/big",
            "the archive unpacks to more than 1 MB, far more than the CLI's source. "
            "Nothing from it was kept."}),
    [](const auto& tested) { return tested.param.label; });

TEST(UnpackFailure, GroupsTheMemberLimitsDigits) {
  UnpackOutcome outcome;
  outcome.error = UnpackError::kTooManyFiles;
  UnpackOptions options;
  EXPECT_EQ(unpack_failure(outcome, "x.tar.gz", options).stderr_text,
            "x.tar.gz holds more than 100,000 files, far more than the CLI's source. Nothing from "
            "it was kept.");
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
