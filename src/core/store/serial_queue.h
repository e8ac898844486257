// Runs operations one at a time in call order on the event loop: each caller
// takes a turn, and the turn passes to the next caller when it ends.
#pragma once

#include <deque>
#include <memory>

#include <boost/system/system_error.hpp>

#include "core/async/async.h"

namespace zvk::core::box {

class SerialQueue {
  struct Waiter {
    std::unique_ptr<asio::steady_timer> timer;
    bool granted = false;
  };
  struct State {
    bool busy = false;
    std::deque<std::shared_ptr<Waiter>> waiters;
  };

 public:
  class Turn {
   public:
    explicit Turn(std::shared_ptr<State> state) : state_(std::move(state)) {}
    Turn(Turn&& other) noexcept = default;
    Turn& operator=(Turn&&) = delete;
    ~Turn() {
      if (!state_) return;
      if (state_->waiters.empty()) {
        state_->busy = false;
        return;
      }
      auto next = state_->waiters.front();
      state_->waiters.pop_front();
      next->granted = true;
      next->timer->cancel();
    }

   private:
    std::shared_ptr<State> state_;
  };

  Task<Turn> acquire() {
    if (!state_->busy) {
      state_->busy = true;
      co_return Turn(state_);
    }
    auto waiter = std::make_shared<Waiter>();
    waiter->timer = std::make_unique<asio::steady_timer>(co_await asio::this_coro::executor,
                                                         asio::steady_timer::time_point::max());
    state_->waiters.push_back(waiter);
    co_await waiter->timer->async_wait(useTask);
    if (!waiter->granted) {
      // Cancelled while waiting: leave the line.
      std::erase(state_->waiters, waiter);
      throw boost::system::system_error(asio::error::operation_aborted);
    }
    co_return Turn(state_);
  }

  bool busy() const { return state_->busy; }

 private:
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace zvk::core::box
