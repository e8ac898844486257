#include "service/transport/loopback_http.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <stdexcept>

namespace zvk::standins {

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using BytesBody = http::vector_body<std::uint8_t>;

struct LoopbackHttpServer::State {
  State(asio::io_context& io, Handler h)
      : acceptor(io, {asio::ip::make_address("127.0.0.1"), 0}),
        port(acceptor.local_endpoint().port()),
        handler(std::move(h)) {}
  tcp::acceptor acceptor;
  std::uint16_t port;
  Handler handler;
  bool stopped = false;
};

namespace {

Task<void> serveConnection(tcp::socket socket, std::shared_ptr<LoopbackHttpServer::State> state) {
  beast::flat_buffer buffer;
  for (;;) {
    http::request<BytesBody> request;
    auto [readError, readBytes] = co_await http::async_read(socket, buffer, request, useTask);
    (void)readBytes;
    if (readError || state->stopped) co_return;
    const auto answer =
        state->handler({std::string(request.method_string()), std::string(request.target()), request.body()});
    if (answer.hangUp) co_return;
    http::response<BytesBody> response{static_cast<http::status>(answer.status), request.version()};
    response.set(http::field::content_type, "application/octet-stream");
    response.keep_alive(request.keep_alive());
    response.body() = answer.body;
    response.prepare_payload();
    auto [writeError, written] = co_await http::async_write(socket, response, useTask);
    (void)written;
    if (writeError || !request.keep_alive()) co_return;
  }
}

Task<void> acceptLoop(std::shared_ptr<LoopbackHttpServer::State> state) {
  while (!state->stopped) {
    auto [error, socket] = co_await state->acceptor.async_accept(useTask);
    if (error) co_return;
    asio::co_spawn(state->acceptor.get_executor(), serveConnection(std::move(socket), state), asio::detached);
  }
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(asio::io_context& io, Handler handler)
    : state_(std::make_shared<State>(io, std::move(handler))) {
  asio::co_spawn(io, acceptLoop(state_), asio::detached);
}

LoopbackHttpServer::~LoopbackHttpServer() { stop(); }

std::uint16_t LoopbackHttpServer::port() const { return state_->port; }

std::string LoopbackHttpServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port()); }

void LoopbackHttpServer::stop() {
  if (state_->stopped) return;
  state_->stopped = true;
  beast::error_code ignored;
  state_->acceptor.close(ignored);
}

Task<core::V2HttpResult> LoopbackV2Http::get(std::string url) { return send(false, std::move(url), {}); }

Task<core::V2HttpResult> LoopbackV2Http::postBytes(std::string url, Bytes body) {
  return send(true, std::move(url), std::move(body));
}

Task<core::V2HttpResult> LoopbackV2Http::send(bool post, std::string url, Bytes body) {
  // http://127.x.y.z:port/target only.
  constexpr std::string_view scheme = "http://";
  const auto colon = url.find(':', scheme.size());
  const auto slash = url.find('/', scheme.size());
  if (url.rfind(scheme, 0) != 0 || colon == std::string::npos || slash == std::string::npos || colon > slash ||
      url.compare(scheme.size(), 4, "127.") != 0) {
    throw std::invalid_argument("loopback URLs only: " + url);
  }
  const auto host = url.substr(scheme.size(), colon - scheme.size());
  const auto port = static_cast<std::uint16_t>(std::stoi(url.substr(colon + 1, slash - colon - 1)));
  const auto target = url.substr(slash);
  const auto executor = co_await asio::this_coro::executor;
  beast::tcp_stream stream(executor);
  stream.expires_after(timeout_);
  const tcp::endpoint endpoint(asio::ip::make_address(host), port);
  co_await stream.async_connect(endpoint, asio::use_awaitable);

  http::request<BytesBody> request{post ? http::verb::post : http::verb::get, target, 11};
  request.set(http::field::host, host);
  if (post) {
    request.set(http::field::content_type, "application/octet-stream");
    request.body() = std::move(body);
  }
  request.keep_alive(false);
  request.prepare_payload();
  co_await http::async_write(stream, request, asio::use_awaitable);

  beast::flat_buffer buffer;
  http::response<BytesBody> response;
  co_await http::async_read(stream, buffer, response, asio::use_awaitable);
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  co_return core::V2HttpResult{static_cast<int>(response.result_int()), std::move(response.body())};
}

}  // namespace zvk::standins
