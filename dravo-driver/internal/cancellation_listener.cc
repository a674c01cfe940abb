/*
 * Pairs one blocking Listen with one StopListening over an unbuffered channel, so the abort flag
 * is settled before the stopping task reads it.
 */
#include "dravo-driver/internal/cancellation_listener.h"

namespace dravo::internal {

void CancellationListener::Listen(const Context& ctx, const std::function<void()>& abort) {
  aborted_ = false;
  if (done_.Receive(ctx).ok()) return;
  if (ctx.Err().Is(ContextCanceled())) {
    aborted_ = true;
    abort();
  }
  done_.Receive(*Context::Background()).status().IgnoreError();
}

bool CancellationListener::StopListening() {
  done_.Send(*Context::Background(), Stop{}).IgnoreError();
  return aborted_;
}

}  // namespace dravo::internal
