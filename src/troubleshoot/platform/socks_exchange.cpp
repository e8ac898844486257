#include "troubleshoot/platform/socks_exchange.h"

#include <array>
#include <vector>

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

namespace zvk::troubleshoot {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Collects at least two bytes and compares them with the expected pair; the
// rest stays for the next reply. The end of the stream, or one chunk over
// 512 bytes (no SOCKS server sends that), is a mismatch.
class ReplyReader {
 public:
  explicit ReplyReader(asio::ip::tcp::socket& socket) : socket_(socket) {}

  Task<bool> expect(std::uint8_t first, std::uint8_t second) {
    while (pending_.size() < 2) {
      std::array<std::uint8_t, 1024> chunk{};
      const auto [error, n] = co_await socket_.async_read_some(asio::buffer(chunk), useTask);
      if (error || n == 0 || n > 512) co_return false;
      pending_.insert(pending_.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    }
    const bool match = pending_[0] == first && pending_[1] == second;
    pending_.erase(pending_.begin(), pending_.begin() + 2);
    co_return match;
  }

 private:
  asio::ip::tcp::socket& socket_;
  Bytes pending_;
};

Task<bool> send(asio::ip::tcp::socket& socket, const Bytes& bytes) {
  const auto [error, n] = co_await asio::async_write(socket, asio::buffer(bytes), useTask);
  co_return !error && n == bytes.size();
}

void appendShort(Bytes& out, const std::string& text) {
  out.push_back(static_cast<std::uint8_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

Task<std::optional<bool>> socksConnectThrough(asio::ip::tcp::socket& socket, std::string user, std::string password,
                                              std::string host, std::uint16_t port) {
  // Every field of the exchange is one length byte long.
  if (user.size() > 255 || password.size() > 255 || host.size() > 255) co_return std::nullopt;
  ReplyReader reader(socket);
  if (!co_await send(socket, {5, 1, 2}) || !co_await reader.expect(5, 2)) co_return std::nullopt;
  Bytes login{1};
  appendShort(login, user);
  appendShort(login, password);
  if (!co_await send(socket, login) || !co_await reader.expect(1, 0)) co_return std::nullopt;
  Bytes connect{5, 1, 0, 3};
  appendShort(connect, host);
  connect.push_back(static_cast<std::uint8_t>(port >> 8));
  connect.push_back(static_cast<std::uint8_t>(port & 0xff));
  if (!co_await send(socket, connect)) co_return std::nullopt;
  co_return co_await reader.expect(5, 0);
}

}  // namespace zvk::troubleshoot
