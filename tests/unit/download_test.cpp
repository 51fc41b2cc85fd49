#include "installer/download.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "loopback_http.h"
#include "support/paths.h"
#include "support/process.h"
#include "test_support.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPython = "/usr/bin/python3";

std::optional<std::string> private_dir_problem(const fs::path& dir) {
  return make_private_dir(dir);
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(PrivateDir, IsCreatedForThisUserAlone) {
  testing::TempDir tmp;
  fs::path dir = tmp.path() / "work";
  EXPECT_EQ(private_dir_problem(dir), std::nullopt);
  EXPECT_EQ(mode_of(dir), 0700u);
  // Its own earlier private folder is accepted as it is.
  EXPECT_EQ(private_dir_problem(dir), std::nullopt);
}

TEST(PrivateDir, RefusesWhatAnotherUserCouldHavePrepared) {
  testing::TempDir tmp;
  fs::path target = tmp.path() / "target";
  fs::create_directory(target);
  fs::permissions(target, fs::perms::owner_all);

  fs::path link = tmp.path() / "link";
  fs::create_directory_symlink(target, link);
  EXPECT_EQ(private_dir_problem(link), "it is a symbolic link");

  fs::path file = tmp.path() / "file";
  testing::write_file(file, "x");
  EXPECT_EQ(private_dir_problem(file), "it is not a folder");

  fs::path open = tmp.path() / "open";
  fs::create_directory(open);
  fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  EXPECT_EQ(private_dir_problem(open), "other users may use it (mode 0755)");

  std::optional<std::string> missing_parent = private_dir_problem(tmp.path() / "no" / "work");
  ASSERT_TRUE(missing_parent);
  EXPECT_EQ(missing_parent->rfind("it could not be created (No such file or directory", 0), 0u)
      << *missing_parent;
}

TEST(PrivateDir, RefusesAFolderOfAnotherUser) {
  testing::TempDir tmp;
  fs::path theirs = tmp.path() / "theirs";
  fs::create_directory(theirs);
  fs::permissions(theirs, fs::perms::owner_all);
  if (chown(theirs.c_str(), 65534, 65534) != 0)
    GTEST_SKIP() << "only root can hand a folder to another user";
  EXPECT_EQ(private_dir_problem(theirs), "it belongs to another user");
}

TEST(PythonStringLiteral, EscapesWhatPythonNeedsEscaped) {
  EXPECT_EQ(python_string_literal(R"(/tmp/a "b" \c)"), R"("/tmp/a \"b\" \\c")");
  EXPECT_EQ(python_string_literal("t\tr\rn\n"), R"("t\tr\rn\n")");
  // NUL before a digit must not read as an octal escape.
  EXPECT_EQ(python_string_literal(std::string("\0"
                                              "1",
                                              2)),
            R"("\x001")");
  EXPECT_EQ(python_string_literal("\x7f\xc2\x85\xe2\x80\x8b"), R"("\x7f\x85\u200b")");
  EXPECT_EQ(python_string_literal("é ✓ 🙂"), "\"é ✓ 🙂\"");
}

TEST(PythonStringLiteral, ReadsBackAsTheSameTextInPython) {
  const std::string text = "a\"b\\c d\te\rf\ng\x01h\x7f\xc2\x85\xe2\x80\x8b\xf3\xa0\x80\x81é🙂'";
  RunOutcome run = corvane::run(
      Command{kPython,
              {"-c", "import sys; sys.stdout.buffer.write(" + python_string_literal(text) +
                         ".encode('utf-8', 'surrogatepass'))"}});
  ASSERT_EQ(run.state, RunOutcome::State::Exited) << run.error;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, text);
}

TEST(PythonDownload, WritesIntoAFolderWhosePathHoldsQuotesBackslashesAndSpaces) {
  const std::string bytes = std::string("\x1f\x8b archive bytes\0\xff", 19);
  testing::LoopbackHttpServer server(
      {{"/corvane/corvane-cli/archive/refs/heads/main.tar.gz", testing::HttpResponse{200, bytes}}});
  testing::TempDir tmp;
  fs::path dir = tmp.path() / "we\"ird \\ dir";
  fs::create_directory(dir);
  fs::path archive = dir / "cli-main.tar.gz";
  std::string url = server.base_url() + "/corvane/corvane-cli/archive/refs/heads/main.tar.gz";

  Command python{kPython, {"-u", "-c", python_download_program(url, path_text(archive), 30)}};
  python.env.unset("http_proxy");
  python.env.unset("HTTP_PROXY");
  RunOutcome run = corvane::run(python);
  ASSERT_EQ(run.state, RunOutcome::State::Exited) << run.error;
  EXPECT_TRUE(run.status.success()) << run.err;
  EXPECT_EQ(testing::read_file(archive), bytes);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].method, "GET");
}

}  // namespace
}  // namespace corvane
