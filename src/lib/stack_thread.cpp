/*
 * Runs a function on a pthread with a requested stack size and joins it before returning, so the
 * caller sees a plain blocking call.
 */
#include "lib/stack_thread.h"

#include <pthread.h>

namespace corvane {
namespace {

// Destroys the attributes only if their initialisation succeeded. Copying is off because two
// owners would destroy the same attributes twice.
class ThreadAttributes {
 public:
  ThreadAttributes() { ok_ = pthread_attr_init(&attr_) == 0; }
  ~ThreadAttributes() {
    if (ok_)
      pthread_attr_destroy(&attr_);
  }
  ThreadAttributes(const ThreadAttributes&) = delete;
  ThreadAttributes& operator=(const ThreadAttributes&) = delete;
  bool ok() const { return ok_; }
  pthread_attr_t* get() { return &attr_; }

 private:
  pthread_attr_t attr_{};
  bool ok_ = false;
};

void* thread_main(void* arg) {
  (*static_cast<const std::function<void()>*>(arg))();
  return nullptr;
}

}  // namespace

bool run_on_sized_thread(std::size_t stack_bytes, const std::function<void()>& body) {
  ThreadAttributes attributes;
  if (!attributes.ok() || pthread_attr_setstacksize(attributes.get(), stack_bytes) != 0)
    return false;
  pthread_t thread{};
  // The thread gets the address of the caller's function, not a copy; the join below keeps that
  // reference valid until the body ends.
  if (pthread_create(&thread, attributes.get(), thread_main,
                     const_cast<std::function<void()>*>(&body)) != 0) {
    return false;
  }
  pthread_join(thread, nullptr);
  return true;
}

}  // namespace corvane
