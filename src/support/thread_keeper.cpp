#include "support/thread_keeper.h"

#include <pthread.h>

#include <atomic>

namespace corvane {

struct ThreadKeeper::Worker {
  std::function<void()> body;
  std::atomic<bool> finished{false};
  pthread_t thread{};
  bool joined = false;

  void join() {
    if (!joined)
      pthread_join(thread, nullptr);
    joined = true;
  }
};

namespace {

class ThreadAttributes {
 public:
  ThreadAttributes() : error_(pthread_attr_init(&attr_)) {}
  ~ThreadAttributes() {
    if (error_ == 0)
      pthread_attr_destroy(&attr_);
  }
  ThreadAttributes(const ThreadAttributes&) = delete;
  ThreadAttributes& operator=(const ThreadAttributes&) = delete;
  int error() const { return error_; }
  pthread_attr_t* get() { return &attr_; }

 private:
  pthread_attr_t attr_{};
  int error_ = 0;
};

void* worker_main(void* arg) {
  auto* worker = static_cast<ThreadKeeper::Worker*>(arg);
  worker->body();
  // The body's captures go before the thread counts as finished, so nothing it held outlives
  // the moment a later start() may join and free the worker.
  worker->body = nullptr;
  worker->finished.store(true, std::memory_order_release);
  return nullptr;
}

}  // namespace

ThreadKeeper::ThreadKeeper(std::size_t stack_bytes) : stack_bytes_(stack_bytes) {}

ThreadKeeper::~ThreadKeeper() {
  join_all();
}

int ThreadKeeper::start(std::function<void()> body) {
  std::vector<std::unique_ptr<Worker>> ended;
  std::lock_guard lock(mutex_);
  std::erase_if(workers_, [&ended](std::unique_ptr<Worker>& w) {
    if (!w->finished.load(std::memory_order_acquire))
      return false;
    ended.push_back(std::move(w));
    return true;
  });
  // A finished body has returned; joining only collects its thread.
  for (auto& w : ended)
    w->join();

  ThreadAttributes attributes;
  if (attributes.error() != 0)
    return attributes.error();
  if (stack_bytes_ != 0) {
    if (int error = pthread_attr_setstacksize(attributes.get(), stack_bytes_))
      return error;
  }
  auto worker = std::make_unique<Worker>();
  worker->body = std::move(body);
  if (int error = pthread_create(&worker->thread, attributes.get(), worker_main, worker.get()))
    return error;
  workers_.push_back(std::move(worker));
  return 0;
}

void ThreadKeeper::start_or_run(std::function<void()> body) {
  // start() moves the body only into a worker that then runs it; a failed start leaves it here.
  auto shared = std::make_shared<std::function<void()>>(std::move(body));
  if (start([shared] { (*shared)(); }) != 0)
    (*shared)();
}

void ThreadKeeper::join_all() {
  std::vector<std::unique_ptr<Worker>> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(workers_);
  }
  for (auto& w : all)
    w->join();
}

std::size_t ThreadKeeper::kept() const {
  std::lock_guard lock(mutex_);
  return workers_.size();
}

}  // namespace corvane
