/*
 * Checks the two steps that prepare an install: making a work folder that only the current user
 * can enter, and fetching the CLI archive into it with Python. The folder tests build one
 * unsuitable path at a time and compare the reason given. The download test runs the real
 * interpreter against a loopback server and compares the saved bytes, the request and the last
 * progress event.
 */
#include "installer/download.h"

#include "recording_sink.h"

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

// Uses lstat, so a link would report its own mode and not that of its target. The mask drops the
// file type bits: a folder's 040700 becomes 0700.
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
  // The target is itself private, so the link is the one reason left to refuse the path.
  fs::permissions(target, fs::perms::owner_all);

  fs::path link = tmp.path() / "link";
  fs::create_directory_symlink(target, link);
  EXPECT_EQ(private_dir_problem(link), "it is a symbolic link");

  fs::path file = tmp.path() / "file";
  testing::write_file(file, "x");
  EXPECT_EQ(private_dir_problem(file), "it is not a folder");

  fs::path open = tmp.path() / "open";
  fs::create_directory(open);
  // The mode is set explicitly because the one from create_directory depends on the umask.
  fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  EXPECT_EQ(private_dir_problem(open), "other users may use it (mode 0755)");

  // The parent "no" does not exist, and it must not be created on the way. Only the start of the
  // message is compared.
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

// The Python download, with no curl on the machine: the address and the file reach it as
// arguments, so a folder whose path holds quotes, backslashes and spaces is written as it is.
TEST(PythonDownload, WritesIntoAFolderWhosePathHoldsQuotesBackslashesAndSpaces) {
  // The length is explicit because the literal holds a NUL. It counts 2 leading bytes, 14 of text,
  // the NUL, 0xff and the literal's own terminator: 19.
  const std::string bytes = std::string("\x1f\x8b archive bytes\0\xff", 19);
  testing::LoopbackHttpServer server(
      {{"/corvane/corvane-cli/archive/refs/heads/main.tar.gz", testing::HttpResponse{200, bytes}}});
  testing::FakeMachine machine;
  // A proxy setting could send the request elsewhere than to the loopback server.
  for (const char* proxy : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
    machine.env().unset(proxy);
  HostConfig config = machine.config();
  config.settings.cli_repo = server.base_url() + "/corvane/corvane-cli";
  WorkPaths paths = WorkPaths::under(machine.root() / "we\"ird \\ dir");
  fs::create_directories(paths.source);
  testing::RecordingSink sink;
  const ToolEnv env(config);

  DownloadOutcome outcome = download_archive(InstallContext{config, sink, env}, paths, kPython);
  EXPECT_TRUE(outcome.succeeded) << outcome.result.stdout_text;
  EXPECT_FALSE(outcome.failure);
  EXPECT_EQ(testing::read_file(paths.archive), bytes);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].method, "GET");
  EXPECT_EQ(server.requests()[0].headers.at("user-agent"), "corvane-desktop");
  EXPECT_EQ(sink.events().back(),
            (testing::ProgressEvent{"Downloading CLI", 47, "Downloaded 100%"}));
}

}  // namespace
}  // namespace corvane
