#include "ui/web/web_surface.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <deque>
#include <map>
#include <set>
#include <vector>

#include "core/async/spawn.h"
#include "core/log/logger.h"
#include "ui/nav/route_navigator.h"
#include "ui/web/tree_sync.h"

namespace zvk::ui {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t kMaxRequestBody = 64 * 1024;
constexpr std::size_t kMaxMessage = 1024 * 1024;

core::Logger& log() { return core::Logger::get("/ui/WebSurface"); }

std::string randomToken() {
  unsigned char raw[24];
  if (RAND_bytes(raw, sizeof raw) != 1) return {};
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

bool sameSecret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && !a.empty() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string mimeFor(const std::string& path) {
  auto dot = path.rfind('.');
  std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "webp") return "image/webp";
  if (ext == "json") return "application/json";
  return "application/octet-stream";
}

std::string htmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

struct WsSession : std::enable_shared_from_this<WsSession> {
  explicit WsSession(tcp::socket socket) : ws(std::move(socket)) {}

  void send(std::string message) {
    if (closed) return;
    outbox.push_back(std::move(message));
    if (writing) return;
    writing = true;
    core::spawnDetached(ws.get_executor(), drain(shared_from_this()));
  }

  static Task<void> drain(std::shared_ptr<WsSession> self) {
    while (!self->outbox.empty() && !self->closed) {
      std::string message = std::move(self->outbox.front());
      self->outbox.pop_front();
      self->ws.text(true);
      auto [ec, n] = co_await self->ws.async_write(asio::buffer(message), useTask);
      if (ec) self->closed = true;
    }
    self->writing = false;
  }

  void close() {
    closed = true;
    beast::error_code ec;
    beast::get_lowest_layer(ws).shutdown(tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(ws).close(ec);
  }

  websocket::stream<tcp::socket> ws;
  TreeSync sync;
  std::uint64_t treeVersion = 0;  // the render the page was last brought up to
  std::deque<std::string> outbox;
  bool writing = false;
  bool closed = false;
};

}  // namespace

struct WebSurface::Impl : std::enable_shared_from_this<WebSurface::Impl> {
  Impl(Runtime& rt, WebSurfaceOptions opts)
      : runtime(rt), options(std::move(opts)), token(randomToken()), acceptor(rt.executor()) {}

  bool start() {
    if (token.empty()) {
      log().log("无法生成访问令牌");
      return false;
    }
    beast::error_code ec;
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), options.port);
    acceptor.open(ep.protocol(), ec);
    if (!ec) acceptor.bind(ep, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      log().log("界面服务启动失败: " + ec.message());
      return false;
    }
    port = acceptor.local_endpoint().port();
    running = true;
    std::weak_ptr<Impl> weak = shared_from_this();
    runtime.setOnDirty([weak] {
      if (auto self = weak.lock()) self->scheduleFlush();
    });
    core::spawnDetached(runtime.executor(), acceptLoop(shared_from_this()));
    return true;
  }

  void stop() {
    if (!running) return;
    running = false;
    runtime.setOnDirty({});
    beast::error_code ec;
    acceptor.close(ec);
    for (auto& w : sessions) {
      if (auto s = w.lock()) s->close();
    }
    sessions.clear();
  }

  void scheduleFlush() {
    if (flushPosted || !running) return;
    flushPosted = true;
    asio::post(runtime.executor(), [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->flush();
    });
  }

  // Brings one page up to the current tree (nothing while it owes an acknowledgement).
  void sendUpdate(WsSession& s) {
    if (runtime.dirty()) {
      runtime.render();
      ++treeVersion;
    }
    if (s.treeVersion == treeVersion || s.sync.awaitingAck()) return;
    s.treeVersion = treeVersion;
    if (auto message = s.sync.update(runtime.tree())) s.send(std::move(*message));
  }

  void flush() {
    flushPosted = false;
    if (!running) return;
    std::erase_if(sessions, [](const auto& w) {
      auto s = w.lock();
      return !s || s->closed;
    });
    if (sessions.empty()) return;
    for (auto& w : sessions) {
      if (auto s = w.lock()) sendUpdate(*s);
    }
  }

  static Task<void> acceptLoop(std::shared_ptr<Impl> self) {
    while (self->running) {
      auto [ec, socket] = co_await self->acceptor.async_accept(useTask);
      if (ec) {
        if (!self->running) co_return;
        continue;
      }
      core::spawnDetached(self->runtime.executor(), serve(self, std::move(socket)));
    }
  }

  bool hostOk(std::string_view host) const {
    const std::string p = std::to_string(port);
    return host == "127.0.0.1:" + p || host == "localhost:" + p;
  }
  bool originOk(std::string_view origin) const {
    const std::string p = std::to_string(port);
    return origin == "http://127.0.0.1:" + p || origin == "http://localhost:" + p;
  }

  // The path after "/TOKEN/", or nullopt when the token is missing or wrong.
  std::optional<std::string> pathInside(std::string_view target) const {
    if (target.size() < 2 || target[0] != '/') return std::nullopt;
    auto slash = target.find('/', 1);
    std::string_view segment = target.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
    if (!sameSecret(segment, token)) return std::nullopt;
    if (slash == std::string_view::npos) return std::string();
    std::string rest(target.substr(slash + 1));
    if (auto q = rest.find('?'); q != std::string::npos) rest.resize(q);
    return rest;
  }

  template <class Body>
  static void commonHeaders(http::response<Body>& res) {
    res.set(http::field::server, "zvk-ui");
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    // The page address holds the token: never hand it to another site.
    res.set("Referrer-Policy", "no-referrer");
  }

  http::response<http::string_body> plain(http::status status, const std::string& text, unsigned version) {
    http::response<http::string_body> res{status, version};
    commonHeaders(res);
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.keep_alive(false);
    res.body() = text;
    res.prepare_payload();
    return res;
  }

  http::response<http::string_body> asset(const std::string& path, unsigned version) {
    std::string name = path.empty() ? "index.html" : path;
    if (name.find("..") != std::string::npos || name.find('\\') != std::string::npos) {
      return plain(http::status::not_found, "not found", version);
    }
    http::response<http::string_body> res{http::status::ok, version};
    commonHeaders(res);
    if (const WebAsset* a = findWebAsset(name)) {
      res.set(http::field::content_type, a->mime);
      res.body().assign(reinterpret_cast<const char*>(a->data), a->size);
      if (name == "index.html") {
        const std::string marker = "__TITLE__";
        if (auto at = res.body().find(marker); at != std::string::npos) {
          res.body().replace(at, marker.size(), htmlEscape(options.title));
        }
        const std::string p = std::to_string(port);
        res.set("Content-Security-Policy",
                "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: "
                "http: https:; font-src 'self' data:; connect-src ws://127.0.0.1:" +
                    p + " ws://localhost:" + p + "; frame-ancestors 'none'");
      }
    } else if (name.rfind("assets/", 0) == 0 && options.assets) {
      auto bytes = options.assets(name);
      if (!bytes) return plain(http::status::not_found, "not found", version);
      res.set(http::field::content_type, mimeFor(name));
      res.body() = std::move(*bytes);
    } else {
      return plain(http::status::not_found, "not found", version);
    }
    res.prepare_payload();
    return res;
  }

  static Task<void> serve(std::shared_ptr<Impl> self, tcp::socket socket) {
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    while (self->running) {
      http::request_parser<http::string_body> parser;
      parser.body_limit(kMaxRequestBody);
      stream.expires_after(std::chrono::seconds(30));
      auto [ec, n] = co_await http::async_read(stream, buffer, parser, useTask);
      if (ec || !self->running) co_return;
      auto req = parser.release();
      const unsigned version = req.version();

      auto path = self->pathInside(req.target());
      if (!self->hostOk(req[http::field::host]) || !path) {
        self->refused++;
        co_await http::async_write(stream, self->plain(http::status::forbidden, "forbidden", version), useTask);
        co_return;
      }
      if (websocket::is_upgrade(req)) {
        if (*path != "ws" || !self->originOk(req[http::field::origin])) {
          self->refused++;
          log().log("拒绝界面连接: 来源不符");
          co_await http::async_write(stream, self->plain(http::status::forbidden, "forbidden", version), useTask);
          co_return;
        }
        stream.expires_never();
        auto session = std::make_shared<WsSession>(stream.release_socket());
        co_await self->socketSession(self, session, std::move(req));
        co_return;
      }
      if (req.method() != http::verb::get && req.method() != http::verb::head) {
        co_await http::async_write(stream, self->plain(http::status::method_not_allowed, "method not allowed", version),
                                   useTask);
        co_return;
      }
      auto res = self->asset(*path, version);
      res.keep_alive(req.keep_alive());
      auto [wec, wn] = co_await http::async_write(stream, res, useTask);
      if (wec || !res.keep_alive()) co_return;
    }
  }

  Task<void> socketSession(std::shared_ptr<Impl> self, std::shared_ptr<WsSession> s,
                           http::request<http::string_body> req) {
    s->ws.read_message_max(kMaxMessage);
    s->ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    auto [ec] = co_await s->ws.async_accept(req, useTask);
    if (ec || !self->running) co_return;
    self->sessions.push_back(s);
    self->sendUpdate(*s);
    beast::flat_buffer buffer;
    while (self->running && !s->closed) {
      auto [rec, n] = co_await s->ws.async_read(buffer, useTask);
      if (rec) break;
      std::string text = beast::buffers_to_string(buffer.data());
      buffer.consume(buffer.size());
      if (self->running) self->onMessage(*s, text);
    }
    s->closed = true;
  }

  // The element the user acted on is still the one at that id: the same kind,
  // key and shown text (a field's text may have changed by the user's typing).
  // Unkeyed ids are positions, so after a change an id can name another
  // element; a keyed one names its element however its content changed (a
  // list whose rows update while the user scrolls it).
  bool stillTheSame(const WsSession& s, std::uint64_t seenRev, const std::string& id) const {
    const Json* then = s.sync.shown(seenRev, id);
    const Element* now = runtime.findById(id);
    if (!then || !now || then->value("k", "") != kindName(now->kind()) || then->value("key", "") != now->key()) {
      return false;
    }
    return now->kind() == Kind::TextField || !now->key().empty() || subtreeText(*then) == subtreeText(*now);
  }

  static std::string subtreeText(const Element& e) {
    std::string out = shownText(e);
    for (const auto& child : e.children()) {
      if (out.size() > 512) break;
      out += '\x1f' + subtreeText(child);
    }
    return out;
  }
  static std::string subtreeText(const Json& e) {
    auto kind = kindFromName(e.value("k", ""));
    std::string out = kind ? shownText(*kind, e.value("p", Json::object())) : std::string();
    for (const auto& child : e.value("c", Json::array())) {
      if (out.size() > 512) break;
      out += '\x1f' + subtreeText(child);
    }
    return out;
  }

  // Events that change nothing on the screen unless their handler dispatches
  // (which marks the runtime dirty by itself): focus, caret moves and scroll
  // settles; a windowed list's request for rows is not one of them.
  static bool quiet(const std::string& name, const Json& value) {
    if (name == event::focus || name == event::selection) return true;
    if (name != event::scroll) return false;
    auto window = value.is_object() ? value.find("window") : value.end();
    return !(value.is_object() && window != value.end() && window->is_boolean() && window->get<bool>());
  }

  void onMessage(WsSession& s, const std::string& text) {
    Json m = Json::parse(text, nullptr, false);
    if (!m.is_object()) return;
    auto textOf = [&m](const char* name) {
      auto it = m.find(name);
      return it != m.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const std::string type = textOf("t");
    if (type == "ack") {
      if (auto rev = m.find("rev"); rev != m.end() && rev->is_number_unsigned()) s.sync.acknowledge(rev->get<std::uint64_t>());
      if (!s.sync.awaitingAck()) sendUpdate(s);
    } else if (type == "event") {
      const std::string id = textOf("id");
      const std::string name = textOf("type");
      const Json value = m.contains("value") ? m["value"] : Json();
      auto rev = m.find("rev");
      const std::uint64_t seen = rev != m.end() && rev->is_number_unsigned() ? rev->get<std::uint64_t>() : 0;
      if (stillTheSame(s, seen, id)) {
        runtime.fire(id, name, value);
        // The page gets the app's own values back (a field's rules may have
        // changed what was typed); an unchanged tree sends nothing.
        if (!quiet(name, value)) runtime.markDirty();
      } else {
        log().log("丢弃过期的界面事件: " + id);
      }
    } else if (type == "metrics") {
      Metrics metrics = runtime.metrics();
      auto number = [&m](const char* name, double def) {
        auto it = m.find(name);
        return it != m.end() && it->is_number() && it->get<double>() > 0 ? it->get<double>() : def;
      };
      metrics.width = number("w", metrics.width);
      metrics.height = number("h", metrics.height);
      metrics.pixelRatio = number("dpr", metrics.pixelRatio);
      metrics.textScale = number("scale", metrics.textScale);
      if (auto dark = m.find("dark"); dark != m.end() && dark->is_boolean()) metrics.dark = dark->get<bool>();
      runtime.setMetrics(metrics);
    } else if (type == "back") {
      runtime.navigator().maybePop();
    } else if (type == "lifecycle") {
      static const std::set<std::string> states = {"resumed", "inactive", "hidden", "paused", "detached"};
      const std::string state = textOf("state");
      if (states.count(state)) runtime.setAppLifecycle(state);
    }
  }

  Runtime& runtime;
  WebSurfaceOptions options;
  std::string token;
  tcp::acceptor acceptor;
  std::uint16_t port = 0;
  std::vector<std::weak_ptr<WsSession>> sessions;
  std::size_t refused = 0;
  std::uint64_t treeVersion = 1;  // counts renders; sessions start at 0
  bool flushPosted = false;
  bool running = false;
};

WebSurface::WebSurface(Runtime& runtime, WebSurfaceOptions options)
    : impl_(std::make_shared<Impl>(runtime, std::move(options))) {}

WebSurface::~WebSurface() { impl_->stop(); }

bool WebSurface::start() { return impl_->start(); }
void WebSurface::stop() { impl_->stop(); }
std::uint16_t WebSurface::port() const { return impl_->port; }
const std::string& WebSurface::token() const { return impl_->token; }
std::string WebSurface::url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + "/" + impl_->token + "/";
}
std::size_t WebSurface::connections() const {
  std::size_t n = 0;
  for (const auto& w : impl_->sessions) {
    if (auto s = w.lock(); s && !s->closed) ++n;
  }
  return n;
}
std::size_t WebSurface::refused() const { return impl_->refused; }

}  // namespace zvk::ui
