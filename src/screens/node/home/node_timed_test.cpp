// The node tab's timers on the virtual clock: each save of the local data and
// the retest after a press comes once, at its moment and not a millisecond
// before; a press on the selected node goes on only while the connection was
// moved to another node.
#include <gtest/gtest.h>

#include "core/async/clock.h"
#include "core/log/log_capture.h"
#include "proxy/connection_state_machine.h"
#include "screens/node/home/node_latency.h"
#include "screens/testing/screen_harness.h"

namespace zvk::screens {
namespace {

using namespace std::chrono_literals;
using testing::group;
using testing::node;
using testing::ScreenHarness;
using ui::Finder;
using State = proxy::ProxyConnectionState;
using Machine = proxy::ConnectionStateMachine;

Json addressed(int id, std::string name) {
  Json n = node(id, std::move(name));
  n["server_ip"] = "127.0.0." + std::to_string(id);
  n["server_port"] = 443;
  return n;
}

const Json kFirst = addressed(1, "东京 01");
const Json kSecond = addressed(2, "新加坡 02");

struct Pings {
  std::vector<std::pair<std::string, std::int64_t>> at;  // address, when
  Pings() {
    node::NodeLatency::install([this](std::string address, std::int64_t) -> Task<std::int64_t> {
      at.emplace_back(std::move(address), core::Clock::current().monotonicMs());
      co_return 42;
    });
  }
  ~Pings() { node::NodeLatency::install(nullptr); }
};

std::size_t saves(const core::LogCapture& log) {
  std::size_t n = 0;
  for (const auto& line : log.lines()) n += line.message.starts_with("设置数据");
  return n;
}

TEST(NodeTimers, EachSaveComesOnceAtItsMoment) {
  struct Case {
    const char* what;
    std::function<void(ScreenHarness&)> act;
    std::chrono::milliseconds after;  // from the act to the save
    const char* logged;               // the line of the save's own log
  };
  const Case cases[] = {
      {"a node press saves the selection", [](ScreenHarness& h) { h.d().tap(Finder::text("新加坡 02")); }, 300ms,
       "点击节点保存选择的节点，当前节点名: 新加坡 02"},
      // The sheet applies a pick after 150 ms; the mode is saved 300 ms later.
      {"a mode pick saves the mode",
       [](ScreenHarness& h) {
         h.d().tap(Finder::key("node_mode_selector"));
         h.d().tap(Finder::key("mode_4"));
       },
       450ms, "选择代理模式，保存: 4"},
      {"a selection that left the list is saved cleared",
       [](ScreenHarness& h) { h.setNodeGroups({group("亚洲", {kSecond})}); }, 200ms,
       "节点列表初始化后，保存最后使用的节点"},
  };
  ScreenHarness h;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    h.fresh();
    Pings pings;
    h.setNodeGroups({group("亚洲", {kFirst, kSecond})});
    h.setSelectedNode(kFirst);
    h.open("/home/scaffold");
    h.d().advance(2s);
    core::LogCapture log;
    c.act(h);
    h.d().advance(c.after - 1ms);
    EXPECT_EQ(saves(log), 0u);
    EXPECT_FALSE(log.contains(c.logged));
    h.d().advance(1ms);
    EXPECT_EQ(saves(log), 1u);
    EXPECT_TRUE(log.contains(c.logged));
    h.d().advance(2s);
    EXPECT_EQ(saves(log), 1u) << "once";
  }
}

TEST(NodeTimers, APressRetestsTheNodeAfter100MsAlsoWhenIgnored) {
  const std::pair<const char*, State> cases[] = {{"disconnected", State::disconnected}, {"connecting: ignored", State::connecting}};
  ScreenHarness h;
  for (const auto& [what, state] : cases) {
    SCOPED_TRACE(what);
    h.fresh();
    Pings pings;
    h.setNodeGroups({group("亚洲", {kFirst, kSecond})});
    h.setSelectedNode(kFirst);
    h.open("/home/scaffold");
    h.setConnection(state);
    h.d().advance(2s);
    pings.at.clear();
    const std::int64_t t0 = h.d().clock().monotonicMs();
    h.d().tap(Finder::text("新加坡 02"));
    h.d().advance(99ms);
    EXPECT_TRUE(pings.at.empty());
    h.d().advance(1ms);
    ASSERT_EQ(pings.at.size(), 1u);
    EXPECT_EQ(pings.at[0], std::make_pair(std::string("127.0.0.2"), t0 + 100));
    h.d().advance(2s);
    EXPECT_EQ(pings.at.size(), 1u) << "once";
  }
}

// While the connection runs on a failover node, pressing the selected node
// writes it again and asks the scaffold to switch back to it.
TEST(NodeTimers, PressingTheSelectedNodeGoesOnOnlyAfterAFailover) {
  const std::pair<bool, std::vector<std::string>> cases[] = {{false, {}}, {true, {"switch"}}};
  ScreenHarness h;
  for (const auto& [movedAway, calls] : cases) {
    SCOPED_TRACE(movedAway ? "moved to another node" : "on the selected node");
    h.fresh();
    Pings pings;
    h.setNodeGroups({group("亚洲", {kFirst, kSecond})});
    h.setSelectedNode(kFirst);
    h.open("/home/scaffold");
    h.setConnection(State::connected);
    if (movedAway) Machine::routeChanged(true, 2);
    ASSERT_EQ(Machine::routeNodeId().has_value(), movedAway);
    core::LogCapture log;
    h.d().tap(Finder::key("node_1"));
    h.d().advance(1s);
    EXPECT_EQ(h.calls(), calls);
    EXPECT_EQ(saves(log), movedAway ? 1u : 0u);
    EXPECT_EQ(h.selectedNode()["node_id"], 1);
  }
}

}  // namespace
}  // namespace zvk::screens
