// The local controller (the clash API as the client uses it) on loopback.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <openssl/crypto.h>

#include "core_state.h"

namespace zvk::standins {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

const char* kCoreVersion = "sing-box 1.12.3";

// Decodes in one pass, so a decoded percent sign is not read again: "%2541" becomes "%41".
// Malformed or cut escapes such as "%zz" or a final "%4" are copied as they stand. A plus is a
// space in queries but an ordinary character in paths, hence the flag.
std::string percentDecode(std::string_view text, bool plusIsSpace) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The bound makes sure both digits exist before they are read. The casts are needed because
    // std::isxdigit is undefined for negative char values.
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else if (plusIsSpace && text[i] == '+') {
      out.push_back(' ');
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// A repeated key keeps its last value, and a key without '=' gets an empty one. Each pair is split
// at its first '=', so "a=1=2" gives a the value "1=2".
std::map<std::string, std::string> parseQuery(std::string_view query) {
  std::map<std::string, std::string> out;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const auto pair = query.substr(0, amp);
    // Splitting comes before decoding, so an escaped & or = stays part of its key or value. This
    // lets a whole URL travel in one parameter.
    const auto eq = pair.find('=');
    out[percentDecode(pair.substr(0, eq), true)] = eq == std::string_view::npos ? "" : percentDecode(pair.substr(eq + 1), true);
    // This break is what ends the loop on the last pair: npos + 1 wraps to 0, and removing nothing
    // would repeat it forever.
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

const char* clashType(const std::string& type) {
  if (type == "trojan") return "Trojan";
  if (type == "vless") return "VLESS";
  if (type == "selector") return "Selector";
  if (type == "block") return "Reject";
  return "Direct";
}

struct Target {
  std::string scheme, host, path;
  int port = 0;
};

// Splits an http or https URL into what a dial and a request need. Returns nullopt for another
// scheme, an unclosed bracket, an empty host or a port outside 1 to 65535. The scheme must be in
// lower case.
std::optional<Target> parseUrl(const std::string& url) {
  Target t;
  std::string rest;
  if (url.rfind("http://", 0) == 0) { t.scheme = "http"; rest = url.substr(7); t.port = 80; }
  else if (url.rfind("https://", 0) == 0) { t.scheme = "https"; rest = url.substr(8); t.port = 443; }
  else return std::nullopt;
  const auto slash = rest.find('/');
  // With no slash, substr takes the whole rest and the path becomes "/".
  std::string authority = rest.substr(0, slash);
  t.path = slash == std::string::npos ? "/" : rest.substr(slash);
  // An IPv6 host is full of colons, so its brackets must be handled before looking for a port:
  // "[::1]:8443" gives host "::1" and port 8443.
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    t.host = authority.substr(1, close - 1);
    authority = authority.substr(close + 1);
    if (!authority.empty() && authority.front() == ':') t.port = std::atoi(authority.c_str() + 1);
  } else {
    const auto colon = authority.rfind(':');
    t.host = authority.substr(0, colon);
    // atoi gives 0 for an empty or non-numeric port, and the range check below then rejects it.
    if (colon != std::string::npos) t.port = std::atoi(authority.c_str() + colon + 1);
  }
  if (t.host.empty() || t.port < 1 || t.port > 65535) return std::nullopt;
  return t;
}

// Answers the API's requests from the shared CoreState. One object serves all connections, so a
// selection made on one is seen by the others. It holds only a reference, so the state must
// outlive every session.
class Controller {
 public:
  explicit Controller(CoreState& state) : state_(state) {}

  asio::awaitable<void> session(tcp::socket socket) {
    // An answer still being sent to a client that reset is cancelled when the core stops.
    const auto held = state_.open->hold(socket);
    // The buffer outlives each request because a read may already take in bytes of the next one.
    // The parser handles a single message and is made anew each time.
    beast::flat_buffer buffer;
    for (;;) {
      http::request_parser<http::string_body> parser;
      // A larger body makes the read fail, which ends the session without an answer.
      parser.body_limit(64 * 1024);
      boost::system::error_code ec;
      co_await http::async_read(socket, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      // A hung core reads on and never answers.
      if (state_.faults.hung()) {
        // The socket is moved away here, so the session can't continue afterwards.
        co_await stall(std::move(socket));
        co_return;
      }
      auto request = parser.release();
      // Reset for each request, since a value left from an earlier one would start another delay
      // test.
      const OutboundSpec* delaySpec = nullptr;
      std::map<std::string, std::string> query;
      auto response = handle(request, delaySpec, query);
      // handle is not a coroutine and can't wait on the network. It names the outbound instead,
      // and its placeholder response is replaced here.
      if (delaySpec) response = co_await delay(*delaySpec, query);
      response.version(request.version());
      response.keep_alive(request.keep_alive());
      response.set(http::field::server, "sing-box");
      // Sets Content-Length from the body, so it must run after the body is final and before the
      // write.
      response.prepare_payload();
      co_await http::async_write(socket, response, asio::redirect_error(asio::use_awaitable, ec));
      if (ec || !response.keep_alive()) co_return;
    }
  }

 private:
  static Response json(http::status status, const Json& body) {
    Response r{status, 11};
    r.set(http::field::content_type, "application/json; charset=utf-8");
    r.body() = body.dump();
    return r;
  }
  static Response message(http::status status, const std::string& text) { return json(status, {{"message", text}}); }

  // With no secret configured every request passes. A missing header reads as empty and is refused
  // otherwise.
  bool authorized(const Request& request) const {
    const auto& secret = state_.config.controllerSecret;
    if (secret.empty()) return true;
    const std::string expected = "Bearer " + secret;
    const auto given = request[http::field::authorization];
    // The lengths must be compared first, because CRYPTO_memcmp reads the same number of bytes
    // from both sides. Its running time does not depend on where they differ.
    return given.size() == expected.size() && CRYPTO_memcmp(given.data(), expected.data(), expected.size()) == 0;
  }

  Json proxyInfo(const OutboundSpec& spec) const {
    Json info = {{"type", clashType(spec.type)}, {"name", spec.tag}, {"udp", spec.type != "block"}, {"history", Json::array()}};
    if (spec.type == "selector") {
      auto it = state_.selected.find(spec.tag);
      // Until select stores a choice for this tag, the configured default is reported as the
      // current member.
      info["now"] = it != state_.selected.end() ? it->second : spec.defaultMember;
      info["all"] = spec.members;
    }
    return info;
  }

  // Everything but the delay test answers at once; the delay test is named in `delaySpec`.
  Response handle(const Request& request, const OutboundSpec*& delaySpec, std::map<std::string, std::string>& query) {
    // This comes before any routing, so an unauthorized client gets the same answer for known and
    // unknown paths.
    if (!authorized(request)) return message(http::status::unauthorized, "Unauthorized");
    const std::string target(request.target());
    const auto q = target.find('?');
    const std::string path = target.substr(0, q);
    query = parseQuery(q == std::string::npos ? "" : std::string_view(target).substr(q + 1));
    std::vector<std::string> segments;
    // Starts at 1 to skip the leading slash. Empty segments are dropped, so "/proxies/" equals
    // "/proxies". Each segment is decoded after the split, so an outbound tag may contain a slash:
    // "/proxies/a%2Fb" gives "proxies" and "a/b".
    for (std::size_t pos = 1; pos <= path.size();) {
      const auto next = path.find('/', pos);
      const auto segment = path.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
      if (!segment.empty()) segments.push_back(percentDecode(segment, false));
      if (next == std::string::npos) break;
      pos = next + 1;
    }
    const auto method = request.method();
    if (segments.empty() && method == http::verb::get) return json(http::status::ok, {{"hello", "clash"}});
    if (segments == std::vector<std::string>{"version"} && method == http::verb::get) {
      // A scripted fault replaces the normal answer: an empty version, a 200 whose body is not
      // JSON, or a bare status code with no body.
      if (const auto bad = state_.faults.badVersion()) {
        if (*bad == "empty") return json(http::status::ok, {{"version", ""}});
        Response r{*bad == "not_json" ? http::status::ok : static_cast<http::status>(bad->get<int>()), 11};
        r.set(http::field::content_type, "application/json; charset=utf-8");
        if (*bad == "not_json") r.body() = "sing-box";
        return r;
      }
      return json(http::status::ok, {{"version", kCoreVersion}, {"premium", true}, {"meta", true}});
    }
    if (segments == std::vector<std::string>{"connections"} && method == http::verb::get)
      return json(http::status::ok, {{"downloadTotal", 0}, {"uploadTotal", 0}, {"connections", Json::array()}});
    if (!segments.empty() && segments[0] == "proxies") {
      if (segments.size() == 1 && method == http::verb::get) {
        Json proxies = Json::object();
        for (const auto& spec : state_.config.outbounds) proxies[spec.tag] = proxyInfo(spec);
        return json(http::status::ok, {{"proxies", proxies}});
      }
      // A request on "/proxies" itself with a method other than GET also lands here, with no name
      // to look up, and gets 404.
      const auto* spec = segments.size() >= 2 ? state_.config.outbound(segments[1]) : nullptr;
      if (!spec) return message(http::status::not_found, "Resource not found");
      if (segments.size() == 2 && method == http::verb::get) return json(http::status::ok, proxyInfo(*spec));
      if (segments.size() == 2 && method == http::verb::put) return select(*spec, request.body());
      if (segments.size() == 3 && segments[2] == "delay" && method == http::verb::get) {
        // The pointer refers to an entry of the configured outbounds, which must stay in place
        // until the delay test ends.
        delaySpec = spec;
        return Response{};
      }
    }
    return message(http::status::not_found, "Resource not found");
  }

  enum class DelayOutcome { badRequest, timedOut, failed, carried };
  static Response delayAnswer(DelayOutcome outcome, std::int64_t ms) {
    switch (outcome) {
      case DelayOutcome::badRequest: return message(http::status::bad_request, "Body invalid");
      case DelayOutcome::timedOut: return message(http::status::gateway_timeout, "Timeout");
      case DelayOutcome::failed: return message(http::status::service_unavailable, "An error occurred in the delay test");
      case DelayOutcome::carried: break;
    }
    // A loopback answer can take under a millisecond; the delay of a carried request is never 0.
    return json(http::status::ok, {{"delay", std::max<std::int64_t>(1, ms)}});
  }

  Response select(const OutboundSpec& spec, const std::string& body) {
    if (spec.type != "selector") return message(http::status::bad_request, "Must be a Selector");
    // Parsing with exceptions turned off yields a discarded value for bad JSON. That is not an
    // object, so the next check answers it like any other unusable body.
    const Json document = Json::parse(body, nullptr, false);
    if (!document.is_object() || !document.contains("name") || !document["name"].is_string())
      return message(http::status::bad_request, "Body invalid");
    const auto name = document["name"].get<std::string>();
    // Only a listed member may be selected, so proxyInfo can't report a stored choice missing from
    // its own list.
    if (std::find(spec.members.begin(), spec.members.end(), name) == spec.members.end())
      return message(http::status::bad_request, "Selector update error: not found");
    state_.selected[spec.tag] = name;
    state_.log.info("outbound/selector[" + spec.tag + "]: selected " + name);
    return Response{http::status::no_content, 11};
  }

  enum class Fetched { failed, carried, stalled };

  // One request through the outbound; any HTTP answer counts as carried.
  asio::awaitable<Fetched> fetch(const OutboundSpec& spec, const Target& url) {
    const auto id = state_.newConnectionId();
    const auto since = std::chrono::steady_clock::now();
    auto dialed = co_await dialThrough(state_, spec.tag, url.host, url.port, id, since);
    // A scripted stall would never carry it: the time-out is answered at once, so
    // that tests on virtual time need not wait it out in real time.
    if (dialed.kind == DialResult::stalled) co_return Fetched::stalled;
    const auto carried = co_await send(std::move(dialed), url);
    co_return carried ? Fetched::carried : Fetched::failed;
  }

  asio::awaitable<bool> send(DialResult dialed, const Target& url) {
    if (dialed.kind != DialResult::ok) co_return false;
    // HEAD is enough, as only the arrival of a response header matters; its status is not looked
    // at.
    Request head{http::verb::head, url.path, 11};
    head.set(http::field::host, url.host);
    head.set(http::field::user_agent, "sing-box");
    head.set(http::field::connection, "close");
    beast::flat_buffer buffer;
    http::response_parser<http::empty_body> parser;
    // An answer to HEAD may state a Content-Length without sending a body. This tells the parser
    // not to expect one.
    parser.skip(true);
    boost::system::error_code ec;
    if (url.scheme == "https") {
      // Declared before the stream so that it is destroyed after it.
      asio::ssl::context context(asio::ssl::context::tls_client);
      context.set_verify_mode(asio::ssl::verify_none);  // probes only measure reachability
      beast::ssl_stream<Upstream> stream(std::move(dialed.socket), context);
      // The server name must be set before the handshake, because it is sent in the first message
      // and servers may choose their certificate by it.
      SSL_set_tlsext_host_name(stream.native_handle(), url.host.c_str());
      co_await stream.async_handshake(asio::ssl::stream_base::client, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return false;
      co_await http::async_write(stream, head, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return false;
      co_await http::async_read_header(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
      co_return !ec;
    }
    co_await http::async_write(dialed.socket, head, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return false;
    co_await http::async_read_header(dialed.socket, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    co_return !ec;
  }

  // Runs one fetch against a timer and turns the result into an API answer. The time reported
  // covers the dial, any TLS handshake and the wait for the response header.
  asio::awaitable<Response> delay(const OutboundSpec& spec, const std::map<std::string, std::string>& query) {
    using namespace asio::experimental::awaitable_operators;
    const auto urlIt = query.find("url");
    const auto timeoutIt = query.find("timeout");
    int timeoutMs = 0;
    try {
      std::size_t used = 0;
      timeoutMs = timeoutIt == query.end() ? 0 : std::stoi(timeoutIt->second, &used);
      if (used != timeoutIt->second.size()) timeoutMs = 0;
    } catch (...) {
      timeoutMs = 0;
    }
    const auto url = urlIt == query.end() ? std::nullopt : parseUrl(urlIt->second);
    // Bad parameters are answered before anything is dialed.
    if (!url || timeoutMs <= 0 || timeoutMs > 65535) co_return delayAnswer(DelayOutcome::badRequest, 0);
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(timeoutMs));
    const auto start = std::chrono::steady_clock::now();
    // The first to finish wins and the other is cancelled. Index 0 of the result is the fetch and
    // index 1 the timer.
    auto outcome = co_await (fetch(spec, *url) || timer.async_wait(asio::use_awaitable));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // The index must be tested first, since std::get<0> throws when the timer won.
    if (outcome.index() == 1 || std::get<0>(outcome) == Fetched::stalled) co_return delayAnswer(DelayOutcome::timedOut, ms);
    co_return delayAnswer(std::get<0>(outcome) == Fetched::carried ? DelayOutcome::carried : DelayOutcome::failed, ms);
  }

  CoreState& state_;
};

}  // namespace

// Accepts connections until the acceptor is closed or its wait is cancelled. Each session is
// spawned on its own, so a hung or slow client does not hold up the next.
asio::awaitable<void> serveController(CoreState& state, tcp::acceptor acceptor) {
  auto executor = co_await asio::this_coro::executor;
  auto controller = std::make_shared<Controller>(state);
  for (;;) {
    boost::system::error_code ec;
    auto socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
    // Other errors concern a single connection attempt, so accepting goes on.
    if (ec) continue;
    // The lambda holds the shared pointer because session uses the controller through a plain
    // this, and sessions may still run after this loop has returned.
    asio::co_spawn(executor, [controller, s = std::move(socket)]() mutable { return controller->session(std::move(s)); },
                   asio::detached);
  }
}

}  // namespace zvk::standins
