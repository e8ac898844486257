// Starting coroutines that nobody awaits, and running one to its end in tests
// and tools.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/async/async.h"
#include "core/log/unhandled_errors.h"

namespace zvk::core {

// Starts a coroutine in the background. An exception that escapes it goes to
// UnhandledErrors under the task's name, then to onError when given.
template <class Executor>
void spawnDetached(Executor&& executor, Task<void> task, std::string name = {},
                   std::function<void(const std::exception_ptr&)> onError = {}) {
  asio::co_spawn(std::forward<Executor>(executor), std::move(task),
                 [name = std::move(name), onError = std::move(onError)](std::exception_ptr e) {
                   if (!e) return;
                   UnhandledErrors::report(name.empty() ? "后台任务" : name, e);
                   if (onError) onError(e);
                 });
}

// Runs the io_context until the task ends and gives its result.
template <class T>
T runToEnd(asio::io_context& io, Task<T> task) {
  std::optional<T> result;
  std::exception_ptr error;
  asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T value) {
    error = e;
    if (!e) result.emplace(std::move(value));
  });
  io.restart();
  io.run();
  if (error) std::rethrow_exception(error);
  if (!result) throw std::runtime_error("runToEnd: the task did not finish");
  return std::move(*result);
}

inline void runToEnd(asio::io_context& io, Task<void> task) {
  std::exception_ptr error;
  bool done = false;
  asio::co_spawn(io, std::move(task), [&](std::exception_ptr e) {
    error = e;
    done = true;
  });
  io.restart();
  io.run();
  if (error) std::rethrow_exception(error);
  if (!done) throw std::runtime_error("runToEnd: the task did not finish");
}

}  // namespace zvk::core
