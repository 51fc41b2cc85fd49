// The development checkout is run only from a folder that this user owns and no one else may
// write to.
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>

#include <gtest/gtest.h>

#include "support/settings.h"
#include "test_support.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// What the test puts at the path before asking. With kNothing the path stays empty, so that row's
// mode is not applied to anything.
enum class Made { kFolder, kFile, kLinkToFolder, kNothing };

struct CheckoutCase {
  std::string label;
  Made made;
  mode_t mode;        // of the folder (or file)
  bool another_user;  // judged for a user other than its owner
  bool trusted;
};

// Found by gtest through argument-dependent lookup; a failing case is then shown by its label
// instead of as raw bytes.
void PrintTo(const CheckoutCase& c, std::ostream* os) {
  *os << c.label;
}

class DevCheckout : public ::testing::TestWithParam<CheckoutCase> {};

TEST_P(DevCheckout, IsTrustedOnlyWhenItsOwnerAloneMayWriteIt) {
  const CheckoutCase& c = GetParam();
  testing::TempDir tmp;
  const fs::path folder = tmp.path() / "corvane-cli";
  fs::path named = folder;
  switch (c.made) {
    case Made::kFolder:
      fs::create_directory(folder);
      break;
    case Made::kFile:
      testing::write_file(folder, "");
      break;
    case Made::kLinkToFolder:
      fs::create_directory(folder);
      // For the link case the question is asked about the link, while the chmod below still sets
      // the mode of the folder behind it.
      named = tmp.path() / "link";
      fs::create_directory_symlink(folder, named);
      break;
    case Made::kNothing:
      break;
  }
  if (c.made != Made::kNothing) {
    // The mode is set apart from the creation because creation is subject to the umask: with umask
    // 022 a folder meant to be 0775 would come out as 0755, and the row would no longer test group
    // write.
    ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
  }
  // Giving the folder to someone else would need root, so the user asked about changes instead: if
  // the test runs as 1000, it asks for 1001.
  const uid_t user = c.another_user ? geteuid() + 1 : geteuid();
  EXPECT_EQ(trusted_dev_checkout(named, user), c.trusted);
}

// Each refused folder differs from an accepted one in the user or in a write bit. 01777 shows that
// the sticky bit does not make up for write access by others.
INSTANTIATE_TEST_SUITE_P(
    Folders, DevCheckout,
    ::testing::Values(CheckoutCase{"OwnFolder", Made::kFolder, 0755, false, true},
                      CheckoutCase{"OwnPrivateFolder", Made::kFolder, 0700, false, true},
                      CheckoutCase{"LinkToOwnFolder", Made::kLinkToFolder, 0755, false, true},
                      CheckoutCase{"AnotherUsersFolder", Made::kFolder, 0755, true, false},
                      CheckoutCase{"GroupMayWrite", Made::kFolder, 0775, false, false},
                      CheckoutCase{"OthersMayWrite", Made::kFolder, 0757, false, false},
                      CheckoutCase{"SharedLikeTmp", Made::kFolder, 01777, false, false},
                      CheckoutCase{"AFileThere", Made::kFile, 0644, false, false},
                      CheckoutCase{"NothingThere", Made::kNothing, 0, false, false}),
    [](const auto& tested) { return tested.param.label; });

TEST(DevCheckout, NoneNamedIsNoneTrusted) {
  EXPECT_FALSE(trusted_dev_checkout("", geteuid()));
}

}  // namespace
}  // namespace corvane
