// Starting coroutines that nobody awaits, and running one to its end in tests
// and tools.
#pragma once

#include <exception>
#include <optional>
#include <stdexcept>

#include "core/async/async.h"

namespace zvk::core {

// Starts a coroutine in the background; an escaping exception is swallowed
// (background work logs its own failures).
template <class Executor>
void spawnDetached(Executor&& executor, Task<void> task) {
  asio::co_spawn(std::forward<Executor>(executor), std::move(task), [](std::exception_ptr) {});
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
