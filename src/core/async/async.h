// The event loop's vocabulary: every wait is an awaitable on the one io_context.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zvk {

namespace asio = boost::asio;

template <class T>
using Task = asio::awaitable<T>;

inline constexpr auto useTask = asio::as_tuple(asio::use_awaitable);

}  // namespace zvk
