// Whole-file reads: the content, the limit that stops a huge file, and the reason for a failure.
#include <gtest/gtest.h>

#include <cerrno>

#include "support/file_read.h"
#include "test_support.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

TEST(FileRead, ReadsTheWholeFileAcrossManyReads) {
  TempDir dir;
  // Larger than one read's buffer, with bytes a text reader might trip on.
  std::string content(40000, 'x');
  content[0] = '\0';
  content[20000] = '\n';
  write_file(dir.path() / "big", content);
  FileRead read = read_file(dir.path() / "big");
  EXPECT_TRUE(read.ok());
  EXPECT_EQ(read.content, content);
}

TEST(FileRead, StopsAtTheLimit) {
  TempDir dir;
  write_file(dir.path() / "f", std::string(100, 'a'));
  // [limit, read whole]
  for (auto [limit, whole] :
       {std::pair{size_t{100}, true}, {size_t{99}, false}, {size_t{0}, false}}) {
    FileRead read = read_file(dir.path() / "f", limit);
    EXPECT_EQ(read.ok(), whole) << limit;
    EXPECT_EQ(read.too_large, !whole) << limit;
    EXPECT_LE(read.content.size(), limit);
  }
}

TEST(FileRead, NamesWhyItCouldNotRead) {
  TempDir dir;
  EXPECT_EQ(read_file(dir.path() / "missing").error, ENOENT);
  FileRead folder = read_file(dir.path());
  EXPECT_EQ(folder.error, EISDIR);
  EXPECT_FALSE(folder.ok());
  EXPECT_TRUE(read_file(dir.path() / "missing").content.empty());
}

TEST(FileRead, RefusesALinkOnlyWhenAsked) {
  TempDir dir;
  write_file(dir.path() / "target", "text");
  fs::create_symlink(dir.path() / "target", dir.path() / "link");
  EXPECT_EQ(read_file(dir.path() / "link").content, "text");
  EXPECT_EQ(read_file(dir.path() / "link", static_cast<size_t>(-1), Links::kRefuse).error, ELOOP);
}

}  // namespace
}  // namespace corvane
