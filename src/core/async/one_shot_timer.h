// A cancellable one-shot timer on the process clock: arm it with a callback,
// cancel or re-arm it at will; the callback runs on the given executor only
// when the time ran out and nobody cancelled or re-armed the timer meanwhile.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "core/async/async.h"
#include "core/async/cancel_token.h"
#include "core/async/clock.h"
#include "core/async/spawn.h"

namespace zvk::core {

class OneShotTimer {
 public:
  OneShotTimer() = default;
  OneShotTimer(const OneShotTimer&) = delete;
  OneShotTimer& operator=(const OneShotTimer&) = delete;
  ~OneShotTimer() { cancel(); }

  // Replaces a pending arm.
  void arm(const asio::any_io_executor& executor, Clock::Ms duration, std::function<void()> onFire) {
    cancel();
    auto shot = std::make_shared<Shot>();
    shot_ = shot;
    spawnDetached(executor, [](std::shared_ptr<Shot> shot, Clock::Ms duration, std::function<void()> onFire) -> Task<void> {
      const bool ranOut = co_await Clock::current().sleep(duration, shot->token);
      if (!ranOut || shot->token.cancelled()) co_return;
      shot->pending = false;
      onFire();
    }(shot, duration, std::move(onFire)));
  }

  void cancel() {
    if (!shot_) return;
    shot_->pending = false;
    shot_->token.cancel();
    shot_.reset();
  }

  // Armed and neither fired nor cancelled.
  bool pending() const { return shot_ && shot_->pending; }

 private:
  struct Shot {
    CancelToken token;
    bool pending = true;
  };
  std::shared_ptr<Shot> shot_;
};

}  // namespace zvk::core
