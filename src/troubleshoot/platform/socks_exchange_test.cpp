#include "troubleshoot/platform/socks_exchange.h"

#include <gtest/gtest.h>

#include <array>

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "core/async/spawn.h"

namespace zvk::troubleshoot {
namespace {

using asio::ip::tcp;
using Bytes = std::vector<std::uint8_t>;

// A SOCKS5 server of one connection that reads what the client sends and
// answers each step with the scripted chunks.
struct Script {
  const char* what;
  std::vector<Bytes> greeting, login, connect;  // chunks written after each client message
  std::optional<bool> expected;
};

Task<void> serve(tcp::acceptor& acceptor, const Script& script, Bytes& received) {
  auto socket = co_await acceptor.async_accept(asio::use_awaitable);
  // The client's greeting, its login as "tag" / "secret", its CONNECT to a.test:443.
  const std::array<std::pair<std::size_t, const std::vector<Bytes>*>, 3> steps{
      {{3, &script.greeting}, {12, &script.login}, {13, &script.connect}}};
  for (std::size_t i = 0; i < steps.size(); ++i) {
    Bytes in(steps[i].first);
    const auto [error, n] = co_await asio::async_read(socket, asio::buffer(in), useTask);
    if (error) co_return;
    received.insert(received.end(), in.begin(), in.end());
    for (const auto& chunk : *steps[i].second) co_await asio::async_write(socket, asio::buffer(chunk), useTask);
    bool more = false;
    for (std::size_t j = i + 1; j < steps.size(); ++j) more |= !steps[j].second->empty();
    if (!more) co_return;  // the client is left with what it has
  }
}

TEST(SocksExchange, GrantsRefusalsAndBrokenRepliesAsTheServerAnswers) {
  const Bytes ok{5, 0, 0, 1, 127, 0, 0, 1, 0, 80};
  const std::vector<Script> scripts = {
      {"granted", {{5, 2}}, {{1, 0}}, {ok}, true},
      {"granted in single bytes, the rest following",
       {{5}, {2}},
       {{1}, {0}},
       {{5}, {0, 0, 1, 127, 0, 0, 1, 0, 80}},
       true},
      {"the login's reply ahead of time", {{5, 2, 1, 0}}, {}, {ok}, true},
      {"refused by the outbound", {{5, 2}}, {{1, 0}}, {{5, 5, 0, 1, 0, 0, 0, 0, 0, 0}}, false},
      {"no login offered", {{5, 0}}, {}, {}, std::nullopt},
      {"login refused", {{5, 2}}, {{1, 1}}, {}, std::nullopt},
      {"a chunk no SOCKS server sends", {{5, 2}}, {{1, 0}}, {Bytes(600, 5)}, false},
      {"closed before the grant", {{5, 2}}, {{1, 0}}, {}, false},
  };
  for (const auto& script : scripts) {
    asio::io_context io;
    tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
    Bytes received;
    core::spawnDetached(io, serve(acceptor, script, received));
    const auto answer = core::runToEnd(io, [&]() -> Task<std::optional<bool>> {
      tcp::socket socket(io);
      co_await socket.async_connect(acceptor.local_endpoint(), asio::use_awaitable);
      co_return co_await socksConnectThrough(socket, "tag", "secret", "a.test", 443);
    }());
    EXPECT_EQ(answer, script.expected) << script.what;
    if (std::string(script.what) == "granted") {
      const Bytes sent{5,   1, 2, 1, 3, 't', 'a', 'g', 6,   's', 'e', 'c', 'r', 'e',
                       't', 5, 1, 0, 3, 6,   'a', '.', 't', 'e', 's', 't', 1,   187};
      EXPECT_EQ(received, sent) << "greeting, RFC 1929 login, CONNECT by name with the port high byte first";
    }
  }
}

}  // namespace
}  // namespace zvk::troubleshoot
