#include "psox/exit/controller_client.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "core/async/with_timeout.h"
#include "core/util/json_parse.h"
#include "core/util/text.h"

namespace zvk::psox {

namespace {

namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

Task<bool> connect(tcp::socket& socket, tcp::endpoint endpoint) {
  auto [ec] = co_await socket.async_connect(endpoint, useTask);
  co_return !ec;
}

Task<std::optional<ControllerResponse>> exchange(const ControllerCall& call) {
  tcp::socket socket(co_await asio::this_coro::executor);
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(call.port));
  const auto connected = co_await core::withTimeout(connect(socket, endpoint), call.connectTimeout);
  if (!connected || !*connected) co_return std::nullopt;

  http::request<http::string_body> request(call.method == "PUT" ? http::verb::put : http::verb::get, call.target, 11);
  request.set(http::field::host, "127.0.0.1:" + std::to_string(call.port));
  request.set(http::field::connection, "close");
  if (call.secret) request.set(http::field::authorization, "Bearer " + *call.secret);
  if (!call.body.empty()) {
    request.set(http::field::content_type, "application/json");
    request.body() = call.body;
  }
  request.prepare_payload();
  auto [writeError, written] = co_await http::async_write(socket, request, useTask);
  if (writeError) co_return std::nullopt;

  boost::beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(call.maxBody);
  auto [headerError, headerBytes] = co_await http::async_read_header(socket, buffer, parser, useTask);
  if (headerError) co_return std::nullopt;
  ControllerResponse response;
  response.status = static_cast<int>(parser.get().result_int());
  if (call.headersOnly || response.status != 200) co_return response;
  auto [bodyError, bodyBytes] = co_await http::async_read(socket, buffer, parser, useTask);
  if (bodyError) co_return std::nullopt;  // over the limit, cut short, or broken
  response.body = core::parseJson(parser.get().body());
  if (response.body.is_discarded()) response.body = nullptr;
  co_return response;
}

}  // namespace

Task<std::optional<ControllerResponse>> ControllerClient::call(ControllerCall call) {
  if (call.port < 1 || call.port > 65535) co_return std::nullopt;
  try {
    // The time-out cancels the exchange, which closes its socket at once.
    auto result = co_await core::withTimeout(exchange(call), call.totalTimeout);
    if (!result) co_return std::nullopt;
    co_return *result;
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

std::string ControllerClient::encode(std::string_view text) { return core::text::percentEncode(text); }

std::string ControllerClient::delayTarget(const std::string& tag, const std::string& query) {
  return "/proxies/" + encode(tag) + "/delay?" + query;
}

}  // namespace zvk::psox
