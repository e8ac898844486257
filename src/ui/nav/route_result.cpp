/*
 * Completes a route's result once and lets coroutines wait for it, each on a timer set to the end
 * of time that completion cancels.
 */
#include "ui/nav/route_result.h"

namespace zvk::ui {

void ResultSlot::complete(std::optional<Json> value) {
  if (done_) return;
  done_ = true;
  value_ = std::move(value);
  auto waiters = std::move(waiters_);
  waiters_.clear();
  // Cancelling ends the waits, so done_ and value_ are set before it for the resumed coroutines to
  // read.
  for (auto& w : waiters) w->cancel();
}

RouteResult RouteResult::completed(std::optional<Json> value) {
  RouteResult r;
  r.slot_->complete(std::move(value));
  return r;
}

namespace {
Task<std::optional<Json>> waitSlot(std::shared_ptr<ResultSlot> slot) {
  if (!slot->done()) {
    auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor,
                                                      asio::steady_timer::time_point::max());
    slot->addWaiter(timer);
    co_await timer->async_wait(useTask);
  }
  co_return slot->value();
}
}  // namespace

Task<std::optional<Json>> RouteResult::wait() const { return waitSlot(slot_); }

}  // namespace zvk::ui
