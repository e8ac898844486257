// The core log page on the screen harness: lines from the runner's log stream
// (as the stand-in runner batches them), the flush, pause, clear, the display
// switch, the level with its restart, the watchdog and copying.
#include "screens/node/log/node_log_page.h"

#include <gtest/gtest.h>

#include "core/log/log_capture.h"
#include "core/settings/settings.h"
#include "core/store/memory_storage.h"
#include "log_batcher.h"
#include "proxy/core_logs/core_log_stream.h"
#include "runner/channels.h"
#include "runner/plugins.h"
#include "screens/testing/screen_harness.h"

namespace zvk::screens {
namespace {

using namespace std::chrono_literals;
using appdata::ProxyConnectionState;
using testing::ScreenHarness;
using ui::Finder;
using ui::Kind;

class NodeLogPageTest : public ::testing::Test {
 protected:
  void TearDown() override { proxy::CoreLogStream::resetForTests(); }

  // A new world with these node settings, the page open.
  void start(Json settings = Json::object(), std::optional<ProxyConnectionState> connection = std::nullopt) {
    proxy::CoreLogStream::resetForTests();
    h.fresh();
    storage = std::make_shared<core::MemoryStorage>();
    h.d().run(core::Settings::init(storage));
    for (const auto& [key, value] : settings.items()) h.d().run(core::Settings::setNode(key, value));
    if (connection) h.setConnection(*connection);
    h.runner().reply(runner::kClipboardPlugin, "setData", true);
    h.runner().reply(runner::kProxyServiceChannel, "setLogEnabled", nullptr);
    h.open("/node/log");
  }

  void emit(const std::string& event) {
    h.runner().emit(runner::kLogStreamChannel, Json(event));
    h.d().pump();
  }

  std::size_t shownCount() {
    if (!h.d().exists(Finder::key("log_canvas"))) return 0;
    return h.d().find(Finder::key("log_canvas")).prop<std::size_t>("count", 0);
  }

  // Whether the canvas holds the shown line (among those it built).
  bool shows(const std::string& line) {
    if (!h.d().exists(Finder::key("log_canvas"))) return false;
    for (const auto& l : h.d().find(Finder::key("log_canvas")).props()["lines"]) {
      if (l[0] == line) return true;
    }
    return false;
  }

  // The newest line the canvas holds (it follows the end).
  std::string lastLine() {
    if (!h.d().exists(Finder::key("log_canvas"))) return {};
    const auto& lines = h.d().find(Finder::key("log_canvas")).props()["lines"];
    return lines.empty() ? std::string() : lines.back()[0].get<std::string>();
  }

  std::vector<std::string> levelsSent() {
    std::vector<std::string> out;
    for (const auto& c : h.runner().callsOf("setLogEnabled")) {
      EXPECT_EQ(c.argument["enabled"], true);
      out.push_back(c.argument["level"]);
    }
    return out;
  }

  bool selected(const std::string& level) {
    return h.d().find(Finder::key("level_" + level)).prop<bool>("selected", false);
  }

  ScreenHarness h;
  std::shared_ptr<core::MemoryStorage> storage;
};

TEST_F(NodeLogPageTest, StreamEventsBecomeLines) {
  struct Case {
    const char* what;
    std::vector<std::string> events;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"empty pieces dropped", {"a\n\nb\n"}, {"a", "b"}},
      {"arrival order across events", {"one", "two\nthree"}, {"one", "two", "three"}},
      {"only line feeds", {"\n\n"}, {}},
      {"__clear__ empties what came before", {"x\ny", "__clear__", "z"}, {"z"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start({{"nodeLogEnabled", true}});
    for (const auto& e : c.events) emit(e);
    h.d().advance(120ms);
    EXPECT_EQ(shownCount(), c.shown.size());
    for (const auto& line : c.shown) EXPECT_TRUE(shows(line)) << line;
  }
}

TEST_F(NodeLogPageTest, ABurstFromTheRunnerEntersInBatchesAndKeepsTheLast1000) {
  start({{"nodeLogEnabled", true}});
  standin::LogBatcher batcher(h.d().io().get_executor(),
                              [this](const std::string& event) { h.runner().emit(runner::kLogStreamChannel, Json(event)); });
  for (int i = 0; i < 1500; ++i) batcher.add("line " + std::to_string(i));
  batcher.flush();
  h.d().pump();
  EXPECT_EQ(shownCount(), 0u) << "nothing before the first flush";
  // At most 120 lines enter every 120 ms; the queue keeps the newest 1000.
  for (std::size_t tick = 1; tick <= 9; ++tick) {
    h.d().advance(120ms);
    EXPECT_EQ(shownCount(), std::min<std::size_t>(tick * 120, 1000)) << "tick " << tick;
  }
  EXPECT_TRUE(shows("line 1499")) << "the canvas follows the end";
  h.d().advance(1200ms);
  EXPECT_EQ(shownCount(), 1000u);

  // Spread over time (125 lines every 120 ms) nothing is dropped on the way: 1,500 in 13 batches.
  start({{"nodeLogEnabled", true}});
  int batches = 0;
  std::string last;
  const auto tick = [&] {
    h.d().advance(120ms);
    if (lastLine() != last) ++batches, last = lastLine();
  };
  for (int i = 0; i < 1500; i += 125) {
    std::string event;
    for (int k = i; k < i + 125; ++k) event += "l" + std::to_string(k) + "\n";
    emit(event);
    tick();
  }
  for (int i = 0; i < 5; ++i) tick();
  EXPECT_EQ(batches, 13);
  EXPECT_EQ(shownCount(), 1000u);
  EXPECT_TRUE(shows("l1499"));
}

// Scrolled up while lines keep coming, the view stays on the lines it showed
// as the oldest go; at the end it follows the newest.
TEST_F(NodeLogPageTest, AViewScrolledUpStaysOnItsLinesWhileTheOldestGo) {
  start({{"nodeLogEnabled", true}});
  int next = 0;
  const auto feed = [&](int count) {
    std::string event;
    for (int end = next + count; next < end; ++next) event += "l" + std::to_string(next) + "\n";
    emit(event);
    h.d().advance(120ms);
  };
  for (int i = 0; i < 9; ++i) feed(120);  // l80 .. l1079 kept
  ASSERT_EQ(shownCount(), 1000u);
  const auto canvas = [&]() -> const ui::Element& { return h.d().find(Finder::key("log_canvas")); };
  const double extent = canvas().prop<double>("extent", 0);
  ASSERT_GT(extent, 0);
  const auto lineAt = [&](std::size_t index) {
    const auto& lines = canvas().props()["lines"];
    const auto first = canvas().prop<std::size_t>("first", 0);
    return index >= first && index - first < lines.size() ? lines[index - first][0].get<std::string>() : std::string();
  };

  h.d().scroll(Finder::key("log_canvas"), 300 * extent);
  ASSERT_EQ(lineAt(300), "l380");
  feed(120);  // l80 .. l199 go
  EXPECT_NEAR(canvas().prop<double>("scrollTo", -1), 180 * extent, 1e-6);
  EXPECT_EQ(lineAt(180), "l380");
  const auto request = canvas().prop<int>("scrollRequest", 0);
  h.d().advance(120ms);
  EXPECT_EQ(canvas().prop<int>("scrollRequest", 0), request) << "nothing dropped, nothing moved";

  h.d().scroll(Finder::key("log_canvas"), 1000 * extent);
  feed(120);
  EXPECT_EQ(canvas().prop<int>("scrollRequest", 0), request) << "at the end it follows";
  EXPECT_EQ(lastLine(), "l" + std::to_string(next - 1));
}

TEST_F(NodeLogPageTest, PauseClearAndTheDisplaySwitch) {
  // Paused: lines are lost; resumed: only later lines show.
  start({{"nodeLogEnabled", true}});
  emit("before");
  h.d().advance(120ms);
  h.d().tap(Finder::tooltip("暂停"));
  emit("while paused");
  h.d().advance(120ms);
  EXPECT_FALSE(shows("while paused"));
  h.d().tap(Finder::tooltip("继续"));
  emit("after");
  h.d().advance(120ms);
  EXPECT_TRUE(shows("before"));
  EXPECT_TRUE(shows("after"));
  EXPECT_EQ(shownCount(), 2u);

  // "__clear__" empties the page and what waits, paused or not.
  emit("waiting");
  h.d().tap(Finder::tooltip("暂停"));
  emit("__clear__");
  h.d().advance(240ms);
  EXPECT_EQ(shownCount(), 0u);
  EXPECT_TRUE(h.d().exists(Finder::text("暂无日志")));

  // The clear button.
  h.d().tap(Finder::tooltip("继续"));
  emit("x");
  h.d().advance(120ms);
  h.d().tap(Finder::tooltip("清空"));
  EXPECT_EQ(shownCount(), 0u);

  // Display off: lines dropped, the empty text says so; the setting is stored.
  start({{"nodeLogEnabled", false}});
  EXPECT_TRUE(h.d().exists(Finder::text("日志展示已关闭")));
  emit("dropped");
  h.d().advance(120ms);
  EXPECT_EQ(shownCount(), 0u);
  h.d().toggle(Finder::key("log_enabled"));
  EXPECT_EQ(core::Settings::getNode("nodeLogEnabled"), true);
  EXPECT_TRUE(h.d().exists(Finder::text("暂无日志")));
  emit("shown");
  h.d().advance(120ms);
  EXPECT_TRUE(shows("shown"));
  // Turning it off drops what waits.
  emit("waits");
  h.d().toggle(Finder::key("log_enabled"));
  h.d().advance(240ms);
  EXPECT_EQ(core::Settings::getNode("nodeLogEnabled"), false);
  EXPECT_EQ(shownCount(), 0u);
}

TEST_F(NodeLogPageTest, LevelChoiceStoresSendsAndRestartsOnce) {
  struct Case {
    const char* what;
    std::optional<ProxyConnectionState> connection;
    std::vector<std::string> taps;
    std::string stored;
    std::vector<std::string> sent;  // after the opening's own
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"the level already chosen: nothing", ProxyConnectionState::connected, {"debug"}, "debug", {}, {}},
      {"info while connected: one restart", ProxyConnectionState::connected, {"info"}, "info", {"info"},
       {"reloadOrRestart"}},
      {"info then debug within 350 ms: one restart", ProxyConnectionState::connected, {"info", "debug"}, "debug",
       {"info", "debug"}, {"reloadOrRestart"}},
      {"background reload counts as running", ProxyConnectionState::backgroundReload, {"warn"}, "warn", {"warn"},
       {"reloadOrRestart"}},
      {"disconnected: no restart", std::nullopt, {"info"}, "info", {"info"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start({{"nodeLogEnabled", true}, {"nodeLogLevel", "debug"}}, c.connection);
    EXPECT_EQ(levelsSent(), std::vector<std::string>{"debug"}) << "the opening asks for its level";
    emit("old line");
    h.d().advance(120ms);
    const auto callsBefore = h.calls().size();
    for (const auto& level : c.taps) {
      h.d().tap(Finder::key("level_" + level));
      h.d().advance(100ms);
    }
    EXPECT_EQ(shownCount(), 0u) << "a chosen level empties the list";
    EXPECT_TRUE(selected(c.taps.back()));
    h.d().advance(350ms);
    EXPECT_EQ(core::Settings::getNode("nodeLogLevel"), c.stored);
    auto sent = levelsSent();
    sent.erase(sent.begin());
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(std::vector<std::string>(h.calls().begin() + static_cast<std::ptrdiff_t>(callsBefore), h.calls().end()),
              c.calls);
  }

  // Closing the page cancels a pending restart.
  start({{"nodeLogEnabled", true}, {"nodeLogLevel", "debug"}}, ProxyConnectionState::connected);
  h.d().back();
  h.open("/node/settings");
  h.d().nav().jump("/node/log");
  h.d().pump();
  h.d().tap(Finder::key("level_info"));
  h.d().back();
  h.d().advance(400ms);
  EXPECT_EQ(h.calls(), std::vector<std::string>{});
}

TEST_F(NodeLogPageTest, TurningTheDisplayOnAtWarnStoresDebugForTheNextOpening) {
  start({{"nodeLogEnabled", false}, {"nodeLogLevel", "warn"}});
  h.d().toggle(Finder::key("log_enabled"));
  EXPECT_EQ(core::Settings::getNode("nodeLogLevel"), "debug");
  EXPECT_TRUE(selected("warn")) << "the open page keeps its chip";
  h.d().back();
  h.open("/node/log");
  EXPECT_TRUE(selected("debug"));
}

TEST_F(NodeLogPageTest, WatchdogReArmsASilentSinkOnlyWhileConnected) {
  for (const bool connected : {true, false}) {
    SCOPED_TRACE(connected ? "connected" : "disconnected");
    core::LogCapture logs;
    start({{"nodeLogEnabled", true}, {"nodeLogLevel", "info"}},
          connected ? std::optional(ProxyConnectionState::connected) : std::nullopt);
    h.d().advance(30s);
    emit("a line resets the silence");  // at 30.3 s (the opening ran 300 ms)
    h.d().advance(30s);  // first tick at 60 s: 29 s silent
    EXPECT_EQ(levelsSent().size(), 1u);
    h.d().advance(60s);  // 89 s silent
    h.d().advance(60s);  // 149 s silent
    EXPECT_EQ(levelsSent().size(), connected ? 3u : 1u);
    EXPECT_EQ(logs.contains("watchdog: no log for 89s, re-triggering native log sink", "/node/log/effect"), connected);
  }
}

TEST_F(NodeLogPageTest, CopyTakesTheLast300LinesAndALongPressOneLine) {
  start({{"nodeLogEnabled", true}});
  h.d().tap(Finder::tooltip("复制日志"));
  EXPECT_EQ(h.toasts(), std::vector<std::string>{"暂无日志"});
  std::string event;
  for (int i = 0; i < 450; ++i) event += "+0800 2025-01-02 10:00:00 line " + std::to_string(i) + "\n";
  emit(event);
  h.d().advance(600ms);
  h.d().tap(Finder::tooltip("复制日志"));
  const auto copies = h.runner().callsOf("setData");
  ASSERT_EQ(copies.size(), 1u);
  const std::string copied = copies[0].argument.dump();
  EXPECT_EQ(copied.find("line 149\\n"), std::string::npos);
  EXPECT_NE(copied.find("+0800 2025-01-02 10:00:00 line 150\\n"), std::string::npos) << "as received, prefix kept";
  EXPECT_NE(copied.find("line 449"), std::string::npos);
  EXPECT_EQ(h.toasts().back(), "已复制 300 条日志");

  h.d().longPressLine(Finder::key("log_canvas"), 449);
  const auto line = h.runner().callsOf("setData");
  ASSERT_EQ(line.size(), 2u);
  EXPECT_NE(line[1].argument.dump().find("\"10:00:00 line 449\""), std::string::npos) << "the shown text";
  EXPECT_EQ(h.toasts().back(), "已复制");
}

TEST_F(NodeLogPageTest, HostileEventsNeverThrow) {
  start({{"nodeLogEnabled", true}});
  h.runner().emit(runner::kLogStreamChannel, Json::array({1, "two", nullptr, Json::object({{"a", 1}})}));
  h.runner().emit(runner::kLogStreamChannel, Json(42));
  h.runner().emit(runner::kLogStreamChannel, nullptr);
  emit(std::string("bad \xff\xfe utf-8"));
  emit(std::string(1 << 20, 'x'));
  Json deep = Json::array();
  for (int i = 0; i < 200; ++i) deep = Json::array({deep});
  h.runner().emit(runner::kLogStreamChannel, deep);
  h.d().advance(240ms);
  EXPECT_GE(shownCount(), 4u);
}

}  // namespace
}  // namespace zvk::screens
