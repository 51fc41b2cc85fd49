// Whole-file reads: the content, the limit that stops a huge file, and the reason for a failure.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "support/file_read.h"
#include "test_support.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// A 40000-byte file has to come back in one string although it takes several reads. The NUL at
// index 0 and the line feed at index 20000 sit in different parts of it, and the final comparison
// covers length and bytes, so a read that stopped at a NUL or lost a chunk would fail.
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
    // The limit is inclusive: the 100-byte file is read whole at limit 100 and is too large at 99
    // and at 0. For a file that is too large only the size of the content is bounded here; the
    // bytes themselves are not checked.
    FileRead read = read_file(dir.path() / "f", limit);
    EXPECT_EQ(read.ok(), whole) << limit;
    EXPECT_EQ(read.too_large, !whole) << limit;
    EXPECT_LE(read.content.size(), limit);
  }
}

// What stands at the path, how it is read, and the answer.
struct FileKindCase {
  const char* name;
  std::function<void(const fs::path&)> make;
  Links links;
  // An errno value, or 0 when the refusal comes from the kind of file instead of a failed system
  // call.
  int error;
  bool not_regular;
};

void make_fifo(const fs::path& at) {
  // ASSERT_EQ returns from this helper only. The test goes on after a failure here, though it is
  // already marked as failed.
  ASSERT_EQ(mkfifo(at.c_str(), 0600), 0);
}

void make_socket(const fs::path& at) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The copy stops one byte short of the array, and the struct starts zeroed, so the path stays
  // NUL-terminated. The path of the temporary folder has to fit in sun_path.
  std::strncpy(address.sun_path, at.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);  // the socket file stays behind
}

void link_to(const fs::path& target, const fs::path& at) {
  fs::create_symlink(target, at);
}

// Refusing links changes the answer for the same path: a dangling link gives ENOENT when followed,
// but counts as not regular when refused, because the link itself is then what stands there.
const FileKindCase kFileKinds[] = {
    {"missing", [](const fs::path&) {}, Links::kFollow, ENOENT, false},
    {"folder", [](const fs::path& at) { fs::create_directory(at); }, Links::kFollow, 0, true},
    {"FIFO without a writer", make_fifo, Links::kFollow, 0, true},
    {"FIFO refusing links", make_fifo, Links::kRefuse, 0, true},
    {"socket", make_socket, Links::kFollow, 0, true},
    {"character device", [](const fs::path& at) { link_to("/dev/zero", at); }, Links::kFollow, 0,
     true},
    {"link to a FIFO",
     [](const fs::path& at) {
       make_fifo(at.string() + ".fifo");
       link_to(at.string() + ".fifo", at);
     },
     Links::kFollow, 0, true},
    {"link refused",
     [](const fs::path& at) {
       testing::write_file(at.string() + ".target", "text");
       link_to(at.string() + ".target", at);
     },
     Links::kRefuse, 0, true},
    {"dangling link followed", [](const fs::path& at) { link_to(at.string() + ".gone", at); },
     Links::kFollow, ENOENT, false},
    {"dangling link refused", [](const fs::path& at) { link_to(at.string() + ".gone", at); },
     Links::kRefuse, 0, true},
    {"link to a folder refused", [](const fs::path& at) { link_to(at.parent_path(), at); },
     Links::kRefuse, 0, true},
};

void PrintTo(const FileKindCase& c, std::ostream* os) {
  *os << c.name;
}

class FileKinds : public ::testing::TestWithParam<FileKindCase> {};

// A FIFO is the case that matters most: a read that waited for its writer would never answer,
// and the test would hang until CTest ends it.
TEST_P(FileKinds, OnlyARegularFileIsRead) {
  TempDir dir;
  const fs::path path = dir.path() / "f";
  GetParam().make(path);
  // The device case is a link to /dev/zero, which has no end. Expecting too_large to be false
  // shows that the kind of file stopped the read, not the 1024-byte limit.
  FileRead read = read_file(path, 1024, GetParam().links);
  EXPECT_FALSE(read.ok());
  EXPECT_EQ(read.error, GetParam().error);
  EXPECT_EQ(read.not_regular, GetParam().not_regular);
  EXPECT_FALSE(read.too_large);
  EXPECT_TRUE(read.content.empty());
}

// GoogleTest accepts only letters, digits and underscores in these names, so case names with
// spaces go through name_words.
INSTANTIATE_TEST_SUITE_P(AtThePath, FileKinds, ::testing::ValuesIn(kFileKinds),
                         [](const auto& tested) { return testing::name_words(tested.param.name); });

TEST(FileRead, FollowsALinkToARegularFileOnlyWhenAllowed) {
  TempDir dir;
  write_file(dir.path() / "target", "text");
  fs::create_symlink(dir.path() / "target", dir.path() / "link");
  EXPECT_EQ(read_file(dir.path() / "link").content, "text");
  EXPECT_TRUE(read_file(dir.path() / "link").ok());
  // Refusing links concerns links alone, so a regular file still reads.
  EXPECT_TRUE(read_file(dir.path() / "target", 100, Links::kRefuse).ok());
}

TEST(FileRead, NamesAFileThatIsNotRegular) {
  EXPECT_EQ(not_regular_file_text("/p/.cvn/gather/outline.json"),
            "/p/.cvn/gather/outline.json is not a regular file.");
}

}  // namespace
}  // namespace corvane
