/*
 * Sends one JSON request at a time over a local stream socket and reads one reply, each behind a
 * four-byte little-endian length. A request runs the exchange under a time limit, and the socket
 * stays open between successful calls. Failed transfers and timeouts close it, so the next request
 * connects afresh.
 */
#include "tun_session.h"

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "core/async/with_timeout.h"

namespace zvk::standin {

Task<std::optional<Json>> TunSession::exchange(std::string pipePath, std::string body) {
  if (!socket_.is_open()) {
    auto [ec] = co_await socket_.async_connect(asio::local::stream_protocol::endpoint(pipePath), useTask);
    if (ec) {
      close();
      co_return std::nullopt;
    }
  }
  // Low byte first: a 300-byte body gets the header 44, 1, 0, 0.
  const auto size = static_cast<std::uint32_t>(body.size());
  std::string frame{static_cast<char>(size & 0xFF), static_cast<char>((size >> 8) & 0xFF),
                    static_cast<char>((size >> 16) & 0xFF), static_cast<char>((size >> 24) & 0xFF)};
  frame += body;
  if (auto [ec, n] = co_await asio::async_write(socket_, asio::buffer(frame), useTask); ec) {
    close();
    co_return std::nullopt;
  }
  unsigned char header[4];
  if (auto [ec, n] = co_await asio::async_read(socket_, asio::buffer(header), useTask); ec) {
    close();
    co_return std::nullopt;
  }
  const std::uint32_t length = header[0] | (header[1] << 8) | (header[2] << 16) | (std::uint32_t(header[3]) << 24);
  // Bounds the allocation below; exactly 1 MiB (1048576 bytes) still passes.
  if (length == 0 || length > (1u << 20)) {
    close();
    co_return std::nullopt;
  }
  std::string reply(length, '\0');
  if (auto [ec, n] = co_await asio::async_read(socket_, asio::buffer(reply), useTask); ec) {
    close();
    co_return std::nullopt;
  }
  auto value = Json::parse(reply, nullptr, false);
  // The frame was read whole, so the stream is still in step and stays open.
  if (value.is_discarded()) co_return std::nullopt;
  co_return value;
}

Task<std::optional<Json>> TunSession::request(std::string pipePath, std::string body,
                                              core::Clock::Ms limit) {
  auto result = co_await core::withTimeout(exchange(pipePath, body), limit);
  // On an open socket, a late reply would be taken for the next request's answer.
  if (!result) {
    close();
    co_return std::nullopt;
  }
  co_return std::move(*result);
}

void TunSession::close() {
  boost::system::error_code ignored;
  socket_.close(ignored);
}

}  // namespace zvk::standin
