// Where commands run: every body on a worker thread of its own, and one install at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "commands/dispatcher.h"
#include "recording_sink.h"
#include "test_support.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::FakeMachine;

struct Outcome {
  Answer answer;
  std::thread::id thread;
};

// Dispatches and returns a future of the answer together with the thread it came from.
std::future<Outcome> start(Dispatcher& dispatcher, const char* name, const Json& args) {
  auto promise = std::make_shared<std::promise<Outcome>>();
  auto future = promise->get_future();
  dispatcher.dispatch(name, args, std::make_shared<testing::RecordingSink>(), [promise](Answer a) {
    promise->set_value(Outcome{std::move(a), std::this_thread::get_id()});
  });
  return future;
}

Outcome wait(std::future<Outcome>& future) {
  EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  return future.get();
}

int lines_of(const fs::path& file) {
  if (!fs::exists(file))
    return 0;
  const std::string text = testing::read_file(file);
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST(DispatcherThreads, EveryCommandAnswersFromAWorkerThread) {
  FakeMachine machine;
  Dispatcher dispatcher{machine.config()};
  struct Case {
    const char* name;
    Json args;
  } cases[] = {
      {"links", Json::object()},
      {"gather_saved_outline", {{"path", (machine.root() / "none").string()}}},
      {"open_folder", {{"path", ""}}},
      {"init_project", {{"path", ""}, {"name", "Acme"}, {"force", false}}},
      {"check_prerequisites", Json::object()},
  };
  for (const auto& c : cases) {
    auto future = start(dispatcher, c.name, c.args);
    Outcome outcome = wait(future);
    EXPECT_FALSE(outcome.answer.rejected) << c.name << ": " << outcome.answer.error;
    EXPECT_NE(outcome.thread, std::this_thread::get_id()) << c.name;
  }
}

TEST(DispatcherThreads, UndecodableCallsAreRejectedAtOnceOnTheCallingThread) {
  FakeMachine machine;
  Dispatcher dispatcher{machine.config()};
  for (const char* name : {"Links", "init_project"}) {
    auto future = start(dispatcher, name, Json::object());
    ASSERT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready) << name;
    Outcome outcome = future.get();
    EXPECT_TRUE(outcome.answer.rejected) << name;
    EXPECT_EQ(outcome.thread, std::this_thread::get_id()) << name;
  }
}

TEST(DispatcherThreads, ASecondInstallIsRefusedWhileOneRuns) {
  FakeMachine machine;
  const fs::path calls = machine.root() / "python-calls";
  const fs::path gate = machine.root() / "gate";
  // Every interpreter probe is logged and waits at the gate, so the first install stays in its
  // first step until the test opens it.
  machine.tool("python3.12", "echo \"$*\" >> '" + calls.string() + "'\nwhile [ ! -e '" +
                                 gate.string() + "' ]; do sleep 0.02; done\necho 'Python 3.12.1'");
  Dispatcher dispatcher{machine.config()};

  auto first = start(dispatcher, "install_cli", Json::object());
  for (int i = 0; i < 1000 && lines_of(calls) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(lines_of(calls), 1);

  // The install command answers for itself, as a failed install that started nothing; a
  // removal waits for the install too.
  auto second = start(dispatcher, "install_cli", Json::object());
  Outcome refused = wait(second);
  ASSERT_FALSE(refused.answer.rejected) << refused.answer.error;
  EXPECT_EQ(refused.answer.value["ok"], false);
  EXPECT_EQ(refused.answer.value["outcome"], "failed");
  EXPECT_EQ(refused.answer.value["cause"], "install-running");
  EXPECT_EQ(refused.answer.value["stderr"], "An install is already running.");
  auto removal = start(dispatcher, "uninstall_cli", Json::object());
  Outcome no_removal = wait(removal);
  ASSERT_FALSE(no_removal.answer.rejected) << no_removal.answer.error;
  EXPECT_EQ(no_removal.answer.value["ok"], false);
  EXPECT_EQ(no_removal.answer.value["stderr"], "An install or removal of cvn is running.");

  // Other commands are not held up by the install.
  auto links = start(dispatcher, "links", Json::object());
  EXPECT_FALSE(wait(links).answer.rejected);
  EXPECT_EQ(lines_of(calls), 1);  // the refused install started nothing
  EXPECT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  testing::write_file(gate, "");
  Outcome done = wait(first);
  EXPECT_FALSE(done.answer.rejected) << done.answer.error;
  EXPECT_TRUE(done.answer.value.contains("ok"));

  // Once the first has answered, the next install runs.
  auto third = start(dispatcher, "install_cli", Json::object());
  Outcome again = wait(third);
  EXPECT_FALSE(again.answer.rejected) << again.answer.error;
  EXPECT_GT(lines_of(calls), 1);
}

TEST(DispatcherThreads, StopAllEndsEveryCommandsToolsThroughTheirOwnRuns) {
  FakeMachine machine;
  const fs::path pids = machine.root() / "pids";
  // A CLI that starts a helper in its group and hangs, as a stuck `cvn init` could.
  machine.tool("cvn", "sleep 300 & echo $! >> '" + pids.string() + "'\necho $$ >> '" +
                          pids.string() + "'\nexec sleep 300");
  fs::create_directories(machine.root() / "project");
  Dispatcher dispatcher{machine.config()};
  auto init =
      start(dispatcher, "init_project",
            {{"path", (machine.root() / "project").string()}, {"name", "Acme"}, {"force", false}});
  for (int i = 0; i < 1000 && lines_of(pids) < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(lines_of(pids), 2);

  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(dispatcher.stop_all(std::chrono::seconds(5)));
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
  ASSERT_EQ(init.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_FALSE(init.get().answer.value.value("ok", true));
  // The leader is reaped by its run; what it started dies of the same SIGKILL a moment later.
  std::ifstream listed(pids);
  for (pid_t pid; listed >> pid;) {
    for (int i = 0; i < 100 && !testing::process_has_ended(pid); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(testing::process_has_ended(pid)) << pid;
  }

  // Nothing starts a tool after the stop.
  const auto calls_before = lines_of(pids);
  auto again =
      start(dispatcher, "init_project",
            {{"path", (machine.root() / "project").string()}, {"name", "Acme"}, {"force", false}});
  EXPECT_FALSE(wait(again).answer.value.value("ok", true));
  EXPECT_EQ(lines_of(pids), calls_before);
}

}  // namespace
}  // namespace corvane
