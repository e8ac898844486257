// A time-out is a result, never a crash: withTimeout gives nullopt when the
// operation did not finish in time, and the operation is cancelled.
#pragma once

#include <exception>
#include <optional>
#include <utility>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "core/async/async.h"
#include "core/async/clock.h"

namespace zvk::core {

namespace detail {
// Asio's operator|| waits for the first *successful* branch and flattens
// variant results, so the operation is wrapped in a branch that always
// succeeds with a plain struct; its error is rethrown afterwards.
template <class T>
struct Outcome {
  std::optional<T> value;
  std::exception_ptr error;
};

template <class T>
Task<Outcome<T>> capture(Task<T> operation) {
  Outcome<T> outcome;
  try {
    outcome.value.emplace(co_await std::move(operation));
  } catch (...) {
    outcome.error = std::current_exception();
  }
  co_return outcome;
}

inline Task<Outcome<bool>> capture(Task<void> operation) {
  Outcome<bool> outcome;
  try {
    co_await std::move(operation);
    outcome.value.emplace(true);
  } catch (...) {
    outcome.error = std::current_exception();
  }
  co_return outcome;
}
}  // namespace detail

template <class T>
Task<std::optional<T>> withTimeout(Task<T> operation, Clock::Ms limit) {
  using namespace asio::experimental::awaitable_operators;
  auto result = co_await (detail::capture(std::move(operation)) || Clock::current().sleep(limit));
  if (result.index() != 0) co_return std::nullopt;
  auto& outcome = std::get<0>(result);
  if (outcome.error) std::rethrow_exception(outcome.error);
  co_return std::move(outcome.value);
}

// For operations without a value: true when it finished in time.
inline Task<bool> withTimeout(Task<void> operation, Clock::Ms limit) {
  using namespace asio::experimental::awaitable_operators;
  auto result = co_await (detail::capture(std::move(operation)) || Clock::current().sleep(limit));
  if (result.index() != 0) co_return false;
  auto& outcome = std::get<0>(result);
  if (outcome.error) std::rethrow_exception(outcome.error);
  co_return true;
}

}  // namespace zvk::core
