// What a hostile server sends instead of an answer, for the tests that the
// client ends every road within its limits. Each stops when the client goes
// away, and by itself after a bounded amount of data.
#pragma once

#include <algorithm>
#include <array>
#include <cstdio>
#include <chrono>
#include <cstdint>
#include <string>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "faults.h"

namespace zvk::standins {

template <class Stream>
boost::asio::awaitable<void> serveHostile(Stream& stream, boost::asio::ip::tcp::socket& socket, const Fault& fault) {
  namespace asio = boost::asio;
  constexpr auto useTask = asio::as_tuple(asio::use_awaitable);
  constexpr std::size_t kChunk = 64 * 1024;
  constexpr std::uint64_t kMostBytes = 1ull << 30;
  auto send = [&](const std::string& bytes) -> asio::awaitable<bool> {
    auto [ec, n] = co_await asio::async_write(stream, asio::buffer(bytes), useTask);
    co_return !ec;
  };
  auto head = [](const std::string& framing) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + framing + "\r\n\r\n";
  };
  // Reads whatever comes until the client closes its side.
  auto holdOpen = [&]() -> asio::awaitable<void> {
    std::array<char, 4096> buffer;
    for (;;) {
      auto [ec, n] = co_await stream.async_read_some(asio::buffer(buffer), useTask);
      if (ec) co_return;
    }
  };

  switch (fault.kind) {
    case Fault::Kind::endless: {
      if (!co_await send(head("Transfer-Encoding: chunked"))) co_return;
      char size[16];
      std::snprintf(size, sizeof size, "%zx\r\n", kChunk);
      const std::string chunk = size + std::string(kChunk, '7') + "\r\n";
      for (std::uint64_t sent = 0; sent < kMostBytes; sent += kChunk) {
        if (!co_await send(chunk)) co_return;
      }
      break;
    }
    case Fault::Kind::hugeLength:
      if (!co_await send(head("Content-Length: 1099511627776") + "{\"code\":0,")) co_return;
      co_await holdOpen();
      co_return;
    case Fault::Kind::bigJson: {
      const std::size_t total = static_cast<std::size_t>(fault.length);
      const std::string open = "{\"code\":0,\"data\":\"";
      const std::string close = "\"}";
      if (!co_await send(head("Content-Length: " + std::to_string(total)) + open)) co_return;
      for (std::size_t left = total - open.size() - close.size(); left > 0;) {
        const std::size_t n = std::min(left, kChunk);
        if (!co_await send(std::string(n, 'a'))) co_return;
        left -= n;
      }
      co_await send(close);
      break;
    }
    case Fault::Kind::drip: {
      // A length under every cap of the client, so only its time-out ends it.
      if (!co_await send(head("Content-Length: 4096"))) co_return;
      asio::steady_timer timer(socket.get_executor());
      for (int i = 0; i < 4096; ++i) {
        if (!co_await send("a")) co_return;
        timer.expires_after(std::chrono::milliseconds(fault.delayMs));
        co_await timer.async_wait(useTask);
      }
      break;
    }
    default:
      co_await holdOpen();
      co_return;
  }
  boost::system::error_code ignored;
  socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
}

}  // namespace zvk::standins
