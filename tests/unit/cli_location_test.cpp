#include "environment/cli_location.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace corvane {
namespace {

using testing::FakeMachine;
namespace fs = std::filesystem;

// The empty __main__.py is what makes the folder count: a tree with src/cvn_cli but without that
// file is passed over in a later test.
fs::path checkout(const fs::path& root) {
  testing::write_file(root / "src/cvn_cli/__main__.py", "");
  return root;
}

void expect_invocation(const std::optional<CliInvocation>& got, const std::string& program,
                       const std::vector<std::string>& leading,
                       const std::optional<std::string>& source_dir) {
  // ASSERT leaves this helper before the empty optional is dereferenced; the calling test itself
  // goes on.
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->program, program);
  EXPECT_EQ(got->leading_args, leading);
  EXPECT_EQ(got->source_dir, source_dir);
}

TEST(LocateCli, NamedCheckoutWithItsOwnVirtualEnvironment) {
  FakeMachine machine;
  fs::path src = checkout(machine.root() / "cli");
  machine.tool("cvn", "exit 0");
  // The detour through ".." has to be gone from the answer, which is compared with the plain path
  // of the checkout.
  machine.env().set("CVN_CLI_SRC", src.string() + "/../cli");

  testing::write_script(src / ".venv/bin/python", "exit 0");
  expect_invocation(locate_cli(machine.config(), ToolEnv(machine.config())),
                    (src / ".venv/bin/python").string(), {"-m", "cvn_cli"}, src.string());

  // With both programs in .venv/bin the cvn script wins over python, and it needs no "-m cvn_cli"
  // in front.
  testing::write_script(src / ".venv/bin/cvn", "exit 0");
  expect_invocation(locate_cli(machine.config(), ToolEnv(machine.config())),
                    (src / ".venv/bin/cvn").string(), {}, src.string());
}

TEST(LocateCli, CheckoutWithoutVirtualEnvironmentUsesTheDiscoveredPython) {
  FakeMachine machine;
  fs::path src = checkout(machine.root() / "cli");
  machine.env().set("CVN_CLI_SRC", src.string());
  auto python =
      machine.tool("python3.12", "[ \"$1\" = --version ] && echo 'Python 3.12.2'; exit 0");
  expect_invocation(locate_cli(machine.config(), ToolEnv(machine.config())), python.string(),
                    {"-m", "cvn_cli"}, src.string());

  // Without Python 3.11+ the checkout is dropped for the installed CLI, without a source dir.
  fs::remove(python);
  auto cvn = machine.tool("cvn", "exit 0");
  expect_invocation(locate_cli(machine.config(), ToolEnv(machine.config())), cvn.string(), {},
                    std::nullopt);
}

TEST(LocateCli, NamedFolderThatIsNoCheckoutFallsToTheDevelopmentCheckout) {
  FakeMachine machine;
  // The package folder is there but holds no __main__.py.
  fs::create_directories(machine.root() / "not-a-checkout/src/cvn_cli");
  machine.env().set("CVN_CLI_SRC", (machine.root() / "not-a-checkout").string());
  // A copy, so setting dev_checkout below leaves the machine's own config alone.
  HostConfig config = machine.config();
  fs::path dev = checkout(machine.root() / "dev-cli");
  testing::write_script(dev / ".venv/bin/cvn", "exit 0");
  config.settings.dev_checkout = dev.string();
  expect_invocation(locate_cli(config, ToolEnv(config)), (dev / ".venv/bin/cvn").string(), {},
                    dev.string());

  config.settings.dev_checkout = (machine.root() / "missing").string();
  auto cvn = machine.tool("cvn", "exit 0");
  expect_invocation(locate_cli(config, ToolEnv(config)), cvn.string(), {}, std::nullopt);
}

// Anyone could have filled a checkout that others may write to.
TEST(LocateCli, ADevelopmentCheckoutOthersMayWriteIsNotRun) {
  FakeMachine machine;
  HostConfig config = machine.config();
  fs::path dev = checkout(machine.root() / "dev-cli");
  testing::write_script(dev / ".venv/bin/cvn", "exit 0");
  // Write permission for others on the top folder is enough to rule the checkout out, although its
  // .venv/bin/cvn could be run.
  fs::permissions(dev, fs::perms::others_write, fs::perm_options::add);
  config.settings.dev_checkout = dev.string();
  auto cvn = machine.tool("cvn", "exit 0");
  expect_invocation(locate_cli(config, ToolEnv(config)), cvn.string(), {}, std::nullopt);

  // The same folder named by CVN_CLI_SRC is the user's own choice.
  machine.env().set("CVN_CLI_SRC", dev.string());
  expect_invocation(locate_cli(machine.config(), ToolEnv(machine.config())),
                    (dev / ".venv/bin/cvn").string(), {}, dev.string());
}

TEST(LocateCli, NothingFoundGivesTheNotFoundTexts) {
  FakeMachine machine;
  EXPECT_FALSE(locate_cli(machine.config(), ToolEnv(machine.config())).has_value());
  CommandResult result = cli_not_found_result();
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.stdout_text, "");
  EXPECT_EQ(result.stderr_text,
            "`cvn` not found. Install the CLI first, or keep corvane-cli next to this app.");
  EXPECT_EQ(result.hint, "Use the Install CLI step, then retry.");
}

}  // namespace
}  // namespace corvane
