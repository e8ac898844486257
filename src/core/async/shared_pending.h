// "Once at a time": while an expensive query runs, later callers share its
// result instead of starting it again. The query runs as its own coroutine, so
// a caller that gives up does not cancel it for the others.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <boost/system/system_error.hpp>

#include "core/async/async.h"

namespace zvk::core {

template <class T>
class SharedPending {
 public:
  bool pending() const { return static_cast<bool>(*slot_); }

  Task<T> run(std::function<Task<T>()> start) {
    auto executor = co_await asio::this_coro::executor;
    auto current = *slot_;
    if (!current) {
      current = std::make_shared<Run>();
      *slot_ = current;
      asio::co_spawn(executor, execute(slot_, current, std::move(start)), asio::detached);
    }
    if (!current->done) {
      auto timer = std::make_shared<asio::steady_timer>(executor, asio::steady_timer::time_point::max());
      current->waiters.push_back(timer);
      co_await timer->async_wait(useTask);
      if (!current->done) throw boost::system::system_error(asio::error::operation_aborted);
    }
    if (current->error) std::rethrow_exception(current->error);
    co_return *current->value;
  }

 private:
  struct Run {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    std::vector<std::weak_ptr<asio::steady_timer>> waiters;
  };
  using Slot = std::shared_ptr<std::shared_ptr<Run>>;

  static Task<void> execute(Slot slot, std::shared_ptr<Run> run, std::function<Task<T>()> start) {
    // A run whose loop goes away before it ends is dropped with its frame:
    // the slot is freed, so that a later caller on another loop starts the
    // query again instead of waiting for ever.
    struct Abandon {
      const Slot& slot;
      const std::shared_ptr<Run>& run;
      ~Abandon() {
        if (!run->done && *slot == run) slot->reset();
      }
    } abandon{slot, run};
    try {
      run->value.emplace(co_await start());
    } catch (...) {
      run->error = std::current_exception();
    }
    run->done = true;
    if (*slot == run) slot->reset();
    for (auto& weak : run->waiters) {
      if (auto timer = weak.lock()) timer->cancel();
    }
  }

  Slot slot_ = std::make_shared<std::shared_ptr<Run>>();
};

}  // namespace zvk::core
