// A time-out is a result, never a crash: withTimeout gives nullopt when the
// operation did not finish in time, and the operation is cancelled.
#pragma once

#include <optional>
#include <type_traits>
#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "core/async/async.h"
#include "core/async/clock.h"

namespace zvk::core {

template <class T>
Task<std::optional<T>> withTimeout(Task<T> operation, Clock::Ms limit) {
  using namespace asio::experimental::awaitable_operators;
  auto result = co_await (std::move(operation) || Clock::current().sleep(limit));
  if (result.index() == 0) co_return std::optional<T>(std::move(std::get<0>(result)));
  co_return std::nullopt;
}

// For operations without a value: true when it finished in time.
inline Task<bool> withTimeout(Task<void> operation, Clock::Ms limit) {
  using namespace asio::experimental::awaitable_operators;
  auto result = co_await (std::move(operation) || Clock::current().sleep(limit));
  co_return result.index() == 0;
}

}  // namespace zvk::core
