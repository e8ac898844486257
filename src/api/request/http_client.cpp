/*
 * Sends HTTP/1.1 requests, plain or over TLS, directly or through a proxy, and reports failures as
 * HttpError with a one-word cause. get and postForm encode their parameters and go through
 * request, which wraps send and may run it a second time on a fresh connection. send checks its
 * input, takes the kept-alive connection or opens a new one, writes, reads, and hands the
 * connection back to idle_ when the answer permits. Time-outs and cancellation both work by
 * closing the socket, so an error code alone does not tell the reason: the failure helpers ask
 * about cancellation first, then the watchdog, and only then look at the code.
 */
#include "api/request/http_client.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <tuple>
#include <cctype>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "api/request/name_lookup.h"
#include "api/request/tls_policy.h"
#include "api/request/url.h"
#include "core/async/clock.h"
#include "core/async/spawn.h"
#include "core/process/child_descriptors.h"

namespace zvk::api {

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// Header names and values come partly from outside (the service's token, the
// caller's extra headers): CR, LF or NUL in them would split the request.
bool safeHeaderText(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

// The token characters of HTTP: "X-ZVK-Caps" passes, while an empty text or "GET /x" with its
// space does not. The unsigned char matters, as std::isalnum is undefined for negative values.
bool isToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
  });
}

// A request that may be sent twice without changing more than once.
bool idempotent(std::string_view method) {
  // Matched in upper case only; "get" or an unlisted method counts as not repeatable, which at
  // worst costs the retry.
  return method == "GET" || method == "HEAD" || method == "OPTIONS" || method == "PUT" || method == "DELETE";
}

// The sizes are compared first because std::equal with three iterators would read past a shorter
// b.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// Closes the connection when its time runs out, unless disarmed first;
// expired() fires then too, for waits that no socket close ends.
class Watchdog {
 public:
  // The coroutine may outlive this object, so wait is static and works on its own copies of the
  // tokens, which share their state with the members.
  template <class Executor>
  Watchdog(Executor executor, std::int64_t ms, std::function<void()> onFire) {
    core::spawnDetached(executor, wait(ms, disarm_, expired_, std::move(onFire)));
  }
  // Ends the sleep early, so a step that finished in time leaves no timer that could close the
  // connection later.
  ~Watchdog() { disarm_.cancel(); }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  bool fired() const { return expired_.cancelled(); }
  const core::CancelToken& expired() const { return expired_; }

 private:
  static Task<void> wait(std::int64_t ms, core::CancelToken disarm, core::CancelToken expired,
                         std::function<void()> onFire) {
    // Zero or a negative limit becomes 1 ms; it does not mean waiting without end.
    const core::Clock::Ms limit(ms > 0 ? ms : 1);
    if (co_await core::Clock::current().sleep(limit, disarm)) {
      // Nothing suspends between these two steps, and asio delivers the result of an aborted
      // operation later through the executor. The step that was waiting on the socket therefore
      // finds fired() true when it resumes.
      onFire();
      expired.cancel();
    }
  }
  core::CancelToken disarm_;
  core::CancelToken expired_;
};

// The word a log line gives for a socket failure.
std::string causeOf(const error_code& ec) {
  if (ec == asio::error::connection_refused) return "refused";
  if (ec == asio::error::connection_reset || ec == asio::error::broken_pipe) return "reset";
  if (ec == asio::error::timed_out) return "timeout";
  if (ec == http::error::body_limit) return "body_limit";
  // Everything not named above ends here, an unreachable host as well as a stream that ended
  // early.
  return "connect";
}

}  // namespace

struct HttpClient::Connection {
  explicit Connection(asio::any_io_executor executor) : socket(executor) {}

  tcp::socket socket;
  // Holds a reference to socket, so it is declared after it and destroyed first. Null means plain
  // HTTP, and write and read choose their stream by it.
  std::unique_ptr<asio::ssl::stream<tcp::socket&>> tls;
  std::string key;  // scheme://host:port
  std::int64_t lastUsedMs = 0;
  // Belongs to the connection and not to one request, since a read may take in more bytes than one
  // answer has.
  beast::flat_buffer buffer;

  // False when the peer has closed the idle connection or sent something
  // nobody asked for: such a connection is not reused.
  bool stillIdle() {
    // Bytes left over from the last answer would be taken for the start of the next one.
    if (buffer.size() != 0) return false;
    error_code ec;
    socket.non_blocking(true, ec);
    if (ec) return false;
    char byte = 0;
    // Peeks without consuming. Only would_block means open and quiet: an end of stream means the
    // peer closed, and a waiting byte was not asked for. Under TLS this sees raw records, so a
    // closing alert counts too.
    socket.receive(asio::buffer(&byte, 1), tcp::socket::message_peek, ec);
    error_code restore;
    socket.non_blocking(false, restore);
    return ec == asio::error::would_block && !restore;
  }

  // Pending reads and writes on the socket end with an error, which is how the watchdogs and
  // cancellation wake a waiting send. Errors are ignored, so closing twice does no harm.
  void close() {
    error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }

  // useTask hands the error code back as a value instead of throwing, so send can weigh it against
  // cancellation and time-out.
  template <class Message>
  Task<std::pair<error_code, std::size_t>> write(Message& message) {
    if (tls) {
      auto [ec, n] = co_await http::async_write(*tls, message, useTask);
      co_return std::pair{ec, n};
    }
    auto [ec, n] = co_await http::async_write(socket, message, useTask);
    co_return std::pair{ec, n};
  }

  template <class Parser>
  Task<error_code> read(Parser& parser) {
    if (tls) {
      auto [ec, n] = co_await http::async_read(*tls, buffer, parser, useTask);
      co_return ec;
    }
    auto [ec, n] = co_await http::async_read(socket, buffer, parser, useTask);
    co_return ec;
  }
};

std::string HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  // A header present with an empty value looks the same as an absent one.
  return {};
}

std::string HttpError::fullText() const {
  // For example "HttpError [connection error: host:443]: Connection refused".
  std::string text = "HttpError [" + std::string(what()) + "]";
  if (!inner_.empty()) text += ": " + inner_;
  return text;
}

std::string HttpError::cause() const {
  // A cause given at the throw is more exact than the kind: a connect failure may carry "refused",
  // "reset" or "lookup".
  if (!cause_.empty()) return cause_;
  switch (kind_) {
    case Kind::badUrl: return "bad_url";
    case Kind::connect: return "connect";
    case Kind::connectTimeout:
    case Kind::receiveTimeout: return "timeout";
    case Kind::cancelled: return "cancelled";
    // 0 is X509_V_OK, so a handshake that failed for a reason other than the certificate is "tls".
    case Kind::tls: return verifyResult_ != 0 ? "certificate" : "tls";
    case Kind::status: return "status";
    case Kind::protocol: return "protocol";
    case Kind::bodyLimit: return "body_limit";
  }
  return "protocol";
}

HttpClient::HttpClient(HttpClientOptions options) : options_(std::move(options)) {}

// The coroutines of request and send work through this object, so it must outlive each request
// still running.
HttpClient::~HttpClient() { close(); }

void HttpClient::close() {
  // Reaches only the idle connection; one in use has been moved out of idle_ and is not touched.
  if (idle_) idle_->close();
  idle_.reset();
}

Task<HttpResponse> HttpClient::get(std::string path, const Json& query, std::optional<core::CancelToken> cancel) {
  const auto encoded = formEncode(query);
  // "/a" with x set to "1" becomes "/a?x=1", and "/a?b=2" becomes "/a?b=2&x=1". An empty query
  // leaves the path as it is.
  if (!encoded.empty()) path += (path.find('?') == std::string::npos ? "?" : "&") + encoded;
  std::string method = "GET";
  co_return co_await request(std::move(method), std::move(path), std::string(), std::move(cancel));
}

Task<HttpResponse> HttpClient::postForm(std::string path, const Json& form, std::optional<core::CancelToken> cancel) {
  std::string method = "POST";
  // No content type is set here; send adds the form type when the headers bring none.
  std::string body = formEncode(form);
  co_return co_await request(std::move(method), std::move(path), std::move(body), std::move(cancel));
}

Task<HttpResponse> HttpClient::request(std::string method, std::string pathOrUrl, std::string body,
                                       std::optional<core::CancelToken> cancel) {
  const std::string url = pathOrUrl.starts_with("http://") || pathOrUrl.starts_with("https://")
                              ? pathOrUrl
                              : joinUrl(options_.baseUrl, pathOrUrl);
  std::optional<HttpError> first;
  bool written = false;
  try {
    co_return co_await send(method, url, body, cancel, written);
  } catch (const HttpError& error) {
    // A dropped kept-alive connection is recognised by its text. failIo in send writes "Unexpected
    // response" for it, so rewording that message would switch the retry off.
    const std::string text = std::string(error.what()) + error.inner();
    const bool stale =
        text.find("unsolicited response") != std::string::npos || text.find("Unexpected response") != std::string::npos;
    // A POST the server may already have taken is never sent again.
    const bool replayable = idempotent(method) || !written;
    // Take a kept-alive connection that closes after the request was fully written: a GET is sent
    // again, a POST is not. If the write itself failed, written is still false and the POST may go
    // again too.
    if (!options_.staleRetry || !stale || !replayable || error.kind() == HttpError::Kind::cancelled ||
        (cancel && cancel->cancelled())) {
      throw;
    }
    // co_await is not allowed inside a catch block, so the error is kept and the second try runs
    // after it.
    first = error;
  }
  // One retry on a fresh connection; its failure gives way to the first error
  // unless the caller cancelled meanwhile.
  close();
  try {
    co_return co_await send(method, url, body, cancel, written);
  } catch (const HttpError& retryError) {
    if (retryError.kind() == HttpError::Kind::cancelled || (cancel && cancel->cancelled())) throw;
  }
  throw *first;
}

Task<HttpResponse> HttpClient::send(const std::string& method, const std::string& urlText, const std::string& body,
                                    const std::optional<core::CancelToken>& cancel, bool& written) {
  // request passes the same variable to both tries, so the second must not inherit the first one's
  // value.
  written = false;
  auto url = Url::parse(urlText);
  // Input is checked before idle_ is touched, so a bad URL, method, header or proxy leaves the
  // kept-alive connection in place.
  if (!url) throw HttpError(HttpError::Kind::badUrl, "invalid URL");
  if (!isToken(method)) throw HttpError(HttpError::Kind::protocol, "invalid method");
  for (const auto& [name, value] : options_.headers.items()) {
    // Values that are not strings pass here because they are skipped when the request is built.
    if (!isToken(name) || (value.is_string() && !safeHeaderText(value.get<std::string>()))) {
      throw HttpError(HttpError::Kind::protocol, "invalid header: " + (safeHeaderText(name) ? name : "?"));
    }
  }
  if (cancel && cancel->cancelled()) throw HttpError(HttpError::Kind::cancelled, "request cancelled");
  std::optional<Url> proxy;
  if (!options_.proxy.empty()) {
    proxy = Url::parse("http://" + options_.proxy);
    // The proxy must be host and port alone: "host:8080/x" has another target and is refused.
    if (!proxy || proxy->target != "/") throw HttpError(HttpError::Kind::badUrl, "invalid proxy");
  }
  auto executor = co_await asio::this_coro::executor;
  if (!safeHeaderText(options_.proxyAuthorization)) throw HttpError(HttpError::Kind::protocol, "invalid proxy header");
  std::optional<asio::ip::address> local;
  if (!options_.localAddress.empty()) {
    error_code parseError;
    local = asio::ip::make_address(options_.localAddress, parseError);
    if (parseError) throw HttpError(HttpError::Kind::badUrl, "invalid local address");
  }
  const std::string key = options_.proxy + "|" + options_.proxyAuthorization + "|" + options_.localAddress + "|" +
                          url->scheme + "://" + url->host + ":" + std::to_string(url->port);
  auto& clock = core::Clock::current();

  std::shared_ptr<Connection> connection;
  bool reused = false;
  // The cheap checks come before the peek at the socket. With the default of 5000 ms, a connection
  // idle for 4999 ms may be reused and one idle for 5000 ms may not.
  if (idle_ && idle_->key == key && clock.monotonicMs() - idle_->lastUsedMs < options_.idleTimeoutMs &&
      idle_->stillIdle()) {
    connection = std::move(idle_);
    reused = true;
  }
  // A connection just taken has left idle_ and is unaffected; one that did not qualify is dropped
  // here.
  close();

  std::weak_ptr<Connection> weak;
  core::CancelToken::Registration onCancel;
  // Must run once connection is set. The callback holds it weakly, so a long-lived token does not
  // keep a finished connection open.
  auto arm = [&] {
    weak = connection;
    if (cancel) {
      onCancel = cancel->onCancel([weak] {
        if (auto c = weak.lock()) c->close();
      });
    }
  };
  auto closer = [&] {
    return [weak = std::weak_ptr<Connection>(connection)] {
      if (auto c = weak.lock()) c->close();
    };
  };
  auto cancelled = [&] { return cancel && cancel->cancelled(); };

  if (!connection) {
    connection = std::make_shared<Connection>(executor);
    connection->key = key;
    arm();
    // One limit covers lookup, connect, tunnel and TLS handshake together. It is disarmed at the
    // end of this block, before the receive time starts.
    Watchdog watchdog(executor, options_.connectTimeoutMs, closer());
    auto failConnect = [&](const error_code& failure, HttpError::Kind kind, long verify = 0) -> HttpError {
      if (cancelled()) return HttpError(HttpError::Kind::cancelled, "request cancelled");
      if (watchdog.fired()) {
        return HttpError(HttpError::Kind::connectTimeout,
                         "connection timeout: no connection within " + std::to_string(options_.connectTimeoutMs) +
                             " ms to " + url->authority());
      }
      return HttpError(kind, "connection error: " + url->authority(), failure.message(), std::nullopt, verify,
                       kind == HttpError::Kind::connect ? causeOf(failure) : std::string());
    };
    // Closing a socket does not end a name lookup, so the lookup gets the expiry and the caller's
    // token directly.
    std::vector<core::CancelToken> stops{watchdog.expired()};
    if (cancel) stops.push_back(*cancel);
    std::optional<NameLookup::Endpoints> endpoints;
    try {
      // Behind a proxy only the proxy's name is looked up here; the server's name goes to the
      // proxy as text.
      const auto& peer = proxy ? *proxy : *url;
      endpoints = co_await NameLookup::until(NameLookup::current(), peer.host, peer.port, std::move(stops));
    } catch (const boost::system::system_error& e) {
      if (cancelled() || watchdog.fired()) throw failConnect(e.code(), HttpError::Kind::connect);
      throw HttpError(HttpError::Kind::connect, "connection error: " + url->authority(),
                      std::string("name lookup failed: ") + e.what(), std::nullopt, 0, "lookup");
    }
    if (!endpoints || cancelled() || watchdog.fired()) throw failConnect({}, HttpError::Kind::connect);
    error_code ec;
    if (local) {
      // Bound to one adapter: the first address of its family, or none at all.
      auto first = std::find_if(endpoints->begin(), endpoints->end(),
                                [&](const tcp::endpoint& e) { return e.address().is_v4() == local->is_v4(); });
      if (first == endpoints->end()) {
        throw HttpError(HttpError::Kind::connect, "connection error: " + url->authority(), "No address", std::nullopt,
                        0, "connect");
      }
      // bind needs an open socket, so it is opened by hand in the address's family. Each step runs
      // only if the one before worked, which leaves the first error in ec.
      connection->socket.open(first->protocol(), ec);
      if (!ec) core::closeOnExec(connection->socket);
      // Port 0 lets the system pick a free local port.
      if (!ec) connection->socket.bind(tcp::endpoint(*local, 0), ec);
      if (!ec) std::tie(ec) = co_await connection->socket.async_connect(*first, useTask);
    } else {
      // Tries the addresses in turn until one accepts and opens the socket itself, so the
      // descriptor can only be marked afterwards.
      std::tie(ec, std::ignore) = co_await asio::async_connect(connection->socket, *endpoints, useTask);
      core::closeOnExec(connection->socket);
    }
    // Checked even without an error: a connection made just as the time ran out still counts as a
    // time-out.
    if (ec || cancelled() || watchdog.fired()) throw failConnect(ec, HttpError::Kind::connect);
    if (proxy && url->secure()) {
      // The tunnel: nothing but the proxy's header may come before the TLS handshake.
      const std::string hostPort = (url->host.find(':') != std::string::npos ? "[" + url->host + "]" : url->host) + ":" +
                                   std::to_string(url->port);
      http::request<http::empty_body> connect{http::verb::connect, hostPort, 11};
      connect.set(http::field::host, hostPort);
      if (!options_.proxyAuthorization.empty()) connect.set(http::field::proxy_authorization, options_.proxyAuthorization);
      auto [writeError, sent] = co_await http::async_write(connection->socket, connect, useTask);
      http::response_parser<http::empty_body> reply;
      // Only the header is read, because a successful CONNECT reply has no body and what follows
      // belongs to the tunnel.
      reply.skip(true);
      error_code readError = writeError;
      if (!readError) {
        auto [headerError, read] = co_await http::async_read_header(connection->socket, connection->buffer, reply, useTask);
        readError = headerError;
      }
      if (readError || cancelled() || watchdog.fired()) throw failConnect(readError, HttpError::Kind::connect);
      // Bytes already in the buffer would be lost to the handshake, which reads from the socket
      // itself.
      if (reply.get().result_int() != 200 || connection->buffer.size() != 0) {
        throw HttpError(HttpError::Kind::connect, "connection error: " + url->authority(),
                        "proxy refused the tunnel: status " + std::to_string(reply.get().result_int()));
      }
    }
    if (url->secure()) {
      auto context = TlsPolicy::clientContext();
      connection->tls = std::make_unique<asio::ssl::stream<tcp::socket&>>(connection->socket, *context);
      SSL* ssl = connection->tls->native_handle();
      X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
      // Certificate names with a wildcard inside a label, such as "f*.example.com", do not match;
      // "*.example.com" still can.
      X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
      // Without the name to check, verification would accept any trusted
      // certificate: refuse to go on instead.
      const bool named = isIpLiteral(url->host)
                             ? X509_VERIFY_PARAM_set1_ip_asc(param, url->host.c_str()) == 1
                             : X509_VERIFY_PARAM_set1_host(param, url->host.c_str(), url->host.size()) == 1 &&
                                   SSL_set_tlsext_host_name(ssl, url->host.c_str()) == 1;
      // A DNS name needs both the check and SNI to be set. An address literal is matched as an
      // address and sends no SNI, which carries only DNS names.
      if (!named) throw HttpError(HttpError::Kind::tls, "handshake error: " + url->authority(), "host name not usable");
      connection->tls->set_verify_mode(asio::ssl::verify_peer);
      auto [handshakeError] = co_await connection->tls->async_handshake(asio::ssl::stream_base::client, useTask);
      if (handshakeError || cancelled() || watchdog.fired()) {
        const long verify = SSL_get_verify_result(ssl);
        std::string inner = handshakeError.message();
        if (verify != X509_V_OK) inner += ": " + std::string(X509_verify_cert_error_string(verify));
        auto error = failConnect(handshakeError, HttpError::Kind::tls, verify);
        // failConnect decides whether this was a cancellation or a time-out. Only a real TLS
        // failure gets the handshake text with OpenSSL's reason, so an expired certificate ends up
        // with the cause "certificate".
        if (error.kind() == HttpError::Kind::tls) {
          throw HttpError(HttpError::Kind::tls, "handshake error: " + url->authority(), inner, std::nullopt, verify);
        }
        throw error;
      }
    }
  } else {
    // The registration was reset when the connection went idle, so it is made anew for this call's
    // token.
    arm();
  }

  http::request<http::string_body> request;
  request.method_string(method);
  // Through a proxy a plain request names the whole URL.
  request.target(proxy && !url->secure() ? urlText : url->target);
  request.version(11);
  // set replaces a field of the same name, so a "Host" among the configured headers wins over this
  // one.
  request.set(http::field::host, url->authority());
  bool hasContentType = false;
  for (const auto& [name, value] : options_.headers.items()) {
    if (!value.is_string()) continue;
    if (iequals(name, "content-type")) {
      hasContentType = true;
      // A GET without a body has nothing to describe; other methods keep the configured type even
      // with an empty body.
      if (body.empty() && method == "GET") continue;
    }
    request.set(name, value.get<std::string>());
  }
  if (!hasContentType && !body.empty()) request.set(http::field::content_type, "application/x-www-form-urlencoded");
  // For https the value already went with the CONNECT; in the request itself it would reach the
  // server instead of the proxy.
  if (proxy && !url->secure() && !options_.proxyAuthorization.empty()) {
    request.set(http::field::proxy_authorization, options_.proxyAuthorization);
  }
  request.keep_alive(true);
  request.body() = body;
  // Derives the length headers from method and body, so both must be set before it.
  request.prepare_payload();

  // One limit for writing the request and reading the whole answer. Arriving bytes do not extend
  // it, so a dripping server is cut off too.
  Watchdog watchdog(executor, options_.receiveTimeoutMs, closer());
  auto failIo = [&](const error_code& ec, bool gotBytes) -> HttpError {
    if (cancelled()) return HttpError(HttpError::Kind::cancelled, "request cancelled");
    if (watchdog.fired()) {
      return HttpError(HttpError::Kind::receiveTimeout,
                       "receive timeout: no answer within " + std::to_string(options_.receiveTimeoutMs) + " ms from " +
                           url->authority());
    }
    if (ec == http::error::body_limit) {
      return HttpError(HttpError::Kind::bodyLimit,
                       "answer too long: more than " + std::to_string(options_.maxBodyBytes) + " bytes from " +
                           url->authority());
    }
    if (ec == http::error::header_limit) {
      return HttpError(HttpError::Kind::protocol, "answer header too long from " + url->authority());
    }
    // A kept-alive connection that fails before the first byte of an answer was most likely closed
    // while idle. With a byte received, or on a new connection, it is an ordinary connection
    // error.
    if (reused && !gotBytes) {
      return HttpError(HttpError::Kind::protocol,
                       "Unexpected response: the kept-alive connection was closed by " + url->authority(),
                       ec.message());
    }
    return HttpError(HttpError::Kind::connect, "connection error: " + url->authority(), ec.message(), std::nullopt, 0,
                     causeOf(ec));
  };
  auto [writeError, bytesWritten] = co_await connection->write(request);
  if (writeError || cancelled() || watchdog.fired()) throw failIo(writeError, false);
  // Set only after the whole request went out; from here on request does not repeat a POST.
  written = true;

  http::response_parser<http::string_body> parser;
  parser.body_limit(options_.maxBodyBytes);
  parser.header_limit(64 * 1024);
  // An answer to HEAD has no body, whatever its Content-Length says.
  if (method == "HEAD") parser.skip(true);
  const auto readError = co_await connection->read(parser);
  if (readError || cancelled() || watchdog.fired()) {
    auto error = failIo(readError, parser.got_some());
    // Needs the finished header, since the status comes from it. The unread rest of the body makes
    // the connection unusable for another request, hence the close.
    if (error.kind() == HttpError::Kind::bodyLimit && options_.emptyBodyPastLimit && parser.is_header_done()) {
      connection->close();
      HttpResponse head;
      head.status = static_cast<int>(parser.get().result_int());
      head.url = urlText;
      head.bodyPastLimit = true;
      if (options_.strictStatus && (head.status < 200 || head.status > 299)) {
        // Copied first, because head is moved in the same call and the order in which arguments
        // are evaluated is not fixed.
        const int status = head.status;
        throw HttpError(HttpError::Kind::status, "bad response: status " + std::to_string(status), {}, std::move(head));
      }
      co_return head;
    }
    throw error;
  }
  auto& message = parser.get();
  HttpResponse response;
  response.status = static_cast<int>(message.result_int());
  response.url = urlText;
  // A repeated header keeps one entry per occurrence, while header() returns just the first.
  for (const auto& field : message) response.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  response.body = std::move(message.body());

  if (message.keep_alive()) {
    connection->lastUsedMs = clock.monotonicMs();
    // Without this, a later cancel of this call's token would close the connection while idle or
    // in the middle of another request.
    onCancel.reset();
    idle_ = std::move(connection);
  } else {
    connection->close();
  }

  // Comes after the connection is put away, so a 404 is thrown with its response and the
  // connection can still serve the next request.
  if (options_.strictStatus && (response.status < 200 || response.status > 299)) {
    const int status = response.status;
    throw HttpError(HttpError::Kind::status, "bad response: status " + std::to_string(status), {},
                    std::move(response));
  }
  co_return response;
}

}  // namespace zvk::api
