#include "installer/install_cancel.h"

#include <signal.h>

namespace corvane {

bool CancelToken::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

void CancelToken::cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  // SIGKILL: installers may catch SIGTERM to finish what they are doing, which is exactly what
  // the user asked to stop.
  if (running_)
    running_->kill_process_group(SIGKILL);
}

CancelToken::Watch::Watch(CancelToken& token, Child& child) : token_(token) {
  std::lock_guard lock(token_.mutex_);
  token_.running_ = &child;
  if (token_.cancelled_)
    child.kill_process_group(SIGKILL);
}

CancelToken::Watch::~Watch() {
  std::lock_guard lock(token_.mutex_);
  token_.running_ = nullptr;
}

std::shared_ptr<CancelToken> InstallControl::begin() {
  auto token = std::make_shared<CancelToken>();
  std::lock_guard lock(mutex_);
  current_ = token;
  return token;
}

bool InstallControl::cancel() {
  std::shared_ptr<CancelToken> token;
  {
    std::lock_guard lock(mutex_);
    token = current_.lock();
  }
  if (!token)
    return false;
  token->cancel();
  return true;
}

}  // namespace corvane
