#include "trojan_outbound.h"

#include <array>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "core/crypto/digest.h"
#include "platform/socket_pair.h"
#include "relay_pump.h"

namespace zvk::standins {

namespace {

using TlsStream = asio::ssl::stream<tcp::socket>;

// Owns the TLS session for as long as either direction carries data.
asio::awaitable<void> bridge(OpenOnLoop& open, std::shared_ptr<asio::ssl::context> context,
                             std::shared_ptr<TlsStream> tls, Upstream inner) {
  using namespace asio::experimental::awaitable_operators;
  // Cancelled when the core stops, as a relay's are.
  const auto heldTls = open.hold(tls->next_layer());
  const auto heldInner = open.hold(inner);
  boost::system::error_code ec;
  co_await (pumpOneWay(*tls, inner, [&] { inner.shutdown(Upstream::shutdown_send, ec); }) &&
            pumpOneWay(inner, *tls, [&] { tls->next_layer().shutdown(tcp::socket::shutdown_send, ec); }));
  (void)context;
}

}  // namespace

std::string trojanRequestHeader(const std::string& password, const std::string& host, int port) {
  std::string header = core::crypto::toHex(core::crypto::sha224(password)) + "\r\n";
  header.push_back('\x01');  // CONNECT
  boost::system::error_code ec;
  const auto address = asio::ip::make_address(host, ec);
  if (!ec && address.is_v4()) {
    header.push_back('\x01');
    for (auto byte : address.to_v4().to_bytes()) header.push_back(static_cast<char>(byte));
  } else if (!ec) {
    header.push_back('\x04');
    for (auto byte : address.to_v6().to_bytes()) header.push_back(static_cast<char>(byte));
  } else {
    header.push_back('\x03');
    header.push_back(static_cast<char>(host.size()));
    header += host;
  }
  header.push_back(static_cast<char>((port >> 8) & 0xff));
  header.push_back(static_cast<char>(port & 0xff));
  return header + "\r\n";
}

asio::awaitable<DialResult> dialTrojan(CoreState& state, const OutboundSpec& spec, const std::string& host, int port,
                                       std::uint32_t id, std::chrono::steady_clock::time_point since) {
  auto executor = co_await asio::this_coro::executor;
  DialResult result(Upstream{executor});
  result.carrier = spec.tag;
  const std::string where = "outbound/trojan[" + spec.tag + "]";
  const std::string server = spec.server + ":" + std::to_string(spec.serverPort);
  auto fail = [&](const std::string& error) {
    result.error = error;
    state.log.connection(LogLevel::error, id, since, "connection: open outbound connection: " + where + ": " + error);
  };
  if (host.size() > 255) {
    fail("domain name too long: " + host);
    co_return result;
  }

  boost::system::error_code ec;
  tcp::resolver resolver(executor);
  const auto endpoints = co_await resolver.async_resolve(spec.server, std::to_string(spec.serverPort),
                                                         asio::redirect_error(asio::use_awaitable, ec));
  if (ec) {
    fail("lookup " + spec.server + ": " + ec.message());
    co_return result;
  }
  auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  const std::string name = spec.tlsServerName.empty() ? spec.server : spec.tlsServerName;
  if (!spec.tlsInsecure) {
    context->set_default_verify_paths(ec);
    context->set_verify_mode(asio::ssl::verify_peer);
    context->set_verify_callback(asio::ssl::host_name_verification(name));
  }
  auto tls = std::make_shared<TlsStream>(executor, *context);
  co_await asio::async_connect(tls->next_layer(), endpoints, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) {
    fail("dial tcp " + server + ": " + ec.message());
    co_return result;
  }
  if (spec.tls) {
    boost::system::error_code parsed;
    asio::ip::make_address(name, parsed);
    if (parsed) SSL_set_tlsext_host_name(tls->native_handle(), name.c_str());  // no SNI for an address
    co_await tls->async_handshake(asio::ssl::stream_base::client, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      fail("TLS handshake: " + ec.message());
      co_return result;
    }
  }
  const auto header = trojanRequestHeader(spec.secret, host, port);
  if (spec.tls)
    co_await asio::async_write(*tls, asio::buffer(header), asio::redirect_error(asio::use_awaitable, ec));
  else
    co_await asio::async_write(tls->next_layer(), asio::buffer(header), asio::redirect_error(asio::use_awaitable, ec));
  if (ec) {
    fail("write request: " + ec.message());
    co_return result;
  }
  if (!spec.tls) {
    result.kind = DialResult::ok;
    result.socket = Upstream(std::move(tls->next_layer()));
    co_return result;
  }
  Upstream outer(executor), inner(executor);
  ec = socketPair(executor, outer, inner);
  if (ec) {
    fail("relay: " + ec.message());
    co_return result;
  }
  asio::co_spawn(executor, bridge(*state.open, context, tls, std::move(inner)), asio::detached);
  result.kind = DialResult::ok;
  result.socket = Upstream(std::move(outer));
  co_return result;
}

}  // namespace zvk::standins
