// What the inbound, the dialer and the controller of a running stand-in core share.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/generic/stream_protocol.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "asio/loop_thread.h"
#include "core_config.h"
#include "core_log.h"
#include "faults.h"

namespace zvk::standins {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
// What an outbound hands back: a TCP connection, or one end of a local pair
// whose other end a trojan session relays.
using Upstream = asio::generic::stream_protocol::socket;

struct CoreState {
  CoreConfig config;
  CoreLog& log;
  Faults& faults;
  std::map<std::string, std::string> selected;  // selector tag -> member now in use
  std::atomic<std::uint32_t> nextId{1};
  // The loop's open sockets: a relay's are cancelled when the core stops.
  OpenOnLoop* open = nullptr;  // set by the core before it starts

  std::uint32_t newConnectionId() { return nextId++; }
};

struct DialResult {
  explicit DialResult(Upstream s) : socket(std::move(s)) {}
  enum Kind { ok, refused, stalled, rejected } kind = refused;
  Upstream socket;
  std::string carrier;  // the outbound that carried it (after selectors)
  std::string error;
};

// The outbound under the tag after following selectors; empty when the chain is broken.
std::vector<std::string> outboundChain(const CoreState& state, const std::string& tag);

// Opens a connection to host:port through the outbound. A trojan outbound
// speaks trojan to its server (TLS with the server name, the password's hex
// SHA-224, the request header). A VLESS outbound, or a trojan one scripted to
// dial plainly, connects itself, bound to the server's address when that and the
// destination are loopback addresses, so an address-echo server sees which
// outbound carried the connection.
asio::awaitable<DialResult> dialThrough(CoreState& state, const std::string& tag, const std::string& host, int port,
                                        std::uint32_t id, std::chrono::steady_clock::time_point since);

// Copies both directions until either side ends.
asio::awaitable<void> relay(CoreState& state, tcp::socket client, Upstream upstream, std::string pendingToUpstream = {});
// Holds the client connection open, carrying nothing (a stalled outbound).
asio::awaitable<void> stall(tcp::socket client);

asio::awaitable<void> serveMixed(CoreState& state, tcp::acceptor acceptor, std::string inboundTag);
asio::awaitable<void> serveController(CoreState& state, tcp::acceptor acceptor);

}  // namespace zvk::standins
