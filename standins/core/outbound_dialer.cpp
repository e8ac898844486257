/*
 * Turns an outbound tag into a connection and carries bytes over it. dialThrough expands the tag
 * with outboundChain, applies scripted faults, then either leaves the dial to dialTrojan or
 * resolves and connects itself; the outcome travels back in a DialResult. relay copies both ways
 * between a client and such an upstream, while stall keeps a client waiting without an answer.
 * Resolve, connect, read and write errors arrive as codes through redirect_error, not as
 * exceptions.
 */
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "core/net/loopback_rule.h"
#include "core_state.h"
#include "relay_pump.h"
#include "trojan_outbound.h"

namespace zvk::standins {

namespace {
const char* logType(const std::string& type) {
  if (type == "trojan") return "trojan";
  if (type == "vless") return "vless";
  if (type == "direct") return "direct";
  if (type == "block") return "block";
  return "selector";
}
}  // namespace

// Follows selectors until an outbound of another type and returns the tags passed, the requested
// one first. If auto is a selector set to node, the result is {auto, node}; with no entry in
// selected, defaultMember is followed. An unknown tag, or two selectors naming each other until 16
// steps are used up, gives an empty chain.
std::vector<std::string> outboundChain(const CoreState& state, const std::string& tag) {
  std::vector<std::string> chain;
  std::string current = tag;
  for (int depth = 0; depth < 16; ++depth) {
    const auto* spec = state.config.outbound(current);
    if (!spec) return {};
    chain.push_back(current);
    if (spec->type != "selector") return chain;
    auto it = state.selected.find(current);
    current = it != state.selected.end() ? it->second : spec->defaultMember;
  }
  return {};
}

// The coroutine starts when awaited and reads host again after suspending, so the caller must keep
// the referenced arguments alive until it finishes.
asio::awaitable<DialResult> dialThrough(CoreState& state, const std::string& tag, const std::string& host, int port,
                                        std::uint32_t id, std::chrono::steady_clock::time_point since) {
  auto executor = co_await asio::this_coro::executor;
  DialResult result(Upstream{executor});
  const auto chain = outboundChain(state, tag);
  if (chain.empty()) {
    result.error = "outbound not found: " + tag;
    co_return result;
  }
  result.carrier = chain.back();
  const auto& spec = *state.config.outbound(result.carrier);
  const std::string where = std::string("outbound/") + logType(spec.type) + "[" + spec.tag + "]";
  // Asking for every link lets a fault set on a selector hit a dial whose carrier has none. This
  // runs before the block check, so a fault on a block outbound wins over its rejection.
  for (const auto& link : chain) {
    const auto fault = state.faults.forOutbound(link);
    if (fault == OutboundFault::refuse) {
      result.error = "dial tcp " + (spec.server.empty() ? host : spec.server) + ": connection refused (scripted fault)";
      state.log.connection(LogLevel::error, id, since, where + ": " + result.error);
      co_return result;
    }
    if (fault == OutboundFault::stall) {
      state.log.connection(LogLevel::info, id, since, where + ": outbound connection to " + host + ":" +
                                                          std::to_string(port) + " (stalled by scripted fault)");
      result.kind = DialResult::stalled;
      co_return result;
    }
  }
  if (spec.type == "block") {
    result.kind = DialResult::rejected;
    result.error = "blocked";
    co_return result;
  }
  state.log.connection(LogLevel::info, id, since, where + ": outbound connection to " + host + ":" + std::to_string(port));
  if (spec.type == "trojan" && !state.faults.plainDial(spec.server)) {
    auto trojan = co_await dialTrojan(state, spec, host, port, id, since);
    trojan.carrier = result.carrier;
    co_return trojan;
  }

  // Where the stand-in dials itself (direct, VLESS, plain-dialled trojan) the
  // hosts map answers first, as the core's DNS or the node's would.
  const std::string target = state.config.hosts.resolve(host).value_or(host);
  boost::system::error_code ec;
  std::optional<asio::ip::address> bindTo;
  if (spec.type == "trojan" || spec.type == "vless") {
    // Parses address literals only: a server given by name sets ec and leaves bindTo empty, and
    // the resolve below overwrites that ec.
    auto server = asio::ip::make_address(spec.server, ec);
    if (!ec && server.is_loopback()) bindTo = server;
  }
  // A run kept on the machine: the core asks no name server and dials nothing off loopback.
  if (core::LoopbackRule::enforced() && !core::LoopbackRule::staysLocal(target)) {
    try {
      core::LoopbackRule::refuseLookup(target);
    } catch (const std::exception& refused) {
      result.error = refused.what();
      state.log.connection(LogLevel::error, id, since, "connection: open outbound connection: " + result.error);
      co_return result;
    }
  }
  tcp::resolver resolver(executor);
  auto endpoints = co_await resolver.async_resolve(target, std::to_string(port),
                                                   asio::redirect_error(asio::use_awaitable, ec));
  if (ec) {
    result.error = "lookup " + host + ": " + ec.message();
    state.log.connection(LogLevel::error, id, since, "connection: open outbound connection: " + result.error);
    co_return result;
  }
  for (const auto& entry : endpoints) {
    tcp::socket socket(executor);
    const auto endpoint = entry.endpoint();
    socket.open(endpoint.protocol(), ec);
    if (ec) continue;
    if (bindTo && bindTo->is_v4() == endpoint.address().is_v4() && endpoint.address().is_loopback()) {
      socket.bind(tcp::endpoint(*bindTo, 0), ec);
      if (ec) continue;
    }
    co_await socket.async_connect(endpoint, asio::redirect_error(asio::use_awaitable, ec));
    if (!ec) {
      result.kind = DialResult::ok;
      result.socket = Upstream(std::move(socket));
      co_return result;
    }
  }
  // Here ec holds the failure of the last endpoint tried.
  result.error = "dial tcp " + host + ":" + std::to_string(port) + ": " + ec.message();
  state.log.connection(LogLevel::error, id, since, "connection: open outbound connection: " + result.error);
  co_return result;
}

asio::awaitable<void> relay(CoreState& state, tcp::socket client, Upstream upstream, std::string pendingToUpstream) {
  using namespace asio::experimental::awaitable_operators;
  // A send that a peer left behind by resetting is cancelled when the core stops.
  const auto heldClient = state.open->hold(client);
  const auto heldUpstream = state.open->hold(upstream);
  boost::system::error_code ec;
  if (!pendingToUpstream.empty()) {
    // These bytes must be written before the pumps start, or later client data could overtake
    // them.
    co_await asio::async_write(upstream, asio::buffer(pendingToUpstream), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
  }
  // Waits for both directions. When the client stops sending, its pump shuts only the upstream's
  // sending half, so the reply can still flow back.
  co_await (pump(client, upstream) && pump(upstream, client));
}

// Reading and dropping the client's bytes is what lets its close be noticed; nothing is written
// back.
asio::awaitable<void> stall(tcp::socket client) {
  std::array<char, 4096> buffer;
  boost::system::error_code ec;
  for (;;) {
    const auto n = co_await client.async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
    if (ec || n == 0) co_return;
  }
}

}  // namespace zvk::standins
