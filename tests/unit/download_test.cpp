/*
 * Checks three things: which work folders make_private_dir accepts, how the Python download writes
 * an archive from a loopback server, and which network cause and sentence a finished download
 * comes to. The folder tests turn each check into an optional text, where nothing means accepted.
 * The download test runs the real download_archive on a fake machine and compares the saved file,
 * the request and the last progress event. The table at the end starts no tool and no server: it
 * hands canned output to the functions that name the cause, then compares the text made from it.
 */
#include "installer/download.h"

#include "recording_sink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "environment/network_failure_text.h"
#include "installer/download_causes.h"
#include "loopback_http.h"
#include "support/paths.h"
#include "support/process.h"
#include "test_support.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// An absolute path, so starting it needs no PATH search, but the host must have an interpreter
// there.
constexpr const char* kPython = "/usr/bin/python3";

// Gives nullopt for an accepted folder, otherwise the reason as text. The inner call passes a
// PrivateDirCheck, so it picks the other overload and does not recurse.
std::optional<std::string> private_dir_problem(const fs::path& dir) {
  PrivateDirCheck check = make_private_dir(dir);
  if (check.ok())
    return std::nullopt;
  return private_dir_problem(check);
}

// Uses lstat, so a link would report its own mode and not its target's. The mask keeps the setuid,
// setgid and sticky bits too, so a comparison with 0700 fails if one of them is set. A failed
// lstat leaves the zeroed struct and gives 0.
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
  // The target would pass if checked directly (own folder, mode 0700), so the refusal below can
  // come only from the link.
  fs::permissions(target, fs::perms::owner_all);

  fs::path link = tmp.path() / "link";
  fs::create_directory_symlink(target, link);
  EXPECT_EQ(private_dir_problem(link), "it is a symbolic link");

  fs::path file = tmp.path() / "file";
  testing::write_file(file, "x");
  EXPECT_EQ(private_dir_problem(file), "it is not a folder");

  fs::path open = tmp.path() / "open";
  fs::create_directory(open);
  // Set explicitly because the mode that create_directory leaves depends on the umask. 0700 + 0050
  // + 0005 gives the 0755 in the expected text.
  fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  EXPECT_EQ(private_dir_problem(open), "other users may use it (mode 0755)");

  // The parent "no" does not exist, and the check must report that instead of creating the missing
  // levels.
  std::optional<std::string> missing_parent = private_dir_problem(tmp.path() / "no" / "work");
  ASSERT_TRUE(missing_parent);
  // rfind from position 0 is a prefix test; what follows the system's error text is left open.
  EXPECT_EQ(missing_parent->rfind("it could not be created (No such file or directory", 0), 0u)
      << *missing_parent;
}

TEST(PrivateDir, RefusesAFolderOfAnotherUser) {
  testing::TempDir tmp;
  fs::path theirs = tmp.path() / "theirs";
  fs::create_directory(theirs);
  // Mode 0700 rules out the complaint about other users' access, so the owner is the one thing
  // wrong.
  fs::permissions(theirs, fs::perms::owner_all);
  if (chown(theirs.c_str(), 65534, 65534) != 0)
    GTEST_SKIP() << "only root can hand a folder to another user";
  EXPECT_EQ(private_dir_problem(theirs), "it belongs to another user");
}

// The Python download, with no curl on the machine: the address and the file reach it as
// arguments, so a folder whose path holds quotes, backslashes and spaces is written as it is.
TEST(PythonDownload, WritesIntoAFolderWhosePathHoldsQuotesBackslashesAndSpaces) {
  // The length is given because the bytes hold a zero, where a plain C string would end after 16.
  // The 19 are 2 + 14 + 2 and the literal's closing zero, so a download that treats the archive as
  // text would be noticed.
  const std::string bytes = std::string("\x1f\x8b archive bytes\0\xff", 19);
  testing::LoopbackHttpServer server(
      {{"/corvane/corvane-cli/archive/refs/heads/main.tar.gz", testing::HttpResponse{200, bytes}}});
  testing::FakeMachine machine;
  // A proxy taken over from the host's environment could catch the request meant for the loopback
  // server.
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
  // One request means no retry and no second attempt. It must be an ASSERT, since the next lines
  // index the first element.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].method, "GET");
  EXPECT_EQ(server.requests()[0].headers.at("user-agent"), "corvane-desktop");
  EXPECT_EQ(sink.events().back(),
            (testing::ProgressEvent{"Downloading CLI", 47, "Downloaded 100%"}));
}

// The address the download asked for. Its host, github.com, appears in the expected text when the
// tool's output names no host of its own.
constexpr const char* kArchive =
    "https://github.com/corvane/corvane-cli/archive/refs/heads/main.tar.gz";

// A download's end, as curl or the Python download leaves it, and the words it comes to.
struct EndCase {
  // Also the test's name in GoogleTest, so it may hold only letters, digits and underscores.
  std::string label;
  bool curl;
  int exit_code;       // curl's
  CurlReport report;   // curl's
  std::string output;  // the tool's lines
  NetworkCause cause;
  std::string text;  // network_failure_text
};

// GoogleTest finds this by argument lookup and prints the label on a failure instead of the
// struct's raw bytes.
void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.label;
}

class DownloadEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(DownloadEnd, IsNamedByWhatOnlyThisDownloadAsked) {
  const EndCase& c = GetParam();
  // 300 is the time limit in seconds that the deadline texts repeat. Percentages are rounded down:
  // 850 of 1000 is 85 %, and 169999999 of 200000000 is 84 %, not 85 %. That larger count times 100
  // no longer fits in 32 bits, so the sum needs a wider type.
  NetworkFailure failure =
      c.curl ? curl_download_cause(CurlRun{c.exit_code, c.report, c.output, kArchive, {}, 0}, 300)
             : python_download_cause(c.output, kArchive, 300);
  EXPECT_EQ(failure.cause, c.cause);
  // A kNone case has no sentence to compare; its empty text is a filler.
  if (failure) {
    EXPECT_EQ(network_failure_text(failure), c.text);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, DownloadEnd,
    ::testing::Values(
        EndCase{"CurlUnsupportedProtocolWithoutARedirect", true, 1, CurlReport{0, 0, "", ""},
                "curl: (1) Protocol \"gopher\" not supported", NetworkCause::kNone, ""},
        EndCase{"CurlDeadlineWithASize", true, 28, CurlReport{200, 0, kArchive, ""},
                "curl: (28) Operation timed out after 300001 milliseconds with 850 out of 1000 "
                "bytes received",
                NetworkCause::kDeadline,
                "The download from github.com was stopped: only 85 % arrived in 300 s: the "
                "connection is too slow."},
        EndCase{"CurlDeadlineOfALargeArchive", true, 28, CurlReport{200, 0, kArchive, ""},
                "curl: (28) Operation timed out after 300001 milliseconds with 169999999 out of "
                "200000000 bytes received",
                NetworkCause::kDeadline,
                "The download from github.com was stopped: only 84 % arrived in 300 s: the "
                "connection is too slow."},
        EndCase{"CurlDeadlineWithoutASize", true, 28, CurlReport{200, 0, kArchive, ""},
                "curl: (28) Operation timed out after 300001 milliseconds with 850 bytes received",
                NetworkCause::kDeadline,
                "The download from github.com was stopped: it did not finish in 300 s: the "
                "connection is too slow."},
        // Nothing arrived: the server did not answer, which curl's own reader tells.
        EndCase{"CurlTimeOutWithNothing", true, 28, CurlReport{0, 0, kArchive, ""},
                "curl: (28) Operation timed out after 20001 milliseconds with 0 bytes received",
                NetworkCause::kNone, ""},
        EndCase{"CurlTooSlow", true, 28, CurlReport{200, 0, kArchive, ""},
                "curl: (28) Operation too slow. Less than 1 bytes/sec transferred the last 30 "
                "seconds",
                NetworkCause::kNone, ""},
        EndCase{"PythonRefusedARedirect",
                false,
                1,
                {},
                "network failure (insecure-redirect): codeload.github.com "
                "file:///etc/passwd\n",
                NetworkCause::kInsecureRedirect,
                "codeload.github.com redirected the download to file:///etc/passwd, which is not "
                "a secure address; nothing was downloaded from it."},
        EndCase{"PythonRedirectLoop",
                false,
                1,
                {},
                "network failure (redirect-loop): github.com\n",
                NetworkCause::kRedirectLoop,
                "github.com redirected the download round in a circle."},
        EndCase{"PythonDeadline",
                false,
                1,
                {},
                "Downloaded 84%\nnetwork failure (deadline): 850 of 1000 bytes\n",
                NetworkCause::kDeadline,
                "The download from github.com was stopped: only 85 % arrived in 300 s: the "
                "connection is too slow."},
        EndCase{"PythonTimeOutIsNotItsOwn",
                false,
                1,
                {},
                "network failure (timeout): slower than 1 byte/s for 30 s\n",
                NetworkCause::kNone,
                ""}),
    [](const auto& tested) { return tested.param.label; });

}  // namespace
}  // namespace corvane
