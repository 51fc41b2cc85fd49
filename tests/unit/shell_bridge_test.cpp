/*
 * Sends JSON messages to the bridge as the page would and checks the answers, with fakes in place
 * of the desktop shell, the updater and the UI event loop. Shell operations answer inside the
 * call, or when a dialog's callback runs, while commands answer through a queue that the test must
 * pump itself. Events go to a recording page in batches, and the acknowledgement of a batch can be
 * held back to test ordering. The thread that runs a test therefore plays the UI thread, and
 * nothing posted runs until it pumps the queue.
 */
#include "shell/bridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>

#include "commands/dispatcher.h"
#include "commands/project_commands.h"
#include "recording_sink.h"
#include "shell/shell_failure.h"
#include "test_support.h"

namespace corvane {
namespace {

constexpr const char* kPage = "corvane://app/index.html";

// Counts only the checks a user asked for, so a background check in their place would leave the
// count at zero.
class FakeUpdater : public UpdateService {
 public:
  void check_for_updates() override { ++user_checks; }
  void check_in_background() override {}
  int user_checks = 0;
};

// Records each request and answers from preset fields. Dialog callbacks are stored rather than
// run, so a test decides when, and with what, the user replies.
class FakeShell : public ShellOps {
 public:
  Status open_url(const std::string& url) override {
    // Recorded before the preset failure is returned, so the list counts refused addresses as well
    // as opened ones.
    opened.push_back(url);
    return open_error ? Status(*open_error) : Status();
  }
  void pick_folder(std::function<void(std::optional<std::string>)> done) override {
    picker = std::move(done);
  }
  void pick_install_file(std::function<void(std::optional<std::string>)> done) override {
    file_picker = std::move(done);
  }
  Status write_clipboard(const std::string& text) override {
    clipboard.push_back(text);
    return clipboard_error ? Status(*clipboard_error) : Status();
  }
  void close_window() override { ++closes; }
  std::string window_title() override { return "Corvane"; }
  WindowSize window_size() override { return {820, 720}; }
  UpdateService* updater() override { return update_service; }

  std::vector<std::string> opened;
  std::optional<Failure> open_error;
  std::function<void(std::optional<std::string>)> picker;
  std::function<void(std::optional<std::string>)> file_picker;
  std::vector<std::string> clipboard;
  std::optional<Failure> clipboard_error;
  int closes = 0;
  // Null means that no updater is ready.
  UpdateService* update_service = nullptr;
};

// The UI thread is the test's thread: work posted from other threads waits in a queue until the
// test runs it. Batches reach a recording page, which takes each one at once unless told to
// hold them.
class FakeBackend : public UiBackend {
 public:
  // Callable from any thread; the mutex guards only the queue, and the notify wakes a test waiting
  // in `run_posted`.
  void post(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(fn));
    posted_cv_.notify_all();
  }
  void deliver(const OrderedJson& batch, std::function<void()> delivered) override {
    // Events are recorded before the hold is looked at, so holding a batch delays only its
    // acknowledgement and the test still sees its contents.
    for (const auto& item : batch)
      page->emit(item["event"].get<std::string>(), item["payload"]);
    // Without a hold the acknowledgement goes through the queue instead of being called here, so
    // it runs on the test's thread at the next pump.
    if (hold_batches)
      held.push_back(std::move(delivered));
    else
      post(std::move(delivered));
  }

  // Runs posted work, waiting up to `limit` for the first item; false when none came.
  bool run_posted(std::chrono::milliseconds limit) {
    std::deque<std::function<void()>> work;
    {
      std::unique_lock lock(mutex_);
      // The predicate covers work posted before the wait began, and it ignores spurious wakeups.
      if (!posted_cv_.wait_for(lock, limit, [&] { return !posted_.empty(); }))
        return false;
      // The whole queue is taken and then run without the lock, because a work item may post again
      // and would otherwise deadlock on the mutex. Anything posted meanwhile waits for the next
      // call.
      work.swap(posted_);
    }
    for (auto& fn : work)
      fn();
    return true;
  }
  // Runs posted work until `done` holds; false when `limit` passed first.
  bool run_until(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // `done` is tested before the clock and before any work, so a condition that already holds
    // returns true without running anything.
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline)
        return false;
      // Waiting in short slices lets `done` be tested again even when nothing is posted, as with a
      // condition on a file that a child process creates.
      run_posted(std::chrono::milliseconds(50));
    }
    return true;
  }
  // The held batches are taken by the page now.
  void take_held() {
    // The list is emptied before any callback runs, since a callback may lead to a new batch being
    // held, which would change the vector during the loop. Such a batch stays for the next call.
    auto ready = std::move(held);
    held.clear();
    for (auto& delivered : ready)
      delivered();
  }

  std::shared_ptr<testing::RecordingSink> page = std::make_shared<testing::RecordingSink>();
  bool hold_batches = false;
  std::vector<std::function<void()>> held;

 private:
  std::mutex mutex_;
  std::condition_variable posted_cv_;
  std::deque<std::function<void()>> posted_;
};

// What one message led to. `calls` is a count rather than a flag so that a second answer would be
// noticed.
struct Outcome {
  int calls = 0;
  Answer answer;
  std::thread::id thread;
};

class BridgeTest : public ::testing::Test {
 protected:
  // A shell operation: answered before handle() returns.
  Outcome call(std::string_view message, std::string_view page = kPage) {
    Outcome outcome;
    bridge.handle(page, message, [&outcome](Answer a) {
      ++outcome.calls;
      outcome.answer = std::move(a);
      outcome.thread = std::this_thread::get_id();
    });
    return outcome;
  }
  // A command: answered later, from the UI thread's queue.
  Outcome command(std::string_view message) {
    // Shared with the callback, so an answer that arrives after the wait has timed out still
    // writes to live memory. On a timeout the caller gets an outcome with zero calls and a
    // recorded failure.
    auto outcome = std::make_shared<Outcome>();
    bridge.handle(kPage, message, [outcome](Answer a) {
      ++outcome->calls;
      outcome->answer = std::move(a);
      outcome->thread = std::this_thread::get_id();
    });
    EXPECT_TRUE(backend->run_until([&] { return outcome->calls > 0; }, std::chrono::seconds(60)))
        << message;
    return *outcome;
  }

  testing::FakeMachine machine;
  FakeShell shell;
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  // The same sink the backend emits into. It is read from `backend`, so it has to be declared
  // after it.
  std::shared_ptr<testing::RecordingSink> events = backend->page;
  // After the shell: its destructor joins command threads, which may still be handing work over.
  Dispatcher commands{machine.config()};
  // Declared last, so it is built once everything it refers to exists and is destroyed before any
  // of it.
  Bridge bridge{commands, shell, PageChannel::create(backend)};
};

TEST_F(BridgeTest, MessagesFromAnyOtherPageAreRejectedUntouched) {
  for (const char* page : {"https://example.com/", "corvane://apple/index.html", "about:blank",
                           "file:///tmp/index.html", ""}) {
    Outcome outcome = call(R"({"cmd":"shell.open_url","args":{"url":"https://x.y"}})", page);
    ASSERT_EQ(outcome.calls, 1) << page;
    EXPECT_TRUE(outcome.answer.rejected);
    EXPECT_EQ(outcome.answer.error, "bridge calls are accepted only from the app's own page");
  }
  // The message was a valid request to open an address, so an empty list shows that the page was
  // checked before the operation ran.
  EXPECT_TRUE(shell.opened.empty());
}

// Two refusals are told apart: a message without a usable `cmd` string, and a good `cmd` with
// `args` of the wrong type. An explicit null counts as a wrong type, although leaving `args` out
// is allowed.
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
  Outcome links = command(R"({"cmd":"links","args":{}})");
  ASSERT_EQ(links.calls, 1);
  ASSERT_FALSE(links.answer.rejected) << links.answer.error;
  EXPECT_EQ(links.answer.value, app_links(commands.config().settings).to_json());
  EXPECT_EQ(links.thread, std::this_thread::get_id());
  // Leaving `args` out gives the same answer as sending an empty object.
  EXPECT_EQ(to_json_text(command(R"({"cmd":"links"})").answer.value),
            to_json_text(links.answer.value));

  // Command names are case-sensitive.
  Outcome unknown = command(R"({"cmd":"Links","args":{}})");
  EXPECT_TRUE(unknown.answer.rejected);
  EXPECT_EQ(unknown.answer.error, "unknown command `Links`");

  Outcome bad_args = command(R"({"cmd":"open_folder","args":{"path":3}})");
  EXPECT_TRUE(bad_args.answer.rejected);
  EXPECT_EQ(bad_args.answer.error,
            "invalid args `path` for command `open_folder`: expected a string");
}

// Commands and shell operations are declared the same way, so the same bad argument gets the
// same refusal from either side, and neither body runs.
TEST_F(BridgeTest, CommandsAndShellOperationsRefuseBadArgumentsAlike) {
  struct Case {
    // The placeholder is swapped for each target's real key: for `open_folder`, `{"K":3}` becomes
    // `{"path":3}`. In the raw string the NUL is still a JSON escape, so it becomes a real
    // character only when the message is parsed.
    const char* args;  // for the one string argument, called `K` here
    const char* problem;
  } cases[] = {
      {R"({})", "missing required key K"},
      {R"({"K":3})", "expected a string"},
      {R"({"K":null})", "expected a string"},
      {R"({"K":["x"]})", "expected a string"},
      {R"({"K":"a\u0000b"})", "contains a NUL character"},
  };
  struct Call {
    const char* name;
    const char* key;
  } calls[] = {{"open_folder", "path"},
               {"read_install_log", "path"},
               {"shell.open_url", "url"},
               {"shell.write_clipboard", "text"}};
  for (const auto& target : calls) {
    for (const auto& c : cases) {
      std::string args = c.args;
      std::string problem = c.problem;
      for (std::string* text : {&args, &problem}) {
        // Only the first `K` is replaced, and text without one, such as `{}`, stays as it is.
        if (auto at = text->find('K'); at != std::string::npos)
          text->replace(at, 1, target.key);
      }
      const std::string message =
          std::string(R"({"cmd":")") + target.name + R"(","args":)" + args + "}";
      // The prefix picks the helper: shell operations have answered by the time `call` returns,
      // while even a refused command answers through the queue, which `command` pumps.
      const bool shell_operation = std::string_view(target.name).starts_with("shell.");
      Outcome outcome = shell_operation ? call(message) : command(message);
      ASSERT_EQ(outcome.calls, 1) << message;
      EXPECT_TRUE(outcome.answer.rejected) << message;
      EXPECT_EQ(outcome.answer.error, std::string("invalid args `") + target.key +
                                          "` for command `" + target.name + "`: " + problem)
          << message;
    }
  }
  // The fake records a request before it can fail, so empty lists prove that neither shell
  // operation's body ran.
  EXPECT_TRUE(shell.opened.empty());
  EXPECT_TRUE(shell.clipboard.empty());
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
  // The space shows that the address reaches the shell unchanged, with no escaping on the way.
  Outcome opened = call(R"({"cmd":"shell.open_url","args":{"url":"https://example.com/a b"}})");
  EXPECT_FALSE(opened.answer.rejected);
  // Success without a result is answered as null.
  EXPECT_TRUE(opened.answer.value.is_null());
  EXPECT_EQ(shell.opened, std::vector<std::string>{"https://example.com/a b"});

  shell.open_error = shell_failure(ShellProblem::kSchemeNotAllowed, "file:///etc/passwd");
  Outcome refused = call(R"({"cmd":"shell.open_url","args":{"url":"file:///etc/passwd"}})");
  EXPECT_TRUE(refused.answer.rejected);
  EXPECT_EQ(refused.answer.error, "URL scheme not allowed: file:///etc/passwd");

  Outcome missing = call(R"({"cmd":"shell.open_url","args":{}})");
  EXPECT_EQ(missing.answer.error,
            "invalid args `url` for command `shell.open_url`: missing required key url");
  Outcome mistyped = call(R"({"cmd":"shell.open_url","args":{"url":["https://x.y"]}})");
  EXPECT_EQ(mistyped.answer.error,
            "invalid args `url` for command `shell.open_url`: expected a string");
  // The accepted address and the one the shell refused; the two calls with bad arguments never got
  // there.
  EXPECT_EQ(shell.opened.size(), 2u);
}

TEST_F(BridgeTest, FolderPickerAnswersWhenTheUserDoes) {
  Outcome chosen = call(R"({"cmd":"shell.pick_folder","args":{}})");
  EXPECT_EQ(chosen.calls, 0);  // the dialog is open
  ASSERT_TRUE(shell.picker);
  // Taking the callback out empties the slot, so whatever is found there next was put there by a
  // later call.
  std::exchange(shell.picker, nullptr)("/home/me/acme-control-plane");
  ASSERT_EQ(chosen.calls, 1);
  EXPECT_EQ(chosen.answer.value, "/home/me/acme-control-plane");

  Outcome cancelled = call(R"({"cmd":"shell.pick_folder","args":{}})");
  // Closing the dialog without a choice is a normal answer of null, not a rejection.
  std::exchange(shell.picker, nullptr)(std::nullopt);
  ASSERT_EQ(cancelled.calls, 1);
  EXPECT_FALSE(cancelled.answer.rejected);
  EXPECT_TRUE(cancelled.answer.value.is_null());
}

TEST_F(BridgeTest, InstallFilePickerAnswersTheChosenPathOrNull) {
  Outcome chosen = call(R"({"cmd":"shell.pick_install_file","args":{}})");
  EXPECT_EQ(chosen.calls, 0);
  ASSERT_TRUE(shell.file_picker);
  EXPECT_FALSE(shell.picker);  // not the project folder picker
  std::exchange(shell.file_picker, nullptr)("/home/me/Downloads/corvane-cli-0.5.0.tar.gz");
  ASSERT_EQ(chosen.calls, 1);
  EXPECT_EQ(chosen.answer.value, "/home/me/Downloads/corvane-cli-0.5.0.tar.gz");

  Outcome cancelled = call(R"({"cmd":"shell.pick_install_file","args":{}})");
  std::exchange(shell.file_picker, nullptr)(std::nullopt);
  ASSERT_EQ(cancelled.calls, 1);
  EXPECT_TRUE(cancelled.answer.value.is_null());
}

TEST_F(BridgeTest, ClipboardTakesTheTextAndPassesItsFailure) {
  Outcome copied = call(R"({"cmd":"shell.write_clipboard","args":{"text":"line 1\nline 2"}})");
  EXPECT_FALSE(copied.answer.rejected) << copied.answer.error;
  EXPECT_EQ(shell.clipboard, std::vector<std::string>{"line 1\nline 2"});

  Outcome missing = call(R"({"cmd":"shell.write_clipboard","args":{}})");
  EXPECT_EQ(missing.answer.error,
            "invalid args `text` for command `shell.write_clipboard`: missing required key text");
  shell.clipboard_error = shell_failure(ShellProblem::kNoClipboard);
  Outcome failed = call(R"({"cmd":"shell.write_clipboard","args":{"text":"x"}})");
  EXPECT_TRUE(failed.answer.rejected);
  EXPECT_EQ(failed.answer.error, "No clipboard is available.");
  // The first copy and the failed one; the call without `text` stopped at the argument check.
  EXPECT_EQ(shell.clipboard.size(), 2u);
}

TEST_F(BridgeTest, WindowQueriesOnlyWithAutomationAndClose) {
  Outcome title = call(R"({"cmd":"shell.window_title","args":{}})");
  Outcome size = call(R"({"cmd":"shell.window_size","args":{}})");
#if defined(CORVANE_AUTOMATION)
  EXPECT_EQ(title.answer.value, "Corvane");
  // Comparing as text also fixes the key order, width before height.
  EXPECT_EQ(to_json_text(size.answer.value), R"({"width":820,"height":720})");
#else
  // Without the automation define both queries get the same refusal as an unknown shell operation,
  // while closing the window works in either build.
  EXPECT_EQ(title.answer.error, "shell operation `shell.window_title` is not permitted");
  EXPECT_EQ(size.answer.error, "shell operation `shell.window_size` is not permitted");
#endif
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
  // Set after the bridge was built, so the second call shows that the updater is looked up for
  // each request.
  shell.update_service = &updater;
  Outcome with = call(R"({"cmd":"shell.check_updates","args":{}})");
  EXPECT_FALSE(with.answer.rejected);
  EXPECT_EQ(updater.user_checks, 1);
}

TEST_F(BridgeTest, ATaskAnswersOnTheUiThreadAndItsEventsReachTheSink) {
  // On this empty machine the install fails at once, from its worker thread.
  Outcome install = command(R"({"cmd":"install_cli","args":{}})");
  ASSERT_EQ(install.calls, 1);
  EXPECT_EQ(install.thread, std::this_thread::get_id());
  // A failed install is still a successful call: the failure is reported as `ok` false in the
  // value, and rejection is kept for calls that could not be carried out.
  ASSERT_FALSE(install.answer.rejected) << install.answer.error;
  EXPECT_EQ(install.answer.value.at("ok"), false);
  ASSERT_FALSE(events->events().empty());
  ASSERT_GE(events->names().size(), 2u);
  EXPECT_EQ(events->names()[0], "install-transcript");
  EXPECT_EQ(events->names()[1], "install-progress");
  // The last event has to be the one marked done, so nothing may follow it.
  EXPECT_TRUE(events->events().back().done);
}

TEST_F(BridgeTest, AnAnswerWaitsUntilItsCommandsEventsReachedThePage) {
  // Set before the command starts, so that not even the first batch is acknowledged on its own.
  backend->hold_batches = true;
  int answers = 0;
  bridge.handle(kPage, R"({"cmd":"install_cli","args":{}})", [&answers](Answer) { ++answers; });
  // The page takes each batch until the one with the install's last event has been handed to
  // it; that one it holds.
  ASSERT_TRUE(backend->run_until(
      [&] {
        // This test comes before the release below. In the other order, the batch with the last
        // event would be acknowledged too and nothing would be left to hold the answer back.
        if (!events->events().empty() && events->events().back().done)
          return true;
        backend->take_held();
        return false;
      },
      std::chrono::seconds(60)));
  // The body has ended by now or will soon; its answer must still wait for the page.
  for (int i = 0; i < 10; ++i)
    backend->run_posted(std::chrono::milliseconds(50));
  EXPECT_EQ(answers, 0);
  backend->take_held();
  EXPECT_TRUE(backend->run_until([&] { return answers == 1; }, std::chrono::seconds(60)));
}

// A fake cvn that waits for a gate file, standing in for `cvn gather` asking a language model.
TEST_F(BridgeTest, TheUiThreadStaysFreeWhileACommandsChildRuns) {
  const auto started = machine.root() / "started";
  const auto gate = machine.root() / "gate";
  // The script creates `started` to show that it runs, polls until `gate` exists, and then prints
  // its line and exits with success.
  machine.tool("cvn", "touch '" + started.string() + "'\nwhile [ ! -e '" + gate.string() +
                          "' ]; do sleep 0.02; done\necho 'Initialised.'");
  // Should the call block the UI thread, this opens the gate so the test fails instead of
  // hanging.
  std::atomic<bool> watchdog_opened{false};
  std::thread watchdog([&] {
    // 600 rounds of 50 ms give the test about 30 seconds; the loop ends early once the gate is
    // there.
    for (int i = 0; i < 600 && !std::filesystem::exists(gate); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!std::filesystem::exists(gate)) {
      // Set before the gate is opened, so a call that was released only by the watchdog finds the
      // flag already true.
      watchdog_opened = true;
      testing::write_file(gate, "");
    }
  });

  int answers = 0;
  Answer answer;
  bridge.handle(kPage,
                R"({"cmd":"init_project","args":{"path":")" + machine.root().string() +
                    R"(","name":"Acme","force":false}})",
                [&](Answer a) {
                  ++answers;
                  answer = std::move(a);
                });
  // Checked straight after `handle` returns: had it waited for the child, only the watchdog could
  // have let it go.
  EXPECT_FALSE(watchdog_opened) << "the call waited for the command's child";
  // The UI thread goes on with its own work (a timer tick standing in) while the child runs.
  int ticks = 0;
  const bool child_running = backend->run_until(
      [&] {
        // Counts how often the waiting loop comes round, which it can do only while this thread is
        // free.
        ++ticks;
        return std::filesystem::exists(started);
      },
      std::chrono::seconds(30));
  EXPECT_TRUE(child_running);
  // One more pump, so that an answer already in the queue would be counted before the check for
  // zero.
  backend->run_posted(std::chrono::milliseconds(100));
  EXPECT_GT(ticks, 0);
  EXPECT_EQ(answers, 0);  // the child still waits at its gate
  EXPECT_FALSE(watchdog_opened);

  // Opening the gate lets the child finish and also ends the watchdog's loop.
  testing::write_file(gate, "");
  EXPECT_TRUE(backend->run_until([&] { return answers == 1; }, std::chrono::seconds(30)));
  // The checks since the thread started are all EXPECTs, so this join is reached even when one
  // fails. An ASSERT would return early and destroy a joinable thread, which terminates the
  // process.
  watchdog.join();
  EXPECT_FALSE(answer.rejected) << answer.error;
  EXPECT_EQ(answer.value.at("ok"), true) << to_json_text(answer.value);
}

}  // namespace
}  // namespace corvane
