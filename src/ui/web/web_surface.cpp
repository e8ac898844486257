/*
 * Accepts loopback connections, answers plain HTTP requests and upgrades one path to a WebSocket,
 * then keeps each open page in step with the runtime's element tree. A connection goes from
 * acceptLoop to serve, which checks Host and token on each request; an upgraded socket moves on to
 * socketSession, whose messages end in onMessage. Updates flow the other way: a dirty runtime
 * posts flush, which calls sendUpdate for the live sessions, and a page's acknowledgement calls it
 * again. The coroutines and the posted work share Impl's fields without a lock and run on the
 * runtime's executor. Nothing is served until start() succeeds, and stop() ends the loops by
 * clearing a flag and closing sockets.
 */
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

#include "core/async/clock.h"
#include "core/async/spawn.h"
#include "core/log/logger.h"
#include "core/process/child_descriptors.h"
#include "core/util/json_parse.h"
#include "ui/nav/route_navigator.h"
#include "ui/web/tree_sync.h"
#include "ui/web/web_answers.h"

namespace zvk::ui {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// A larger body makes the read fail, and serve then drops the connection without an answer.
constexpr std::size_t kMaxRequestBody = 64 * 1024;
// Limit for one incoming WebSocket message; a larger one fails the read, which ends the session.
constexpr std::size_t kMaxMessage = 1024 * 1024;
// Out of descriptors, accept fails while the listening socket stays readable:
// waiting between tries keeps the loop from spinning.
constexpr core::Clock::Ms kAcceptBackoffFirst{50};
constexpr core::Clock::Ms kAcceptBackoffMost{2000};

core::Logger& log() { return core::Logger::get("/ui/WebSurface"); }

// Turns 24 random bytes into 48 lowercase hex digits, two per byte: 0xAF gives "af". When
// RAND_bytes fails the result is empty, and start() refuses to run with that.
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

// CRYPTO_memcmp takes a time that depends on the length and not on where the first difference
// lies, so the timing does not tell how many leading characters were right. It reads the same
// number of bytes from both sides, hence the size check before it. Two empty strings count as
// different.
bool sameSecret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && !a.empty() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// One open page's socket, its outgoing queue and a record of what it was sent. The reading and
// writing coroutines own it; Impl::sessions holds weak pointers, so the session goes away once
// both have ended.
struct WsSession : std::enable_shared_from_this<WsSession> {
  explicit WsSession(tcp::socket socket) : ws(std::move(socket)) {}

  // Queues the message and starts a drain only when none is running: a Beast stream allows one
  // outstanding write at a time, and the queue keeps the order of the calls. The flag is set
  // before the spawn, so a second send made before drain first runs does not start another.
  void send(std::string message) {
    if (closed) return;
    outbox.push_back(std::move(message));
    if (writing) return;
    writing = true;
    core::spawnDetached(ws.get_executor(), drain(shared_from_this()));
  }

  static Task<void> drain(std::shared_ptr<WsSession> self) {
    while (!self->outbox.empty() && !self->closed) {
      // async_write only refers to the bytes, so they live in this frame until it completes, while
      // send may change the queue.
      std::string message = std::move(self->outbox.front());
      self->outbox.pop_front();
      self->ws.text(true);
      auto [ec, n] = co_await self->ws.async_write(asio::buffer(message), useTask);
      // A failed write ends this loop, turns later sends into no-ops and lets flush remove the
      // session.
      if (ec) self->closed = true;
    }
    self->writing = false;
  }

  // Cuts the TCP connection without a WebSocket closing handshake. A pending read or write then
  // completes with an error, which ends its coroutine. Errors are ignored because the peer may
  // already be gone.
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

// Held by shared_ptr so that the accept loop and the connection coroutines can finish after the
// WebSurface is destroyed. The runtime is only referenced, not kept alive.
struct WebSurface::Impl : std::enable_shared_from_this<WebSurface::Impl> {
  Impl(Runtime& rt, WebSurfaceOptions opts)
      : runtime(rt),
        options(std::move(opts)),
        answers(options.title, options.assets),
        token(randomToken()),
        acceptor(rt.executor()) {}

  // Returns false, with a log line, when there is no token or when opening, binding or listening
  // fails. running stays false then, so a later stop() does nothing.
  bool start() {
    if (token.empty()) {
      log().log("无法生成访问令牌");
      return false;
    }
    beast::error_code ec;
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), options.port);
    acceptor.open(ep.protocol(), ec);
    core::closeOnExec(acceptor);
    if (!ec) acceptor.bind(ep, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      log().log("界面服务启动失败: " + ec.message());
      return false;
    }
    // With options.port 0 the system chooses the port during bind, so the real one is read back
    // here, before the policy, url() and the Host check need it.
    port = acceptor.local_endpoint().port();
    answers.setPort(port);
    running = true;
    // A strong pointer in this callback would let the runtime keep Impl alive.
    std::weak_ptr<Impl> weak = shared_from_this();
    runtime.setOnDirty([weak] {
      if (auto self = weak.lock()) self->scheduleFlush();
    });
    core::spawnDetached(runtime.executor(), acceptLoop(shared_from_this()));
    return true;
  }

  // May be called twice, as when the destructor follows an explicit stop(). running goes false
  // first, so that coroutines woken by the closing sockets return instead of carrying on. The
  // accept loop may be in its backoff sleep, which closing the acceptor does not reach; the cancel
  // token is for that.
  void stop() {
    if (!running) return;
    running = false;
    stopping.cancel();
    runtime.setOnDirty({});
    beast::error_code ec;
    acceptor.close(ec);
    // Without this, silent connections would sit in their read until its 30 second limit. Closing
    // makes those reads complete later, through the loop, so no Untrusted destructor erases from
    // the map during the walk.
    for (auto& [id, w] : untrusted) {
      if (auto s = w.lock()) s->close();
    }
    untrusted.clear();
    for (auto& w : sessions) {
      if (auto s = w.lock()) s->close();
    }
    sessions.clear();
  }

  // Folds several dirty signals into one flush: flushPosted stays set until flush runs. Posting
  // also keeps rendering out of the call that marked the runtime dirty.
  void scheduleFlush() {
    if (flushPosted || !running) return;
    flushPosted = true;
    asio::post(runtime.executor(), [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->flush();
    });
  }

  // Brings one page up to the current tree (nothing while it owes an acknowledgement).
  void sendUpdate(WsSession& s) {
    // Rendering happens here and not in flush, so a page that has just connected or acknowledged
    // also gets the latest state. Each render raises treeVersion, which puts every session behind,
    // not only this one.
    if (runtime.dirty()) {
      runtime.render();
      ++treeVersion;
    }
    // A page that owes an acknowledgement keeps its old version, so nothing is lost: a page at 2
    // while the surface reaches 4 gets one combined update after its acknowledgement.
    if (s.treeVersion == treeVersion || s.sync.awaitingAck()) return;
    // Recorded before the comparison, so a render that yields no message still counts as
    // delivered.
    s.treeVersion = treeVersion;
    if (auto message = s.sync.update(runtime.tree())) s.send(std::move(*message));
  }

  // Clears flushPosted before any work, so that a change made during the render can post another
  // flush.
  void flush() {
    flushPosted = false;
    if (!running) return;
    // Outside stop(), ended sessions leave the list only here.
    std::erase_if(sessions, [](const auto& w) {
      auto s = w.lock();
      return !s || s->closed;
    });
    if (sessions.empty()) return;
    for (auto& w : sessions) {
      if (auto s = w.lock()) sendUpdate(*s);
    }
  }

  // Starts one serve coroutine per connection, so a slow client does not hold up the next accept.
  // A failed accept is retried after a growing pause, and a success sets the pause back to zero.
  static Task<void> acceptLoop(std::shared_ptr<Impl> self) {
    core::Clock::Ms backoff{0};
    while (self->running) {
      auto [ec, socket] = co_await self->acceptor.async_accept(useTask);
      // Closing the acceptor also completes the wait with an error; testing running first ends the
      // loop without a log line or a pause.
      if (!self->running) co_return;
      if (!ec) {
        backoff = core::Clock::Ms{0};
        core::closeOnExec(socket);
        core::spawnDetached(self->runtime.executor(), serve(self, std::move(socket)));
        continue;
      }
      if (ec == asio::error::connection_aborted) continue;  // that peer gave up; nothing ran short
      // Successive failures wait 50, 100, 200, 400, 800 and 1600 ms, then 2000 each time. Only the
      // first of a run equals kAcceptBackoffFirst, so a long shortage logs one line.
      backoff = backoff.count() == 0 ? kAcceptBackoffFirst : std::min(backoff * 2, kAcceptBackoffMost);
      if (backoff == kAcceptBackoffFirst) log().log("界面服务接受连接失败: " + ec.message());
      if (!co_await core::Clock::current().sleep(backoff, self->stopping)) co_return;
    }
  }

  // A connection counts against the cap until a request of it shows the
  // token: a local program cannot hold every descriptor with silent
  // connections, and a client that sends its request at once is served.
  class Untrusted {
   public:
    // Ids only grow, so the map's first entry is the oldest. The new entry goes in before the
    // trimming and the cap is at least 1, so a connection never pushes itself out. A cap of 0
    // therefore acts as 1.
    Untrusted(Impl& surface, const std::shared_ptr<beast::tcp_stream>& stream) : surface_(&surface) {
      id_ = surface.nextConnection++;
      surface.untrusted.emplace(id_, stream);
      while (surface.untrusted.size() > std::max<std::size_t>(surface.options.maxWithoutToken, 1)) {
        auto oldest = surface.untrusted.begin();
        if (auto s = oldest->second.lock()) s->close();
        surface.untrusted.erase(oldest);
      }
    }
    // Covers the ways out of serve before a token was shown: a failed read, a timeout, a refusal.
    // If the entry was already pushed out, the erase finds nothing.
    ~Untrusted() { forget(); }
    Untrusted(const Untrusted&) = delete;
    Untrusted& operator=(const Untrusted&) = delete;
    void forget() {
      if (surface_) surface_->untrusted.erase(id_);
      surface_ = nullptr;
    }

   private:
    // A plain pointer is enough: serve's own shared_ptr to Impl outlives this local object.
    Impl* surface_;
    std::uint64_t id_ = 0;
  };

  bool hostOk(std::string_view host) const {
    const std::string p = std::to_string(port);
    return host == "127.0.0.1:" + p || host == "localhost:" + p;
  }
  // Browsers let a page open WebSockets to other origins but state the page's own in this header.
  // A request without Origin reads as empty and fails.
  bool originOk(std::string_view origin) const {
    const std::string p = std::to_string(port);
    return origin == "http://127.0.0.1:" + p || origin == "http://localhost:" + p;
  }

  struct Inside {
    std::string path;   // after "/TOKEN/", without the query
    std::string query;  // with its "?"
    bool bare = false;  // "/TOKEN" without the slash
  };
  // Where a target points inside the token's folder; nullopt when the token is missing or wrong.
  std::optional<Inside> pathInside(std::string_view target) const {
    if (target.size() < 2 || target[0] != '/') return std::nullopt;
    Inside in;
    // The query is cut off first, so a "/" inside it is not taken for the end of the token.
    // "/TOKEN/a?x=1" gives path "a" and query "?x=1"; "/TOKEN?x=1" gives bare with the same query.
    if (auto q = target.find('?'); q != std::string_view::npos) {
      in.query = target.substr(q);
      target = target.substr(0, q);
    }
    auto slash = target.find('/', 1);
    // The token starts at index 1, so a slash at index 49 leaves 49 - 1 = 48 characters.
    std::string_view segment = target.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
    if (!sameSecret(segment, token)) return std::nullopt;
    if (slash == std::string_view::npos) {
      in.bare = true;
    } else {
      // Passed on as received: percent escapes and dot segments are not resolved here.
      in.path = target.substr(slash + 1);
    }
    return in;
  }

  // A HEAD answer carries the headers alone: a body would be read as the start
  // of the next answer on a kept connection.
  static Task<bool> send(beast::tcp_stream& stream, WebAnswer res, bool head) {
    if (head) {
      // Moving only the header part keeps the fields set for the full answer, including a
      // Content-Length if there is one.
      http::response<http::empty_body> headers{std::move(res.base())};
      auto [ec, n] = co_await http::async_write(stream, headers, useTask);
      co_return !ec;
    }
    auto [ec, n] = co_await http::async_write(stream, res, useTask);
    co_return !ec;
  }

  // Serves one connection, request after request. Host and token are checked before anything else,
  // so a client without them gets the same refusal whatever path or method it asked for.
  static Task<void> serve(std::shared_ptr<Impl> self, tcp::socket socket) {
    auto stream = std::make_shared<beast::tcp_stream>(std::move(socket));
    Untrusted untrusted(*self, stream);
    // Kept across requests, since a read may already have taken in the start of the next one.
    beast::flat_buffer buffer;
    while (self->running) {
      http::request_parser<http::string_body> parser;
      parser.body_limit(kMaxRequestBody);
      // Renewed for each request; it covers the read and the writing of the answer that follows.
      stream->expires_after(std::chrono::seconds(30));
      auto [ec, n] = co_await http::async_read(*stream, buffer, parser, useTask);
      if (ec || !self->running) co_return;
      auto req = parser.release();
      const unsigned version = req.version();
      const bool head = req.method() == http::verb::head;

      auto in = self->pathInside(req.target());
      if (!self->hostOk(req[http::field::host]) || !in) {
        self->refused++;
        co_await send(*stream, self->answers.plain(http::status::forbidden, "forbidden", version), head);
        co_return;
      }
      untrusted.forget();  // it has shown the token
      if (websocket::is_upgrade(req)) {
        if (in->path != "ws" || in->bare || !self->originOk(req[http::field::origin])) {
          self->refused++;
          log().log("拒绝界面连接: 来源不符");
          // is_upgrade holds only for a GET, so this answer keeps its body.
          co_await send(*stream, self->answers.plain(http::status::forbidden, "forbidden", version), false);
          co_return;
        }
        // The WebSocket stream brings its own timeouts, so the TCP stream's limit is switched off
        // before the socket changes hands.
        stream->expires_never();
        auto session = std::make_shared<WsSession>(stream->release_socket());
        co_await self->socketSession(self, session, std::move(req));
        co_return;
      }
      if (req.method() != http::verb::get && !head) {
        co_await send(*stream, self->answers.plain(http::status::method_not_allowed, "method not allowed", version),
                      false);
        co_return;
      }
      // The page's relative links need the slash to stay inside the token's folder.
      auto res = in->bare ? self->answers.redirect("/" + self->token + "/" + in->query, version)
                          : self->answers.file(in->path, version);
      // The connection stays open only when both the request and the answer allow it. The result
      // is copied because res is moved into send.
      res.keep_alive(req.keep_alive() && res.keep_alive());
      const bool keep = res.keep_alive();
      if (!co_await send(*stream, std::move(res), head) || !keep) co_return;
    }
  }

  Task<void> socketSession(std::shared_ptr<Impl> self, std::shared_ptr<WsSession> s,
                           http::request<http::string_body> req) {
    s->ws.read_message_max(kMaxMessage);
    // These settings ping an idle page and end the connection when nothing comes back, so a page
    // that vanished does not stay in the list for good.
    s->ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    auto [ec] = co_await s->ws.async_accept(req, useTask);
    if (ec || !self->running) co_return;
    // Listed only after the handshake, so that flush does not write to a stream that is not open
    // yet.
    self->sessions.push_back(s);
    if (!self->desktop.is_null()) s->send(Json{{"t", "desktop"}, {"model", self->desktop}}.dump());
    // A new session is at version 0 and the surface at 1 or more, so this passes the version check
    // even when nothing is dirty.
    self->sendUpdate(*s);
    beast::flat_buffer buffer;
    while (self->running && !s->closed) {
      auto [rec, n] = co_await s->ws.async_read(buffer, useTask);
      if (rec) break;
      std::string text = beast::buffers_to_string(buffer.data());
      // async_read appends to the buffer, so the old message has to go before the next read.
      buffer.consume(buffer.size());
      if (self->running) self->onMessage(*s, text);
    }
    s->closed = true;
  }

  // Where an event the page aimed at `id` (as it showed the tree at seenRev)
  // goes now: the same element, or nothing, with the reason. An unkeyed id is
  // a position, so after a change it can name another element: it still counts
  // when the kind and the shown text are the same (a field's text may have
  // changed by the user's typing). A keyed element is its element however its
  // content changed (a row whose latency updates); when its ancestors moved
  // (a sibling above it came or went) it is found again by its keys.
  struct Target {
    std::string id;      // empty: dropped
    std::string reason;  // why it was dropped
  };
  Target retarget(const WsSession& s, std::uint64_t seenRev, const std::string& id) const {
    const Json* then = s.sync.shown(seenRev, id);
    if (!then) return {{}, "the page's revision " + std::to_string(seenRev) + " shows no such element"};
    const std::string kind = then->value("k", ""), key = then->value("key", "");
    const Element* now = runtime.findById(id);
    // Two unkeyed buttons that swapped places have the same kind and the same empty key at this
    // id, so their text decides: a tap on "A" that now finds "B" is dropped.
    if (now && kind == kindName(now->kind()) && key == now->key()) {
      if (now->kind() == Kind::TextField || !key.empty() || subtreeText(*then) == subtreeText(*now)) return {id, {}};
      return {{}, "its text changed and it has no key"};
    }
    if (!key.empty()) {
      std::vector<std::string> found;
      findKeyed(runtime.tree(), "r", keyPath(id), kind, found);
      // Several matches are dropped too, since picking one could run another row's handler.
      if (found.size() == 1) return {found.front(), {}};
      if (found.size() > 1) return {{}, "its keys name " + std::to_string(found.size()) + " elements now"};
      return {{}, "its key is gone"};
    }
    return {{}, now ? "another element is at its place now" : "it is gone"};
  }

  // The keyed steps of an id ("k:..."), which do not change when unkeyed
  // siblings around its ancestors come and go.
  static std::vector<std::string> keyPath(const std::string& id) {
    // "r/0/k:a/2/k:b" gives {"k:a", "k:b"}. Each search resumes at the slash that ended the last
    // step, so two keyed steps in a row are both found.
    std::vector<std::string> keys;
    std::size_t at = 0;
    while ((at = id.find("/k:", at)) != std::string::npos) {
      const auto end = id.find('/', at + 1);
      keys.push_back(id.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1));
      at = end == std::string::npos ? id.size() : end;
    }
    return keys;
  }
  // Walks the current tree depth first, building ids as it goes. Positions are ignored, so an
  // element last seen at "r/0/1/k:x" is found at "r/0/2/k:x".
  static void findKeyed(const Element& e, const std::string& id, const std::vector<std::string>& keys,
                        const std::string& kind, std::vector<std::string>& found) {
    const auto& kids = e.children();
    for (std::size_t i = 0; i < kids.size(); ++i) {
      const std::string child = childId(id, kids[i], i);
      const auto path = keyPath(child);
      // Only along ancestors whose keys begin the wanted path.
      if (path.size() > keys.size() || !std::equal(path.begin(), path.end(), keys.begin())) continue;
      // An unkeyed descendant has the same keyed steps as the keyed element above it; asking for a
      // key of its own leaves it out.
      if (path.size() == keys.size() && !kids[i].key().empty() && kindName(kids[i].kind()) == kind) {
        found.push_back(child);
      }
      findKeyed(kids[i], child, keys, kind, found);
    }
  }

  // The separator keeps "ab", "c" apart from "a", "bc". No more children are added once the text
  // exceeds 512 bytes, so large subtrees are compared by their beginning. The Json overload must
  // join and stop in the same way, or unchanged elements would look different.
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
    // A scroll is quiet unless its value is an object with "window" set to true; {"window": 1} is
    // still quiet.
    auto window = value.is_object() ? value.find("window") : value.end();
    return !(value.is_object() && window != value.end() && window->is_boolean() && window->get<bool>());
  }

  // Checks each field's type before using it, because the content is whatever the page sent. A
  // mistyped string reads as empty, and an unknown "t" does nothing.
  void onMessage(WsSession& s, const std::string& text) {
    Json m = core::parseJson(text);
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
      // A missing or mistyped rev becomes 0.
      const std::uint64_t seen = rev != m.end() && rev->is_number_unsigned() ? rev->get<std::uint64_t>() : 0;
      if (const auto target = retarget(s, seen, id); !target.id.empty()) {
        runtime.fire(target.id, name, value);
        // The page gets the app's own values back (a field's rules may have
        // changed what was typed); an unchanged tree sends nothing.
        if (!quiet(name, value)) runtime.markDirty();
      } else {
        log().log("丢弃过期的界面事件: " + name + " " + id + " (" + target.reason + ")");
      }
    } else if (type == "metrics") {
      // Starts from the current metrics, so a partial message leaves the rest alone. A size that
      // is zero, negative or not a number keeps its old value.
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
    } else if (type == "desktop") {
      if (auto g = m.find("gesture"); g != m.end() && g->is_object() && onDesktopGesture) onDesktopGesture(*g);
    } else if (type == "back") {
      runtime.navigator().maybePop();
    } else if (type == "lifecycle") {
      static const std::set<std::string> states = {"resumed", "inactive", "hidden", "paused", "detached"};
      const std::string state = textOf("state");
      if (states.count(state)) runtime.setAppLifecycle(state);
    }
  }

  void writeClipboard(const std::string& text) {
    const std::string message = Json{{"t", "clipboard"}, {"text", text}}.dump();
    for (auto& w : sessions) {
      if (auto s = w.lock(); s && !s->closed) s->send(message);
    }
  }

  void setDesktop(Json model) {
    desktop = std::move(model);
    const std::string message = Json{{"t", "desktop"}, {"model", desktop}}.dump();
    for (auto& w : sessions) {
      if (auto s = w.lock(); s && !s->closed) s->send(message);
    }
  }

  Runtime& runtime;
  WebSurfaceOptions options;
  Json desktop;
  std::function<void(const Json&)> onDesktopGesture;
  WebAnswers answers;
  std::string token;
  tcp::acceptor acceptor;
  std::uint16_t port = 0;
  std::vector<std::weak_ptr<WsSession>> sessions;
  // Counts bad Hosts, tokens, Origins and WebSocket paths, but not connections dropped by the cap.
  std::size_t refused = 0;
  std::uint64_t treeVersion = 1;  // counts renders; sessions start at 0
  bool flushPosted = false;
  bool running = false;
  core::CancelToken stopping;
  // Connections that have not shown the token yet, oldest first.
  std::map<std::uint64_t, std::weak_ptr<beast::tcp_stream>> untrusted;
  std::uint64_t nextConnection = 0;
};

WebSurface::WebSurface(Runtime& runtime, WebSurfaceOptions options)
    : impl_(std::make_shared<Impl>(runtime, std::move(options))) {}

// Releasing impl_ would not be enough: the coroutines hold their own shared_ptr and would go on
// serving.
WebSurface::~WebSurface() { impl_->stop(); }

bool WebSurface::start() { return impl_->start(); }
void WebSurface::stop() { impl_->stop(); }
std::uint16_t WebSurface::port() const { return impl_->port; }
const std::string& WebSurface::token() const { return impl_->token; }
// Usable once start() has succeeded; until then the port is 0.
std::string WebSurface::url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + "/" + impl_->token + "/";
}
// Tests each entry itself, because closed sessions stay listed until the next flush.
std::size_t WebSurface::connections() const {
  std::size_t n = 0;
  for (const auto& w : impl_->sessions) {
    if (auto s = w.lock(); s && !s->closed) ++n;
  }
  return n;
}
std::size_t WebSurface::refused() const { return impl_->refused; }
void WebSurface::setDesktop(Json model) { impl_->setDesktop(std::move(model)); }
void WebSurface::writeClipboard(const std::string& text) { impl_->writeClipboard(text); }
void WebSurface::onDesktopGesture(std::function<void(const Json&)> handler) {
  impl_->onDesktopGesture = std::move(handler);
}

}  // namespace zvk::ui
