// A task that starts at once and is awaited later, by any number of waiters:
// the node probe starts its direct and TCP probes before the probe core and
// reads their results when it needs them.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "core/async/async.h"

namespace zvk::troubleshoot {

template <class T>
class StartedTask {
 public:
  StartedTask() = default;
  StartedTask(const asio::any_io_executor& executor, Task<T> task) : state_(std::make_shared<State>()) {
    asio::co_spawn(executor, std::move(task), [state = state_](std::exception_ptr error, T value) {
      state->error = error;
      if (!error) state->value.emplace(std::move(value));
      state->done = true;
      for (auto& weak : state->waiters)
        if (auto timer = weak.lock()) timer->cancel();
      state->waiters.clear();
    });
  }

  bool valid() const { return static_cast<bool>(state_); }

  // The task's result (its error raised again) once it ended.
  Task<T> get() const {
    auto state = state_;
    while (!state->done) {
      auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor,
                                                        asio::steady_timer::time_point::max());
      state->waiters.push_back(timer);
      co_await timer->async_wait(useTask);
    }
    if (state->error) std::rethrow_exception(state->error);
    co_return *state->value;
  }

 private:
  struct State {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    std::vector<std::weak_ptr<asio::steady_timer>> waiters;
  };
  std::shared_ptr<State> state_;
};

}  // namespace zvk::troubleshoot
