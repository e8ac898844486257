/*
 * Drives a real surface over loopback sockets, with the client coroutines and the surface on the
 * same io_context. Page plays the browser: it applies each message to its own JSON tree,
 * acknowledges it and sends events aimed at element ids. The plain HTTP cases are built from dial,
 * write, read and get instead. The client coroutines finish by stopping the surface, which also
 * ends its accept loop. One case lowers the process's descriptor limit and runs under a virtual
 * clock, to watch the accept loop wait.
 */
#include "ui/web/web_surface.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <filesystem>

#include "core/async/clock.h"
#include "core/async/spawn.h"
#include "ui/element/widgets.h"
#include "ui/nav/route_navigator.h"
#include "ui/web/tree_sync.h"

namespace zvk::ui {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// The id of the element whose subtree shows the text.
std::string idOf(const Json& node, const std::string& label) {
  // Returns the parent of the matching text node, which for a button is the element that events
  // are aimed at. The search goes depth first, the first match wins, and an empty string means
  // there is none.
  if (node.contains("c")) {
    for (const auto& child : node["c"]) {
      if (child.value("k", "") == "text" && child["p"].value("text", "") == label) return node["id"];
      if (auto id = idOf(child, label); !id.empty()) return id;
    }
  }
  return {};
}

using Socket = websocket::stream<tcp::socket>;

// The page's side: the tree it shows, kept up to date from the messages.
struct Page {
  Socket ws;
  Json root;
  std::uint64_t rev = 0;
  Json lastOps;

  explicit Page(asio::any_io_executor ex) : ws(ex) {}

  Task<void> send(const Json& m) {
    // async_write only refers to the bytes, so the string stays in this frame until the write is
    // done.
    std::string text = m.dump();
    co_await ws.async_write(asio::buffer(text), asio::use_awaitable);
  }
  // Reads one message, applies it and acknowledges it.
  Task<void> next() {
    beast::flat_buffer buffer;
    co_await ws.async_read(buffer, asio::use_awaitable);
    Json m = Json::parse(beast::buffers_to_string(buffer.data()));
    // Revisions start at 1 and rise by one, so an update the test did not expect shows up here or
    // in the checks after it.
    EXPECT_EQ(m["rev"], rev + 1);
    rev = m["rev"];
    if (m["t"] == "tree") {
      root = m["root"];
    } else {
      lastOps = m["ops"];
      // An unchanged tree must send nothing, so an empty difference counts as a failure.
      EXPECT_FALSE(lastOps.empty());
      apply(lastOps);
    }
    Json ack{{"t", "ack"}, {"rev", rev}};
    // The surface holds back the next tree update until this arrives; without it a later next()
    // would go on waiting.
    co_await send(ack);
  }
  // seen is passed separately from rev so that a test can aim at an old tree or at one that never
  // existed.
  Task<void> event(std::uint64_t seen, std::string id, std::string type, Json value) {
    co_await send(Json{{"t", "event"}, {"rev", seen}, {"id", id}, {"type", type}, {"value", value}});
  }

  Json* find(Json& at, const std::string& id) { return findJsonById(at, id); }
  // Only what these pages need: props set and whole elements replaced.
  void apply(const Json& ops) {
    for (const auto& op : ops) {
      if (op["op"] == "props" && op.contains("set")) {
        Json* at = find(root, op["id"]);
        // ASSERT_NE leaves with a plain return, which a coroutine may not contain; that is why
        // apply is an ordinary void function.
        ASSERT_NE(at, nullptr);
        // Overwrites the named props and leaves the element's others as they were.
        for (auto it = op["set"].begin(); it != op["set"].end(); ++it) (*at)["p"][it.key()] = it.value();
      } else if (op["op"] == "node") {
        Json* at = find(root, op["node"]["id"]);
        ASSERT_NE(at, nullptr);
        *at = op["node"];
      }
    }
  }
};

// Connects, does the handshake and takes in the first tree. It suits a surface without a desktop
// model only: that model would come first, and next() expects a message with a revision.
Task<void> open(Page& page, WebSurface& surface) {
  tcp::endpoint server(asio::ip::make_address("127.0.0.1"), surface.port());
  co_await page.ws.next_layer().async_connect(server, asio::use_awaitable);
  const std::string origin = "http://127.0.0.1:" + std::to_string(surface.port());
  // async_handshake has no parameter for extra headers, so Origin is added through the decorator;
  // the surface refuses an upgrade without it.
  page.ws.set_option(websocket::stream_base::decorator(
      [origin](websocket::request_type& req) { req.set(beast::http::field::origin, origin); }));
  const std::string host = "127.0.0.1:" + std::to_string(surface.port());
  co_await page.ws.async_handshake(host, "/" + surface.token() + "/ws", asio::use_awaitable);
  co_await page.next();
}

// Takes the page through revisions 1 to 3. hits lists the handlers that ran, in order, which shows
// the dropped events by their absence.
Task<void> client(WebSurface& surface, std::shared_ptr<std::vector<std::string>> hits) {
  Page page(co_await asio::this_coro::executor);
  co_await open(page, surface);
  const std::string idA = idOf(page.root, "甲");
  const std::string idC = idOf(page.root, "丙");
  EXPECT_FALSE(idA.empty());
  const Json none;
  // This tap swaps the first two buttons, and the difference that follows is revision 2.
  co_await page.event(1, idA, "tap", none);
  co_await page.next();
  EXPECT_EQ(*hits, std::vector<std::string>{"甲"});
  EXPECT_EQ(idOf(page.root, "乙"), idA);  // the other button now sits at that id

  const Json focused(true);
  // Malformed messages are ignored; the socket stays open.
  const Json wrongTypes{{"t", "event"}, {"rev", "2"}, {"id", 5}, {"type", Json::array()}, {"value", nullptr}};
  const Json noType{{"t", 7}};
  const Json badMetrics{{"t", "metrics"}, {"w", "wide"}, {"h", -1}, {"dark", 1}};
  co_await page.send(wrongTypes);
  co_await page.send(noType);
  co_await page.send(badMetrics);
  co_await page.event(1, idA, "tap", none);      // the page had not seen the change yet: dropped
  co_await page.event(99999, idA, "tap", none);  // a tree that was never sent: dropped
  // Its handler does run and appears in hits, but the order of the buttons does not depend on it.
  co_await page.event(2, idC, "tap", none);      // changes nothing: nothing is sent
  co_await page.event(2, idA, "focus", focused);
  co_await page.event(2, idA, "tap", none);      // aimed at what is shown now
  // This also proves the silence before it: an update caused by an earlier message would arrive
  // here in place of the tap's, and the labels would not yet be back in their first order.
  co_await page.next();                    // the next message is this tap's (rev 3)
  EXPECT_EQ(*hits, (std::vector<std::string>{"甲", "丙", "乙"}));
  EXPECT_EQ(idOf(page.root, "甲"), idA);
  surface.stop();
}

// Covers both directions at once: which updates reach the page, and which of its events still
// reach a handler.
TEST(WebSurfaceTest, SendsDifferencesAndDropsEventsAimedAtAnElementThatMoved) {
  asio::io_context io;
  Runtime runtime(io.get_executor());
  auto hits = std::make_shared<std::vector<std::string>>();
  // Two unkeyed buttons that swap places after every tap: an id names another
  // button once the tree has changed. The third changes nothing.
  runtime.navigator().push(BuilderPage::make([hits](const BuilderContext&) {
    std::vector<std::string> order = {"甲", "乙"};
    // Counts taps on the first two buttons only. With 0 the order is 甲 乙, with 1 it is 乙 甲, and
    // with 2 it is 甲 乙 again.
    if (std::count(hits->begin(), hits->end(), "甲") + std::count(hits->begin(), hits->end(), "乙") == 1) {
      std::swap(order[0], order[1]);
    }
    Elements buttons;
    // name is captured by value, so the handler records the button it was built for, whatever
    // position that button has later.
    for (const auto& name : order) buttons.push_back(textButton(name, [hits, name] { hits->push_back(name); }));
    buttons.push_back(textButton("丙", [hits] { hits->push_back("丙"); }));
    return column(std::move(buttons));
  }));
  WebSurface surface(runtime);
  ASSERT_TRUE(surface.start());

  core::runToEnd(io, client(surface, hits));
  EXPECT_EQ(surface.connections(), 0u);
}

// ---- plain HTTP -----------------------------------------------------------

using Response = http::response<http::string_body>;

Element onePage(const BuilderContext&) { return column({text("页面")}); }

// The members depend on each other in this order: the runtime is built on io's executor and the
// surface on the runtime. Destruction goes the other way, so the surface stops while both still
// exist.
struct Served {
  explicit Served(WebSurfaceOptions options = {}) : runtime(io.get_executor()) {
    runtime.navigator().push(BuilderPage::make(onePage));
    surface.emplace(runtime, std::move(options));
    // A constructor cannot use the fatal ASSERT form, so a failed start is reported and the test
    // goes on.
    EXPECT_TRUE(surface->start());
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(surface->port()); }

  asio::io_context io;
  Runtime runtime;
  std::optional<WebSurface> surface;
};

Task<tcp::socket> dial(std::uint16_t port) {
  tcp::socket s(co_await asio::this_coro::executor);
  co_await s.async_connect({asio::ip::make_address("127.0.0.1"), port}, asio::use_awaitable);
  co_return s;
}

Task<void> write(tcp::socket& s, http::verb verb, const std::string& target, const std::string& host) {
  // 11 means HTTP/1.1, where a connection is kept open by default. The HEAD test needs that for
  // its second request.
  http::request<http::empty_body> req{verb, target, 11};
  req.set(http::field::host, host);
  co_await http::async_write(s, req, asio::use_awaitable);
}

// The caller owns the buffer, because one read can take in the start of the next answer as well.
Task<Response> read(tcp::socket& s, beast::flat_buffer& buffer, bool head = false) {
  http::response_parser<http::string_body> parser;
  // A HEAD answer may announce a Content-Length with no body behind it. Without skip the parser
  // would wait for those bytes or take them from the next answer.
  parser.skip(head);
  co_await http::async_read(s, buffer, parser, asio::use_awaitable);
  co_return parser.release();
}

// Uses a new connection for each request. target and host are taken by value, so they live in the
// coroutine's frame even when the caller passes temporaries.
Task<Response> get(std::uint16_t port, std::string target, std::string host) {
  auto s = co_await dial(port);
  co_await write(s, http::verb::get, target, host);
  beast::flat_buffer buffer;
  co_return co_await read(s, buffer);
}

TEST(WebSurfaceHttpTest, EveryAnswerCarriesThePolicyAndTheBareTokenIsRedirectedIntoItsFolder) {
  std::vector<std::string> asked;
  // Records each path the lookup is asked for, so the test can tell a path that was turned down
  // earlier from one the application did not find.
  Served served({.assets = [&asked](const std::string& path) -> std::optional<std::string> {
    asked.push_back(path);
    if (path == "assets/images/flags/hk.png") return std::string("\x89PNG flag");
    return std::nullopt;
  }});
  const std::string t = served.surface->token();
  // An empty location requires an answer without that header, while an empty type means the
  // content type is not checked.
  struct Case {
    std::string target;
    unsigned status;
    std::string location;
    std::string type;
  };
  const std::vector<Case> cases = {
      {"/" + t + "/", 200, "", "text/html; charset=utf-8"},
      {"/" + t + "/renderer.js", 200, "", "text/javascript; charset=utf-8"},
      {"/" + t + "/missing.png", 404, "", ""},
      {"/" + t + "/assets/images/flags/hk.png", 200, "", "image/png"},
      {"/" + t + "/assets/images/flags/xx.png", 404, "", ""},
      {"/" + t + "/assets/images/../../etc/passwd", 404, "", ""},
      {"/" + std::string(t.size(), '0') + "/assets/images/flags/hk.png", 403, "", ""},
      {"/" + std::string(t.size(), '0') + "/", 403, "", ""},
      {"/" + t, 302, "/" + t + "/", ""},
      {"/" + t + "?from=tray", 302, "/" + t + "/?from=tray", ""},
  };
  // The coroutine reaches its captures through the lambda object, so the lambda is a named local
  // that lives until runToEnd has returned.
  auto body = [&]() -> Task<void> {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.target);
      Response res = co_await get(served.surface->port(), c.target, served.host());
      EXPECT_EQ(res.result_int(), c.status);
      EXPECT_EQ(std::string(res[http::field::location]), c.location);
      EXPECT_NE(std::string(res["Content-Security-Policy"]).find("default-src 'self'"), std::string::npos);
      EXPECT_EQ(std::string(res[http::field::cache_control]), "no-store");
      if (!c.type.empty()) {
        EXPECT_EQ(std::string(res[http::field::content_type]), c.type);
      }
    }
    // Only well-formed paths under the token reach the application's lookup.
    EXPECT_EQ(asked, (std::vector<std::string>{"assets/images/flags/hk.png", "assets/images/flags/xx.png"}));
    // A wrong token behind a bare path is refused, not redirected.
    Response wrong = co_await get(served.surface->port(), "/" + std::string(t.size(), '0'), served.host());
    EXPECT_EQ(wrong.result_int(), 403u);
    served.surface->stop();
  };
  core::runToEnd(served.io, body());
}

TEST(WebSurfaceHttpTest, HeadSendsHeadersOnlySoTheNextAnswerOnTheConnectionIsIntact) {
  Served served;
  const std::string base = "/" + served.surface->token() + "/";
  auto body = [&]() -> Task<void> {
    auto s = co_await dial(served.surface->port());
    co_await write(s, http::verb::head, base, served.host());
    // Written before the first answer is read, so both requests are under way on one socket and
    // any body sent after the HEAD answer would spoil the next one.
    co_await write(s, http::verb::get, base + "style.css", served.host());
    beast::flat_buffer buffer;
    Response head = co_await read(s, buffer, true);
    EXPECT_EQ(head.result_int(), 200u);
    // The length is announced although no body follows.
    EXPECT_GT(std::stoul(std::string(head[http::field::content_length])), 0u);
    Response css = co_await read(s, buffer);
    EXPECT_EQ(css.result_int(), 200u);
    EXPECT_EQ(std::string(css[http::field::content_type]), "text/css; charset=utf-8");
    // Compared with the built-in file's own size, so the check holds when the stylesheet changes.
    EXPECT_EQ(css.body().size(), findWebAsset("style.css")->size);
    served.surface->stop();
  };
  core::runToEnd(served.io, body());
}

// True when the peer has closed the connection; false while it is open and silent.
// Whether the surface closed the connection: its end is there to read now.
bool closedByPeer(tcp::socket& s) {
  // Peeking leaves the byte in place, and non-blocking mode keeps the call from waiting. An ended
  // connection gives eof; an open, silent one gives a would-block error and so false.
  char c;
  boost::system::error_code ec;
  s.non_blocking(true, ec);
  s.receive(asio::buffer(&c, 1), tcp::socket::message_peek, ec);
  return ec == asio::error::eof;
}

TEST(WebSurfaceHttpTest, ConnectionsThatNeverShowTheTokenAreCappedOldestFirstAndAClientIsServed) {
  Served served({.maxWithoutToken = 3});
  const std::uint16_t port = served.surface->port();
  auto body = [&]() -> Task<void> {
    std::vector<tcp::socket> silent;
    // With a cap of 3, the fourth connection pushes out silent[0] and the fifth pushes out
    // silent[1]. The request below arrives as the sixth and pushes out silent[2] before it has
    // shown its token.
    for (int i = 0; i < 5; ++i) silent.push_back(co_await dial(port));
    Response page = co_await get(port, "/" + served.surface->token() + "/", served.host());
    EXPECT_EQ(page.result_int(), 200u);
    // The client's own connection pushed out a third; the two newest wait within the cap.
    const std::vector<bool> closed = {closedByPeer(silent[0]), closedByPeer(silent[1]), closedByPeer(silent[2]),
                                      closedByPeer(silent[3]), closedByPeer(silent[4])};
    EXPECT_EQ(closed, (std::vector<bool>{true, true, true, false, false}));
    served.surface->stop();
  };
  core::runToEnd(served.io, body());
}

#ifdef _WIN32
TEST(WebSurfaceHttpTest, AcceptWaitsWhileDescriptorsRunOutAndServesOnceTheFloodEnds) {
  GTEST_SKIP() << "Windows has no descriptor limit a test could lower";
}
#else
// Lowers the descriptor limit so that only a few more can be opened.
class DescriptorLimit {
 public:
  // The limit is one more than the highest descriptor allowed. With 20 as the highest in use and
  // more = 8 it becomes 29, so 21 to 28 can still be opened, along with any free numbers below 20.
  explicit DescriptorLimit(int more) {
    getrlimit(RLIMIT_NOFILE, &saved_);
    int highest = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      highest = std::max(highest, std::stoi(entry.path().filename().string()));
    }
    rlimit lowered = saved_;
    // Only the soft limit changes. A process may raise that again up to its hard limit without
    // privileges, which the destructor relies on.
    lowered.rlim_cur = static_cast<rlim_t>(highest + 1 + more);
    setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;

 private:
  rlimit saved_{};
};

// Runs what is ready; true when the loop runs dry (a spinning loop never does).
bool goesIdle(asio::io_context& io) {
  // poll_one runs at most one ready handler and does not wait; 0 means nothing was ready. A loop
  // still busy after 10000 handlers counts as spinning.
  for (int i = 0; i < 10000; ++i) {
    if (io.poll_one() == 0) return true;
  }
  return false;
}

// Uses the same kind of sleep as the accept loop's pause, so that this path has run once before
// descriptors are short.
Task<void> napOnTheClock() { co_await core::Clock::current().sleep(std::chrono::milliseconds(1)); }

TEST(WebSurfaceHttpTest, AcceptWaitsWhileDescriptorsRunOutAndServesOnceTheFloodEnds) {
  // The virtual clock is in place before Served starts the accept loop, since that loop asks for
  // the current clock whenever it pauses.
  core::VirtualClock clock;
  core::ScopedClock scoped(clock);
  Served served;
  const tcp::endpoint server(asio::ip::make_address("127.0.0.1"), served.surface->port());
  const std::string page = "/" + served.surface->token() + "/";
  // UBSan checks a dynamic type it has not seen yet by writing it to a pipe,
  // which a full descriptor table refuses: what the flood runs, runs once first.
  EXPECT_EQ(clock.run(served.io, get(server.port(), page, served.host())).result_int(), 200u);
  clock.run(served.io, napOnTheClock());
  // Looks up the text of the error that acceptLoop will log, so that this has been done once too.
  EXPECT_FALSE(boost::system::error_code(EMFILE, boost::system::system_category()).message().empty());
  {
    std::vector<tcp::socket> flood;
    // Declared after flood and so destroyed before it: the old limit is back before the sockets
    // close.
    DescriptorLimit limit(8);
    for (;;) {
      tcp::socket s(served.io);
      boost::system::error_code ec;
      // connect opens the socket itself, so this is the call that fails once the table is full.
      // Nothing runs the io_context meanwhile, so the accept loop has not taken any of these
      // connections yet.
      s.connect(server, ec);  // completes in the kernel's backlog, unaccepted
      if (ec) break;
      flood.push_back(std::move(s));
    }
    ASSERT_FALSE(flood.empty());
    // The waiting connections keep the listening socket readable, so an accept retried without a
    // pause would keep the loop busy.
    EXPECT_TRUE(goesIdle(served.io));
    EXPECT_EQ(clock.sleepers(), 1u);  // accept failed and waits on the clock
  }
  // The flood's descriptors are free again, and running on the clock lets the pause end, so
  // accepting resumes and reaches this client.
  EXPECT_EQ(clock.run(served.io, get(server.port(), page, served.host())).result_int(), 200u);
  served.surface->stop();
}
#endif

Task<void> typist(WebSurface& surface, std::shared_ptr<TextController> field) {
  Page page(co_await asio::this_coro::executor);
  co_await open(page, surface);
  // Finds the field by position: the first child, three levels below the root.
  const std::string id = page.root["c"][0]["c"][0]["c"][0]["id"];
  // Two edits before the page heard back: the field's rules keep digits only.
  const Json first{{"text", "1a"}, {"edit", 1}, {"sel", {2, 2}}};
  const Json second{{"text", "1a2"}, {"edit", 2}, {"sel", {3, 3}}};
  // Both events name revision 1, as the page has taken in nothing newer. The second is still
  // delivered after the first changed the field, because retarget does not compare a text field's
  // text.
  co_await page.event(1, id, "change", first);
  co_await page.event(1, id, "change", second);
  // One combined difference or two, as the loop happened to run.
  do {
    // A message that holds only edit 1 sends the loop round again.
    co_await page.next();
  } while (page.root["c"][0]["c"][0]["c"][0]["p"].value("edit", 0) != 2);
  const Json& shown = page.root["c"][0]["c"][0]["c"][0]["p"];
  EXPECT_EQ(shown["text"], "12");
  EXPECT_EQ(shown["edit"], 2);  // the page may take the app's text: it has seen every edit
  EXPECT_EQ(field->text(), "12");
  // The caret stood after the three characters of "1a2"; with the letter removed it stands after
  // the two of "12".
  EXPECT_EQ(field->selection(), (TextRange{2, 2}));
  surface.stop();
}

TEST(WebSurfaceTest, FieldTextComesBackWithTheEditItHolds) {
  asio::io_context io;
  Runtime runtime(io.get_executor());
  auto field = TextController::make();
  runtime.navigator().push(BuilderPage::make([field](const BuilderContext&) {
    return column({textField(field, {.digitsOnly = true, .clearButton = true})});
  }));
  WebSurface surface(runtime);
  ASSERT_TRUE(surface.start());
  core::runToEnd(io, typist(surface, field));
}

}  // namespace
}  // namespace zvk::ui

namespace zvk::ui {
namespace {

// Neither checks a revision nor acknowledges, unlike Page::next, so it can read desktop messages,
// which carry no rev.
Task<Json> readJson(Socket& ws) {
  beast::flat_buffer buffer;
  co_await ws.async_read(buffer, asio::use_awaitable);
  co_return Json::parse(beast::buffers_to_string(buffer.data()));
}

// Repeats the steps of open() without its closing next(), because the first message here is the
// desktop model and not a tree.
Task<void> desktopPage(WebSurface& surface, std::shared_ptr<std::vector<Json>> gestures) {
  Page page(co_await asio::this_coro::executor);
  tcp::endpoint server(asio::ip::make_address("127.0.0.1"), surface.port());
  co_await page.ws.next_layer().async_connect(server, asio::use_awaitable);
  const std::string origin = "http://127.0.0.1:" + std::to_string(surface.port());
  page.ws.set_option(websocket::stream_base::decorator(
      [origin](websocket::request_type& req) { req.set(beast::http::field::origin, origin); }));
  co_await page.ws.async_handshake("127.0.0.1:" + std::to_string(surface.port()), "/" + surface.token() + "/ws",
                                   asio::use_awaitable);
  // A page that opens late gets the newest model before its tree.
  const Json first = co_await readJson(page.ws);
  EXPECT_EQ(first, (Json{{"t", "desktop"}, {"model", {{"window", {{"visible", true}}}}}}));
  const Json tree = co_await readJson(page.ws);
  EXPECT_EQ(tree["t"], "tree");

  const Json move{{"t", "desktop"}, {"gesture", {{"type", "moveEnd"}, {"x", 1}, {"y", 2}}}};
  const Json notAMap{{"t", "desktop"}, {"gesture", "close"}};
  const Json none{{"t", "desktop"}};
  // The two malformed messages go first, so a handler call for either would stand in gestures
  // ahead of the valid one.
  co_await page.send(notAMap);
  co_await page.send(none);
  co_await page.send(move);
  // The handler answers with a new model, as the runner does.
  const Json second = co_await readJson(page.ws);
  // Arrives although the tree was not acknowledged: setDesktop sends at once and does not wait as
  // tree updates do.
  EXPECT_EQ(second["model"]["window"]["visible"], false);
  EXPECT_EQ(*gestures, std::vector<Json>{move["gesture"]});
  surface.stop();
}

TEST(WebSurfaceTest, DesktopModelReachesEveryPageAndItsGesturesComeBack) {
  asio::io_context io;
  Runtime runtime(io.get_executor());
  runtime.navigator().push(BuilderPage::make(onePage));
  WebSurface surface(runtime);
  ASSERT_TRUE(surface.start());
  auto gestures = std::make_shared<std::vector<Json>>();
  // Runs inside the surface's handling of the page's message. Calling setDesktop from there only
  // queues the answer, and the write happens in the session's own coroutine.
  surface.onDesktopGesture([gestures, &surface](const Json& g) {
    gestures->push_back(g);
    surface.setDesktop({{"window", {{"visible", false}}}});
  });
  // No page is connected yet, so the model is only stored; socketSession queues it when
  // desktopPage connects.
  surface.setDesktop({{"window", {{"visible", true}}}});
  core::runToEnd(io, desktopPage(surface, gestures));
}

}  // namespace
}  // namespace zvk::ui
