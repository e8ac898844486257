// The mixed inbound: SOCKS5 (first byte 5) or HTTP on one port. HTTP is either
// CONNECT (a tunnel) or a plain request in absolute form, forwarded in origin
// form with "Connection: close". An inbound with users asks for a name and
// password (SOCKS5 by RFC 1929, HTTP by Basic proxy authorization) and routes
// by the name.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "core/crypto/base64.h"
#include "core_state.h"
#include "router.h"

namespace zvk::standins {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kMaxHeader = 64 * 1024;

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Splits "host:port" / "[v6]:port"; false when malformed.
bool splitHostPort(const std::string& text, int defaultPort, std::string& host, int& port) {
  std::string rest;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string::npos) return false;
    host = text.substr(1, close - 1);
    rest = text.substr(close + 1);
  } else {
    const auto colon = text.rfind(':');
    host = colon == std::string::npos ? text : text.substr(0, colon);
    rest = colon == std::string::npos ? "" : text.substr(colon);
  }
  port = defaultPort;
  if (!rest.empty()) {
    if (rest.front() != ':' || rest.size() < 2) return false;
    port = 0;
    for (char c : rest.substr(1)) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
      port = port * 10 + (c - '0');
      if (port > 65535) return false;
    }
  }
  return !host.empty() && port >= 1 && port <= 65535;
}

struct Session {
  Session(CoreState& s, std::string tag) : state(s), inboundTag(std::move(tag)), id(s.newConnectionId()) {
    for (const auto& inbound : state.config.inbounds)
      if (inbound.tag == inboundTag) users = inbound.users;
  }
  CoreState& state;
  std::string inboundTag;
  std::uint32_t id;
  Clock::time_point since = Clock::now();
  std::vector<std::pair<std::string, std::string>> users;
  std::string user;  // who authenticated

  bool admit(const std::string& name, const std::string& password) {
    for (const auto& [n, p] : users)
      if (n == name && p == password) {
        user = name;
        return true;
      }
    state.log.connection(LogLevel::error, id, since, where() + ": process connection: authentication failed");
    return false;
  }

  std::string where() const { return "inbound/mixed[" + inboundTag + "]"; }

  // Routes and dials; logs like the core.
  asio::awaitable<DialResult> open(const std::string& host, int port) {
    state.log.connection(LogLevel::info, id, since,
                         where() + ": inbound connection to " + host + ":" + std::to_string(port));
    const auto decision = routeDestination(state.config, host, port, user);
    if (decision.rejected) {
      state.log.connection(LogLevel::info, id, since, "router: rejected by rule");
      DialResult rejected(Upstream{co_await asio::this_coro::executor});
      rejected.kind = DialResult::rejected;
      co_return rejected;
    }
    auto dialed = co_await dialThrough(state, decision.outbound, host, port, id, since);
    co_return dialed;
  }

  asio::awaitable<void> socks(tcp::socket client, std::string buffered) {
    boost::system::error_code ec;
    auto need = [&](std::size_t n) -> asio::awaitable<bool> {
      while (buffered.size() < n) {
        std::array<char, 512> chunk;
        const auto got = co_await client.async_read_some(asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
        if (ec || got == 0) co_return false;
        buffered.append(chunk.data(), got);
      }
      co_return true;
    };
    if (!co_await need(2) || !co_await need(2 + static_cast<unsigned char>(buffered[1]))) co_return;
    const std::string methods = buffered.substr(2, static_cast<unsigned char>(buffered[1]));
    buffered.erase(0, 2 + methods.size());
    // With users only the name-and-password method (2) is offered back.
    const unsigned char wanted = users.empty() ? 0 : 2;
    const bool offered = methods.find(static_cast<char>(wanted)) != std::string::npos;
    const unsigned char choice[2] = {5, static_cast<unsigned char>(offered ? wanted : 0xff)};
    co_await asio::async_write(client, asio::buffer(choice), asio::redirect_error(asio::use_awaitable, ec));
    if (ec || !offered) co_return;
    if (wanted == 2) {
      // RFC 1929: version 1, name length, name, password length, password.
      if (!co_await need(2) || !co_await need(2 + static_cast<unsigned char>(buffered[1]) + 1)) co_return;
      const std::size_t nameLength = static_cast<unsigned char>(buffered[1]);
      const std::size_t passwordLength = static_cast<unsigned char>(buffered[2 + nameLength]);
      if (!co_await need(3 + nameLength + passwordLength)) co_return;
      const bool ok = buffered[0] == 1 &&
                      admit(buffered.substr(2, nameLength), buffered.substr(3 + nameLength, passwordLength));
      buffered.erase(0, 3 + nameLength + passwordLength);
      const unsigned char status[2] = {1, static_cast<unsigned char>(ok ? 0 : 1)};
      co_await asio::async_write(client, asio::buffer(status), asio::redirect_error(asio::use_awaitable, ec));
      if (ec || !ok) co_return;
    }
    if (!co_await need(5)) co_return;
    const auto command = static_cast<unsigned char>(buffered[1]);
    const auto atyp = static_cast<unsigned char>(buffered[3]);
    std::string host;
    std::size_t length = 0;
    if (atyp == 1) {
      length = 4 + 4 + 2;
      if (!co_await need(length)) co_return;
      asio::ip::address_v4::bytes_type b;
      std::copy_n(buffered.begin() + 4, 4, b.begin());
      host = asio::ip::address_v4(b).to_string();
    } else if (atyp == 3) {
      length = 5 + static_cast<unsigned char>(buffered[4]) + 2;
      if (!co_await need(length)) co_return;
      host = buffered.substr(5, static_cast<unsigned char>(buffered[4]));
    } else if (atyp == 4) {
      length = 4 + 16 + 2;
      if (!co_await need(length)) co_return;
      asio::ip::address_v6::bytes_type b;
      std::copy_n(buffered.begin() + 4, 16, b.begin());
      host = asio::ip::address_v6(b).to_string();
    }
    auto reply = [&](unsigned char code) -> asio::awaitable<void> {
      const unsigned char r[10] = {5, code, 0, 1, 0, 0, 0, 0, 0, 0};
      co_await asio::async_write(client, asio::buffer(r), asio::redirect_error(asio::use_awaitable, ec));
    };
    if (host.empty() || command != 1) {
      co_await reply(host.empty() ? 8 : 7);  // address type / command not supported
      co_return;
    }
    const int port = static_cast<unsigned char>(buffered[length - 2]) << 8 | static_cast<unsigned char>(buffered[length - 1]);
    buffered.erase(0, length);
    state.log.connection(LogLevel::info, id, since, where() + ": inbound connection from " + peer(client));
    auto dialed = co_await open(host, port);
    if (dialed.kind == DialResult::rejected) {
      co_await reply(2);
      co_return;
    }
    if (dialed.kind == DialResult::refused) {
      co_await reply(5);
      co_return;
    }
    co_await reply(0);
    if (ec) co_return;
    if (dialed.kind == DialResult::stalled) {
      co_await stall(std::move(client));
      co_return;
    }
    co_await relay(state, std::move(client), std::move(dialed.socket), std::move(buffered));
  }

  asio::awaitable<void> http(tcp::socket client, std::string buffered) {
    boost::system::error_code ec;
    auto end = buffered.find("\r\n\r\n");
    while (end == std::string::npos) {
      if (buffered.size() > kMaxHeader) co_return;
      std::array<char, 4096> chunk;
      const auto got = co_await client.async_read_some(asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
      if (ec || got == 0) co_return;
      buffered.append(chunk.data(), got);
      end = buffered.find("\r\n\r\n");
    }
    const std::string head = buffered.substr(0, end + 2);
    std::string rest = buffered.substr(end + 4);
    const auto lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const auto sp1 = requestLine.find(' ');
    const auto sp2 = requestLine.rfind(' ');
    auto answer = [&](const std::string& status) -> asio::awaitable<void> {
      const std::string text = "HTTP/1.1 " + status + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
      co_await asio::async_write(client, asio::buffer(text), asio::redirect_error(asio::use_awaitable, ec));
    };
    if (sp1 == std::string::npos || sp2 == sp1) {
      co_await answer("400 Bad Request");
      co_return;
    }
    const std::string method = requestLine.substr(0, sp1);
    const std::string target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::string version = requestLine.substr(sp2 + 1);
    state.log.connection(LogLevel::info, id, since, where() + ": inbound connection from " + peer(client));
    if (!users.empty() && !admitHttp(head)) {
      const std::string text = "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"proxy\"\r\n"
                               "Connection: close\r\nContent-Length: 0\r\n\r\n";
      co_await asio::async_write(client, asio::buffer(text), asio::redirect_error(asio::use_awaitable, ec));
      co_return;
    }

    std::string host;
    int port = 0;
    if (method == "CONNECT") {
      if (!splitHostPort(target, 443, host, port)) {
      co_await answer("400 Bad Request");
      co_return;
    }
      auto dialed = co_await open(host, port);
      if (dialed.kind == DialResult::rejected) {
      co_await answer("403 Forbidden");
      co_return;
    }
      if (dialed.kind == DialResult::refused) {
      co_await answer("502 Bad Gateway");
      co_return;
    }
      const std::string ok = version + " 200 Connection established\r\n\r\n";
      co_await asio::async_write(client, asio::buffer(ok), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      if (dialed.kind == DialResult::stalled) {
      co_await stall(std::move(client));
      co_return;
    }
      {
      co_await relay(state, std::move(client), std::move(dialed.socket), std::move(rest));
      co_return;
    }
    }

    // Plain proxying: "GET http://host:port/path HTTP/1.1".
    if (lower(target.substr(0, 7)) != "http://") {
      co_await answer("400 Bad Request");
      co_return;
    }
    const auto pathStart = target.find('/', 7);
    const std::string authority = target.substr(7, pathStart == std::string::npos ? std::string::npos : pathStart - 7);
    const std::string path = pathStart == std::string::npos ? "/" : target.substr(pathStart);
    if (!splitHostPort(authority, 80, host, port)) {
      co_await answer("400 Bad Request");
      co_return;
    }
    std::string forwarded = method + " " + path + " " + version + "\r\n";
    std::size_t pos = lineEnd + 2;
    while (pos < head.size()) {
      const auto next = head.find("\r\n", pos);
      const std::string header = head.substr(pos, next - pos);
      pos = next + 2;
      const auto name = lower(header.substr(0, header.find(':')));
      if (name == "proxy-connection" || name == "proxy-authorization" || name == "connection" || name == "keep-alive")
        continue;
      forwarded += header + "\r\n";
    }
    forwarded += "Connection: close\r\n\r\n" + rest;
    auto dialed = co_await open(host, port);
    if (dialed.kind == DialResult::rejected) {
      co_await answer("403 Forbidden");
      co_return;
    }
    if (dialed.kind == DialResult::refused) {
      co_await answer("502 Bad Gateway");
      co_return;
    }
    if (dialed.kind == DialResult::stalled) {
      co_await stall(std::move(client));
      co_return;
    }
    co_await relay(state, std::move(client), std::move(dialed.socket), std::move(forwarded));
  }

  // "Proxy-Authorization: Basic base64(name:password)" among the header lines.
  bool admitHttp(const std::string& head) {
    std::size_t pos = head.find("\r\n");
    while (pos != std::string::npos && pos + 2 < head.size()) {
      const auto next = head.find("\r\n", pos + 2);
      const std::string header = head.substr(pos + 2, next - pos - 2);
      pos = next;
      const auto colon = header.find(':');
      if (colon == std::string::npos || lower(header.substr(0, colon)) != "proxy-authorization") continue;
      std::string value = header.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      if (lower(value.substr(0, 6)) != "basic ") break;
      const auto decoded = core::crypto::base64Decode(value.substr(6));
      if (!decoded) break;
      const std::string pair(decoded->begin(), decoded->end());
      const auto split = pair.find(':');
      if (split == std::string::npos) break;
      return admit(pair.substr(0, split), pair.substr(split + 1));
    }
    state.log.connection(LogLevel::error, id, since, where() + ": process connection: authentication required");
    return false;
  }

  static std::string peer(const tcp::socket& socket) {
    boost::system::error_code ec;
    const auto endpoint = socket.remote_endpoint(ec);
    if (ec) return "unknown";
    return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
  }

  asio::awaitable<void> run(tcp::socket client) {
    boost::system::error_code ec;
    std::array<char, 4096> chunk;
    const auto got = co_await client.async_read_some(asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
    if (ec || got == 0) co_return;
    if (state.faults.hung()) {
      co_await stall(std::move(client));
      co_return;
    }
    std::string buffered(chunk.data(), got);
    if (buffered[0] == 5) co_await socks(std::move(client), std::move(buffered));
    else co_await http(std::move(client), std::move(buffered));
  }
};

}  // namespace

asio::awaitable<void> serveMixed(CoreState& state, tcp::acceptor acceptor, std::string inboundTag) {
  auto executor = co_await asio::this_coro::executor;
  for (;;) {
    boost::system::error_code ec;
    auto client = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
    if (ec) continue;
    auto session = std::make_shared<Session>(state, inboundTag);
    asio::co_spawn(executor, [session, c = std::move(client)]() mutable { return session->run(std::move(c)); },
                   asio::detached);
  }
}

}  // namespace zvk::standins
