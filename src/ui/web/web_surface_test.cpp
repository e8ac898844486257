#include "ui/web/web_surface.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <filesystem>

#include "core/async/clock.h"
#include "core/async/spawn.h"
#include "ui/element/widgets.h"
#include "ui/nav/route_navigator.h"

namespace zvk::ui {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// The id of the element whose subtree shows the text.
std::string idOf(const Json& node, const std::string& label) {
  if (node.contains("c")) {
    for (const auto& child : node["c"]) {
      if (child.value("k", "") == "text" && child["p"].value("text", "") == label) return node["id"];
      if (auto id = idOf(child, label); !id.empty()) return id;
    }
  }
  return {};
}

using Socket = websocket::stream<tcp::socket>;

Task<Json> nextTree(Socket& ws) {
  beast::flat_buffer buffer;
  co_await ws.async_read(buffer, asio::use_awaitable);
  co_return Json::parse(beast::buffers_to_string(buffer.data()));
}

Task<void> tap(Socket& ws, std::uint64_t rev, std::string id) {
  Json event{{"t", "event"}, {"rev", rev}, {"id", id}, {"type", "tap"}, {"value", nullptr}};
  std::string text = event.dump();
  co_await ws.async_write(asio::buffer(text), asio::use_awaitable);
}

Task<void> client(WebSurface& surface, std::shared_ptr<std::vector<std::string>> hits) {
  auto ex = co_await asio::this_coro::executor;
  Socket ws(ex);
  tcp::endpoint server(asio::ip::make_address("127.0.0.1"), surface.port());
  co_await ws.next_layer().async_connect(server, asio::use_awaitable);
  const std::string origin = "http://127.0.0.1:" + std::to_string(surface.port());
  ws.set_option(websocket::stream_base::decorator(
      [origin](websocket::request_type& req) { req.set(beast::http::field::origin, origin); }));
  const std::string host = "127.0.0.1:" + std::to_string(surface.port());
  const std::string path = "/" + surface.token() + "/ws";
  co_await ws.async_handshake(host, path, asio::use_awaitable);

  Json first = co_await nextTree(ws);
  EXPECT_EQ(first["t"], "tree");
  const std::string idA = idOf(first["root"], "甲");
  EXPECT_FALSE(idA.empty());
  co_await tap(ws, first["rev"], idA);
  Json second = co_await nextTree(ws);
  EXPECT_EQ(*hits, std::vector<std::string>{"甲"});
  EXPECT_EQ(idOf(second["root"], "乙"), idA);  // the other button now sits at that id

  co_await tap(ws, first["rev"], idA);  // the page had not seen the change yet: dropped
  Json third = co_await nextTree(ws);
  EXPECT_EQ(*hits, std::vector<std::string>{"甲"});
  co_await tap(ws, third["rev"], idA);  // aimed at what is shown now
  co_await nextTree(ws);
  EXPECT_EQ(*hits, (std::vector<std::string>{"甲", "乙"}));
  co_await tap(ws, 99999, idA);  // a tree that was never sent
  co_await nextTree(ws);
  EXPECT_EQ(hits->size(), 2u);
  surface.stop();
}

TEST(WebSurfaceTest, SendsTreesAndDropsEventsAimedAtAnElementThatMoved) {
  asio::io_context io;
  Runtime runtime(io.get_executor());
  auto hits = std::make_shared<std::vector<std::string>>();
  // Two unkeyed buttons that swap places after every tap: an id names another
  // button once the tree has changed.
  runtime.navigator().push(BuilderPage::make([hits](const BuilderContext&) {
    std::vector<std::string> order = {"甲", "乙"};
    if (hits->size() % 2 == 1) std::swap(order[0], order[1]);
    Elements buttons;
    for (const auto& name : order) buttons.push_back(textButton(name, [hits, name] { hits->push_back(name); }));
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

struct Served {
  explicit Served(WebSurfaceOptions options = {}) : runtime(io.get_executor()) {
    runtime.navigator().push(BuilderPage::make(onePage));
    surface.emplace(runtime, std::move(options));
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
  http::request<http::empty_body> req{verb, target, 11};
  req.set(http::field::host, host);
  co_await http::async_write(s, req, asio::use_awaitable);
}

Task<Response> read(tcp::socket& s, beast::flat_buffer& buffer, bool head = false) {
  http::response_parser<http::string_body> parser;
  parser.skip(head);
  co_await http::async_read(s, buffer, parser, asio::use_awaitable);
  co_return parser.release();
}

Task<Response> get(std::uint16_t port, std::string target, std::string host) {
  auto s = co_await dial(port);
  co_await write(s, http::verb::get, target, host);
  beast::flat_buffer buffer;
  co_return co_await read(s, buffer);
}

TEST(WebSurfaceHttpTest, EveryAnswerCarriesThePolicyAndTheBareTokenIsRedirectedIntoItsFolder) {
  Served served;
  const std::string t = served.surface->token();
  struct Case {
    std::string target;
    unsigned status;
    std::string location;
  };
  const std::vector<Case> cases = {
      {"/" + t + "/", 200, ""},
      {"/" + t + "/renderer.js", 200, ""},
      {"/" + t + "/missing.png", 404, ""},
      {"/" + std::string(t.size(), '0') + "/", 403, ""},
      {"/" + t, 302, "/" + t + "/"},
      {"/" + t + "?from=tray", 302, "/" + t + "/?from=tray"},
  };
  auto body = [&]() -> Task<void> {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.target);
      Response res = co_await get(served.surface->port(), c.target, served.host());
      EXPECT_EQ(res.result_int(), c.status);
      EXPECT_EQ(std::string(res[http::field::location]), c.location);
      EXPECT_NE(std::string(res["Content-Security-Policy"]).find("default-src 'self'"), std::string::npos);
    }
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
    co_await write(s, http::verb::get, base + "style.css", served.host());
    beast::flat_buffer buffer;
    Response head = co_await read(s, buffer, true);
    EXPECT_EQ(head.result_int(), 200u);
    EXPECT_GT(std::stoul(std::string(head[http::field::content_length])), 0u);
    Response css = co_await read(s, buffer);
    EXPECT_EQ(css.result_int(), 200u);
    EXPECT_EQ(std::string(css[http::field::content_type]), "text/css; charset=utf-8");
    EXPECT_EQ(css.body().size(), findWebAsset("style.css")->size);
    served.surface->stop();
  };
  core::runToEnd(served.io, body());
}

// True when the peer has closed the connection; false while it is open and silent.
bool closedByPeer(tcp::socket& s) {
  char c;
  return ::recv(s.native_handle(), &c, 1, MSG_DONTWAIT | MSG_PEEK) == 0;
}

TEST(WebSurfaceHttpTest, ConnectionsThatNeverShowTheTokenAreCappedOldestFirstAndAClientIsServed) {
  Served served({.maxWithoutToken = 3});
  const std::uint16_t port = served.surface->port();
  auto body = [&]() -> Task<void> {
    std::vector<tcp::socket> silent;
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

// Lowers the descriptor limit so that only a few more can be opened.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(int more) {
    getrlimit(RLIMIT_NOFILE, &saved_);
    int highest = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      highest = std::max(highest, std::stoi(entry.path().filename().string()));
    }
    rlimit lowered = saved_;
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
  for (int i = 0; i < 10000; ++i) {
    if (io.poll_one() == 0) return true;
  }
  return false;
}

Task<void> napOnTheClock() { co_await core::Clock::current().sleep(std::chrono::milliseconds(1)); }

TEST(WebSurfaceHttpTest, AcceptWaitsWhileDescriptorsRunOutAndServesOnceTheFloodEnds) {
  core::VirtualClock clock;
  core::ScopedClock scoped(clock);
  Served served;
  const tcp::endpoint server(asio::ip::make_address("127.0.0.1"), served.surface->port());
  const std::string page = "/" + served.surface->token() + "/";
  // UBSan checks a dynamic type it has not seen yet by writing it to a pipe,
  // which a full descriptor table refuses: what the flood runs, runs once first.
  EXPECT_EQ(clock.run(served.io, get(server.port(), page, served.host())).result_int(), 200u);
  clock.run(served.io, napOnTheClock());
  EXPECT_FALSE(boost::system::error_code(EMFILE, boost::system::system_category()).message().empty());
  {
    std::vector<tcp::socket> flood;
    DescriptorLimit limit(8);
    for (;;) {
      tcp::socket s(served.io);
      boost::system::error_code ec;
      s.connect(server, ec);  // completes in the kernel's backlog, unaccepted
      if (ec) break;
      flood.push_back(std::move(s));
    }
    ASSERT_FALSE(flood.empty());
    EXPECT_TRUE(goesIdle(served.io));
    EXPECT_EQ(clock.sleepers(), 1u);  // accept failed and waits on the clock
  }
  EXPECT_EQ(clock.run(served.io, get(server.port(), page, served.host())).result_int(), 200u);
  served.surface->stop();
}

}  // namespace
}  // namespace zvk::ui
