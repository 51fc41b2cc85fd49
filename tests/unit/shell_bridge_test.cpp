#include "shell/bridge.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "commands/dispatcher.h"
#include "commands/project_commands.h"
#include "recording_sink.h"
#include "test_support.h"

namespace corvane {
namespace {

constexpr const char* kPage = "corvane://app/index.html";

class FakeUpdater : public UpdateService {
 public:
  void check_for_updates() override { ++user_checks; }
  void check_in_background() override {}
  int user_checks = 0;
};

// The UI thread is the test's thread; work handed over from other threads waits in a queue
// until the test runs it.
class FakeShell : public ShellOps {
 public:
  std::optional<std::string> open_url(const std::string& url) override {
    opened.push_back(url);
    return open_error;
  }
  void pick_folder(std::function<void(std::optional<std::string>)> done) override {
    picker = std::move(done);
  }
  void close_window() override { ++closes; }
  std::string window_title() override { return "Corvane"; }
  WindowSize window_size() override { return {820, 720}; }
  UpdateService* updater() override { return update_service; }
  void run_on_ui_thread(std::function<void()> fn) override {
    if (std::this_thread::get_id() == ui_thread) {
      fn();
      return;
    }
    std::lock_guard lock(mutex);
    handed_over.push_back(std::move(fn));
    posted.notify_all();
  }

  // Runs what other threads handed over, waiting up to `limit` for the first item.
  bool run_handed_over(std::chrono::seconds limit) {
    std::deque<std::function<void()>> work;
    {
      std::unique_lock lock(mutex);
      if (!posted.wait_for(lock, limit, [&] { return !handed_over.empty(); }))
        return false;
      work.swap(handed_over);
    }
    for (auto& fn : work)
      fn();
    return true;
  }

  std::thread::id ui_thread = std::this_thread::get_id();
  std::vector<std::string> opened;
  std::optional<std::string> open_error;
  std::function<void(std::optional<std::string>)> picker;
  int closes = 0;
  UpdateService* update_service = nullptr;
  std::mutex mutex;
  std::condition_variable posted;
  std::deque<std::function<void()>> handed_over;
};

struct Outcome {
  int calls = 0;
  Answer answer;
  std::thread::id thread;
};

class BridgeTest : public ::testing::Test {
 protected:
  Outcome call(std::string_view message, std::string_view page = kPage) {
    Outcome outcome;
    bridge.handle(page, message, [&outcome](Answer a) {
      ++outcome.calls;
      outcome.answer = std::move(a);
      outcome.thread = std::this_thread::get_id();
    });
    return outcome;
  }

  testing::FakeMachine machine;
  FakeShell shell;
  std::shared_ptr<testing::RecordingSink> events = std::make_shared<testing::RecordingSink>();
  PermissionTable permissions = PermissionTable::standard();
  // After the shell: its destructor joins task threads, which may still be handing work over.
  Dispatcher commands{machine.config()};
  Bridge bridge{commands, permissions, "main", shell, events};
};

TEST_F(BridgeTest, MessagesFromAnyOtherPageAreRejectedUntouched) {
  for (const char* page : {"https://example.com/", "corvane://apple/index.html", "about:blank",
                           "file:///tmp/index.html", ""}) {
    Outcome outcome = call(R"({"cmd":"shell.open_url","args":{"url":"https://x.y"}})", page);
    ASSERT_EQ(outcome.calls, 1) << page;
    EXPECT_TRUE(outcome.answer.rejected);
    EXPECT_EQ(outcome.answer.error, "bridge calls are accepted only from the app's own page");
  }
  EXPECT_TRUE(shell.opened.empty());
}

TEST_F(BridgeTest, UndecodableMessagesAreRejected) {
  struct Case {
    const char* message;
    const char* error;
  } cases[] = {
      {"", "invalid bridge message: expected {cmd: string, args: object}"},
      {"not json", "invalid bridge message: expected {cmd: string, args: object}"},
      {"[\"links\"]", "invalid bridge message: expected {cmd: string, args: object}"},
      {R"({"args":{}})", "invalid bridge message: expected {cmd: string, args: object}"},
      {R"({"cmd":7,"args":{}})", "invalid bridge message: expected {cmd: string, args: object}"},
      {R"({"cmd":"links","args":[1]})", "invalid bridge message: `args` must be an object"},
      {R"({"cmd":"links","args":null})", "invalid bridge message: `args` must be an object"},
  };
  for (const auto& c : cases) {
    Outcome outcome = call(c.message);
    ASSERT_EQ(outcome.calls, 1) << c.message;
    EXPECT_TRUE(outcome.answer.rejected) << c.message;
    EXPECT_EQ(outcome.answer.error, c.error) << c.message;
  }
}

TEST_F(BridgeTest, CommandsGoToTheCommandTable) {
  Outcome links = call(R"({"cmd":"links","args":{}})");
  ASSERT_EQ(links.calls, 1);
  ASSERT_FALSE(links.answer.rejected) << links.answer.error;
  EXPECT_EQ(links.answer.value, app_links(commands.config().settings).to_json());
  EXPECT_EQ(to_json_text(call(R"({"cmd":"links"})").answer.value),
            to_json_text(links.answer.value));

  Outcome unknown = call(R"({"cmd":"Links","args":{}})");
  EXPECT_TRUE(unknown.answer.rejected);
  EXPECT_EQ(unknown.answer.error, "unknown command `Links`");

  Outcome bad_args = call(R"({"cmd":"open_folder","args":{"path":3}})");
  EXPECT_TRUE(bad_args.answer.rejected);
  EXPECT_EQ(bad_args.answer.error,
            "invalid args `path` for command `open_folder`: expected a string");
}

TEST_F(BridgeTest, ShellOperationsOutsideTheGrantAreRefused) {
  for (const char* op : {"shell.set_window_size", "shell.open_devtools", "shell.eval"}) {
    Outcome outcome =
        call(std::string(R"({"cmd":")") + op + R"(","args":{"width":10,"height":10}})");
    ASSERT_EQ(outcome.calls, 1);
    EXPECT_TRUE(outcome.answer.rejected);
    EXPECT_EQ(outcome.answer.error, "shell operation `" + std::string(op) + "` is not permitted");
  }
  EXPECT_EQ(shell.closes, 0);
}

TEST_F(BridgeTest, OpenUrlPassesTheAddressAndItsFailure) {
  Outcome opened = call(R"({"cmd":"shell.open_url","args":{"url":"https://example.com/a b"}})");
  EXPECT_FALSE(opened.answer.rejected);
  EXPECT_TRUE(opened.answer.value.is_null());
  EXPECT_EQ(shell.opened, std::vector<std::string>{"https://example.com/a b"});

  shell.open_error = "URL scheme not allowed: file:///etc/passwd";
  Outcome refused = call(R"({"cmd":"shell.open_url","args":{"url":"file:///etc/passwd"}})");
  EXPECT_TRUE(refused.answer.rejected);
  EXPECT_EQ(refused.answer.error, "URL scheme not allowed: file:///etc/passwd");

  Outcome missing = call(R"({"cmd":"shell.open_url","args":{}})");
  EXPECT_EQ(missing.answer.error,
            "invalid args `url` for command `shell.open_url`: missing required key url");
  Outcome mistyped = call(R"({"cmd":"shell.open_url","args":{"url":["https://x.y"]}})");
  EXPECT_EQ(mistyped.answer.error,
            "invalid args `url` for command `shell.open_url`: expected a string");
  EXPECT_EQ(shell.opened.size(), 2u);
}

TEST_F(BridgeTest, FolderPickerAnswersWhenTheUserDoes) {
  Outcome chosen = call(R"({"cmd":"shell.pick_folder","args":{}})");
  EXPECT_EQ(chosen.calls, 0);  // the dialog is open
  ASSERT_TRUE(shell.picker);
  std::exchange(shell.picker, nullptr)("/home/me/acme-control-plane");
  ASSERT_EQ(chosen.calls, 1);
  EXPECT_EQ(chosen.answer.value, "/home/me/acme-control-plane");

  Outcome cancelled = call(R"({"cmd":"shell.pick_folder","args":{}})");
  std::exchange(shell.picker, nullptr)(std::nullopt);
  ASSERT_EQ(cancelled.calls, 1);
  EXPECT_FALSE(cancelled.answer.rejected);
  EXPECT_TRUE(cancelled.answer.value.is_null());
}

TEST_F(BridgeTest, WindowQueriesAndClose) {
  EXPECT_EQ(call(R"({"cmd":"shell.window_title","args":{}})").answer.value, "Corvane");
  EXPECT_EQ(to_json_text(call(R"({"cmd":"shell.window_size","args":{}})").answer.value),
            R"({"width":820,"height":720})");
  Outcome closed = call(R"({"cmd":"shell.close_window","args":{}})");
  EXPECT_EQ(closed.calls, 1);
  EXPECT_FALSE(closed.answer.rejected);
  EXPECT_EQ(shell.closes, 1);
}

TEST_F(BridgeTest, UpdateCheckNeedsAnUpdater) {
  Outcome without = call(R"({"cmd":"shell.check_updates","args":{}})");
  EXPECT_TRUE(without.answer.rejected);
  EXPECT_EQ(without.answer.error, "Updater not ready");

  FakeUpdater updater;
  shell.update_service = &updater;
  Outcome with = call(R"({"cmd":"shell.check_updates","args":{}})");
  EXPECT_FALSE(with.answer.rejected);
  EXPECT_EQ(updater.user_checks, 1);
}

TEST_F(BridgeTest, ATaskAnswersOnTheUiThreadAndItsEventsReachTheSink) {
  // On this empty machine the install fails at once, from its worker thread.
  Outcome install = call(R"({"cmd":"install_cli","args":{}})");
  ASSERT_TRUE(shell.run_handed_over(std::chrono::seconds(60)));
  ASSERT_EQ(install.calls, 1);
  EXPECT_EQ(install.thread, std::this_thread::get_id());
  ASSERT_FALSE(install.answer.rejected) << install.answer.error;
  EXPECT_EQ(install.answer.value.at("ok"), false);
  ASSERT_FALSE(events->events().empty());
  EXPECT_EQ(events->names().front(), "install-progress");
  EXPECT_TRUE(events->events().back().done);
}

// A sink whose page has not taken its events yet: what waits for delivery stays queued.
class SlowPageSink : public testing::RecordingSink {
 public:
  void after_delivery(std::function<void()> fn) override { waiting.push_back(std::move(fn)); }
  void deliver() {
    auto ready = std::move(waiting);
    waiting.clear();
    for (auto& fn : ready)
      fn();
  }
  std::vector<std::function<void()>> waiting;  // test (UI) thread only
};

TEST(BridgeOrdering, ATaskAnswerWaitsUntilItsEventsReachedThePage) {
  testing::FakeMachine machine;
  FakeShell shell;
  auto events = std::make_shared<SlowPageSink>();
  PermissionTable permissions = PermissionTable::standard();
  Dispatcher commands{machine.config()};
  Bridge bridge{commands, permissions, "main", shell, events};

  int answers = 0;
  bridge.handle(kPage, R"({"cmd":"install_cli","args":{}})", [&answers](Answer) { ++answers; });
  ASSERT_TRUE(shell.run_handed_over(std::chrono::seconds(60)));
  EXPECT_TRUE(events->events().back().done);  // the last event was sent...
  EXPECT_EQ(answers, 0);                      // ...but the page has not taken it yet
  events->deliver();
  EXPECT_EQ(answers, 1);
}

}  // namespace
}  // namespace corvane
