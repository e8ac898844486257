// What a page throws: logged with the action's name, the window still answers,
// and a headless test fails at its next pump.
#include "ui/page/runtime.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/async/clock.h"
#include "core/log/log_capture.h"
#include "core/log/unhandled_errors.h"
#include "ui/element/widgets.h"
#include "ui/headless/headless_driver.h"
#include "ui/page/page.h"

namespace zvk::ui {
namespace {

// Holds a visible counter, so a dump of the window reveals whether a reducer changed anything.
struct TapState {
  int taps = 0;
};

// Builds a page with one working button and three that throw from different places: a reducer, an
// effect and the tap handler itself.
std::shared_ptr<PageDef<TapState>> faultyPage() {
  auto def = std::make_shared<PageDef<TapState>>();
  def->initState = [](const Json&) { return TapState{}; };
  def->reducer
      .on("tap",
          [](TapState s, const Action&) {
            s.taps++;
            return s;
          })
      .on("badReduce", [](TapState, const Action&) -> TapState { throw std::runtime_error("reducer broke"); });
  def->effect.on("badEffect", [](Action, Context<TapState>) -> Task<void> {
    // The sleep makes the effect fail after the tap has returned, so the error surfaces only once
    // the clock is advanced by 10 ms.
    co_await core::Clock::current().sleep(std::chrono::milliseconds(10));
    throw std::runtime_error("effect broke");
  });
  def->view = [](const TapState& s, const Context<TapState>& ctx, ViewService<TapState>&) {
    return column({text("taps " + std::to_string(s.taps)),
                   textButton("加一", [ctx] { ctx.dispatch(Action("tap")); }),
                   textButton("坏的归约", [ctx] { ctx.dispatch(Action("badReduce")); }),
                   textButton("坏的效果", [ctx] { ctx.dispatch(Action("badEffect")); }),
                   textButton("坏的处理", [] { throw std::logic_error("handler broke"); })});
  };
  return def;
}

TEST(RuntimeErrorsTest, WhatAPageThrowsIsLoggedWithItsActionAndFailsTheHeadlessTest) {
  struct Case {
    const char* button;
    const char* logged;   // where, as the log line names it
    const char* what;
    int advanceMs;
  };
  // The first two rows expect the action's name; a throwing handler is named by event and element
  // id instead, hence "tap " followed by the start of an id. Only the effect needs time, and its
  // 10 ms equals the sleep.
  const Case cases[] = {
      {"坏的归约", "[badReduce]", "reducer broke", 0},
      {"坏的效果", "[badEffect]", "effect broke", 10},
      {"坏的处理", "[tap r/", "handler broke", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    core::LogCapture logs;
    // Fresh for each case, so the count of one below means one report per fault, not a running
    // total.
    std::vector<std::string> sunk;
    auto sink = core::UnhandledErrors::addSink([&](std::string_view where, const std::exception_ptr& e) {
      sunk.push_back(std::string(where) + ": " + core::UnhandledErrors::describe(e));
    });
    HeadlessDriver d;
    d.mount(pageFactory<TapState>(faultyPage())(Json::object()));
    const std::string before = d.dump();
    // Tap and advance share one lambda because the throw may come from either call, depending on
    // the case.
    auto provoke = [&] {
      d.tap(Finder::text(c.button));
      d.advance(std::chrono::milliseconds(c.advanceMs));
    };
    EXPECT_THROW(provoke(), std::exception);
    EXPECT_TRUE(logs.contains(std::string("未处理的异常 ") + c.logged, "/common/unhandled")) << c.logged;
    EXPECT_TRUE(logs.contains(c.what, "/common/unhandled"));
    ASSERT_EQ(sunk.size(), 1u);
    EXPECT_NE(sunk[0].find(c.what), std::string::npos);
    // The state is as it was and the window still answers.
    EXPECT_EQ(d.dump(), before);
    // A good tap after the fault must count from zero: "taps 1" shows that the failed action left
    // no trace in the state.
    d.tap(Finder::text("加一"));
    EXPECT_TRUE(d.exists(Finder::text("taps 1")));
  }
}

}  // namespace
}  // namespace zvk::ui
