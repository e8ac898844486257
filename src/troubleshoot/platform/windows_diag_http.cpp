// The platform's own probes: HTTP requests bounded by a budget and the
// check's cancel signal, TCP reachability, and the core controller's
// "/version" and selector reads.
#include <boost/asio/experimental/awaitable_operators.hpp>

#include "api/request/tls_policy.h"
#include "core/async/with_timeout.h"
#include "core/crypto/base64.h"
#include "core/process/child_descriptors.h"
#include "core/util/text.h"
#include "troubleshoot/platform/windows_diag_platform.h"

namespace zvk::troubleshoot {

namespace {

using tcp = asio::ip::tcp;

// Takes the time from the current clock, not the system's, so that a probe under a virtual clock
// reports virtual milliseconds. Fractions are cut off: 1.9 ms gives 1.
std::int64_t msSince(core::Clock::TimePoint start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(core::Clock::current().now() - start).count();
}

// The Basic scheme splits at the first colon, so the password may hold colons but the user name
// must not.
std::string basicCredentials(const std::string& user, const std::string& password) {
  const std::string pair = user + ":" + password;
  return "Basic " + core::crypto::base64Encode(core::crypto::asBytes(pair));
}

std::string loopbackUrl(int port, std::string_view path) {
  return "http://127.0.0.1:" + std::to_string(port) + std::string(path);
}

}  // namespace

// Failures are told by status 0, not by an exception, with the time spent still in ms. Callers can
// therefore tell "no HTTP answer" from an answer such as 404 or 407.
Task<HttpProbeResult> WindowsDiagPlatform::http(DiagContextPtr context, std::string url, HttpProbeOptions options) {
  const auto started = core::Clock::current().now();
  HttpProbeResult result;
  // One stop for the budget's end and the check's cancel signal: it closes
  // the client's connection wherever the exchange is.
  core::CancelToken stop;
  core::CancelToken::Registration onCancel;
  // The callback holds its own copy of the token, and the registration lives as long as this
  // coroutine, so a cancel during any await below reaches the request.
  if (context) onCancel = context->cancelSignal().onCancel([stop] { stop.cancel(); });
  try {
    api::HttpClientOptions client;
    client.strictStatus = false;
    client.maxBodyBytes = kMaxProbeBody;
    client.emptyBodyPastLimit = true;
    // Connecting and receiving may each use the full budget, so together they could exceed it. The
    // time-out around the whole request bounds their sum.
    client.connectTimeoutMs = options.budget.count();
    client.receiveTimeoutMs = options.budget.count();
    if (options.mixedPort) {
      client.proxy = "127.0.0.1:" + std::to_string(*options.mixedPort);
      if (options.proxyUser) {
        client.proxyAuthorization = basicCredentials(*options.proxyUser, options.proxyPassword.value_or(""));
      }
    }
    if (options.source) client.localAddress = options.source->to_string();
    if (options.bearer) client.headers["Authorization"] = "Bearer " + *options.bearer;
    std::string body;
    if (options.putBody) {
      body = options.putBody->dump();
      client.headers["Content-Type"] = "application/json";
    }
    // A body to put decides first, then a wish to read or to use GET. HEAD is the default, for
    // probes that need only the status.
    const std::string method = options.putBody ? "PUT" : (options.useGet || options.readBody) ? "GET" : "HEAD";
    auto http = api::TlsPolicy::createHttpClient(std::move(client), options.budget.count());
    auto response = co_await core::withTimeout(http->request(method, std::move(url), std::move(body), stop),
                                               options.budget);
    http->close();
    // An answer that arrives together with a cancel is dropped and treated as none.
    if (response && !stop.cancelled()) {
      result.ms = msSince(started);
      result.status = response->status;
      if (options.readBody && response->status == 200 && !response->bodyPastLimit) {
        result.body = core::text::toValidUtf8(response->body);
      }
      co_return result;
    }
  } catch (const std::exception&) {
    // Refused, timed out, closed, a bad address or TLS: no HTTP answer.
  }
  // Clears anything filled in before an exception, so a failed probe cannot carry a half-made
  // answer.
  result = {};
  result.ms = msSince(started);
  co_return result;
}

// Hands back a connected socket or throws system_error; the code tells a bad port, a cancel, a
// time-out and a refusal apart.
Task<tcp::socket> WindowsDiagPlatform::connect(DiagContextPtr context, asio::ip::address address, int port,
                                               core::Clock::Ms timeout, std::optional<asio::ip::address> source) {
  using boost::system::system_error;
  namespace errc = asio::error;
  // Checked before the cast below, which would turn 65537 into port 1.
  if (port < 1 || port > 65535) throw system_error(make_error_code(errc::invalid_argument));
  if (context && context->isCancelled()) throw system_error(make_error_code(errc::operation_aborted));
  tcp::socket socket(co_await asio::this_coro::executor);
  const tcp::endpoint peer(address, static_cast<unsigned short>(port));
  // Opened by hand because both the close-on-exec mark and the bind need an existing descriptor.
  // Port 0 in the bind lets the system choose the local port; a source of the other address family
  // makes it throw.
  socket.open(peer.protocol());
  core::closeOnExec(socket);
  if (source) socket.bind(tcp::endpoint(*source, 0));
  bool cancelled = false;
  core::CancelToken::Registration onCancel;
  if (context) {
    // Refers to the local socket and flag, so the registration must be dropped before the socket
    // is moved out to the caller.
    onCancel = context->cancelSignal().onCancel([&] {
      cancelled = true;
      boost::system::error_code ignored;
      socket.cancel(ignored);
    });
  }
  // Returns the connect error as a value, which leaves an empty optional to mean the time-out
  // alone.
  auto attempt = [](tcp::socket& s, tcp::endpoint to) -> Task<boost::system::error_code> {
    auto [ec] = co_await s.async_connect(to, useTask);
    co_return ec;
  };
  const auto connected = co_await core::withTimeout(attempt(socket, peer), timeout);
  onCancel.reset();
  if (!connected) throw system_error(make_error_code(errc::timed_out));
  // Tested before the connect's own error, and needed even without one: a cancel may come just as
  // the connection succeeds.
  if (cancelled) throw system_error(make_error_code(errc::operation_aborted));
  if (*connected) throw system_error(*connected);
  co_return socket;
}

// Asks the runner for an address to bind probes to. An answer that is no string, or no valid
// address, gives nullopt.
Task<std::optional<asio::ip::address>> WindowsDiagPlatform::directAddress() {
  const Json answer = co_await invoke("diagDirectAddress");
  if (!answer.is_string()) co_return std::nullopt;
  boost::system::error_code ec;
  const auto address = asio::ip::make_address(answer.get<std::string>(), ec);
  if (ec) co_return std::nullopt;
  co_return address;
}

Task<WindowsControllerResult> WindowsDiagPlatform::controllerVersion(DiagContextPtr context, int port,
                                                                     std::optional<std::string> secret) {
  HttpProbeOptions options;
  options.bearer = std::move(secret);
  options.budget = core::Clock::Ms(2000);
  options.readBody = true;
  const auto answer = co_await http(std::move(context), loopbackUrl(port, "/version"), std::move(options));
  WindowsControllerResult result;
  if (answer.status == 0) {
    result.state = WindowsControlState::noResponse;
    co_return result;
  }
  result.httpStatus = answer.status;
  // The status is kept whatever the body says. A 401 gives badResponse with 401; a 200 with
  // {"version": ""} gives badResponse with 200, as only a non-empty string counts as a version.
  const auto body = object(answer.body);
  const Json version = body ? body->value("version", Json()) : Json();
  const bool named = answer.status == 200 && version.is_string() && !version.get<std::string>().empty();
  result.state = named ? WindowsControlState::ok : WindowsControlState::badResponse;
  co_return result;
}

Task<std::optional<std::string>> WindowsDiagPlatform::selectedOutbound(DiagContextPtr context, int port,
                                                                       std::string selectorTag,
                                                                       std::optional<std::string> secret) {
  HttpProbeOptions options;
  options.bearer = std::move(secret);
  options.budget = core::Clock::Ms(1100);
  options.readBody = true;
  // Encoded so that a space or slash in the tag stays within one path segment.
  const auto answer = co_await http(std::move(context), loopbackUrl(port, "/proxies/" + core::text::percentEncode(selectorTag)),
                                    std::move(options));
  // An empty string means that the controller answered but named no choice; nullopt means that it
  // could not be asked, for instance after a 401 or a time-out.
  if (answer.status == 404) co_return std::string();
  if (answer.status != 200) co_return std::nullopt;
  const auto body = object(answer.body);
  const Json now = body ? body->value("now", Json()) : Json();
  co_return now.is_string() ? now.get<std::string>() : std::string();
}

// Parses without exceptions, so broken text and valid JSON of another kind, such as "[1]", both
// end as nullopt.
std::optional<Json> WindowsDiagPlatform::object(std::string_view text) {
  if (text.empty()) return std::nullopt;
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

}  // namespace zvk::troubleshoot
