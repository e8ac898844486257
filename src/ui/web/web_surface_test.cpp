#include "ui/web/web_surface.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "core/async/spawn.h"
#include "ui/element/widgets.h"
#include "ui/nav/route_navigator.h"

namespace zvk::ui {
namespace {

namespace beast = boost::beast;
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

}  // namespace
}  // namespace zvk::ui
