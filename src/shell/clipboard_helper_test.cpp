/*
 * Checks copying to the clipboard without a real one: a fake runner channel gives scripted
 * answers, the toast sink is swapped for a recorder, and the headless driver's clock measures the
 * waits. The first test runs the copy helper through a table of answer sequences. The second goes
 * through a dialog's long press and expects the copy content in the same channel.
 */
#include "shell/clipboard_helper.h"

#include <gtest/gtest.h>

#include <deque>

#include "core/log/log_capture.h"
#include "runner/plugins.h"
#include "runner/testing/fake_channels.h"
#include "shell/tools.h"
#include "shell/widgets/dialogs.h"
#include "ui/headless/headless_driver.h"

namespace zvk::shell {
namespace {

using namespace std::chrono_literals;
using runner::CallResult;

// Collects toast texts while it lives and puts the previous sink back when it goes. The sink holds
// this object's address, so it must stay where it was built.
struct Recorded {
  Recorded() {
    previous = Tools::setToastSink([this](const ToastRequest& t) { toasts.push_back(t.text); });
  }
  ~Recorded() { Tools::setToastSink(previous); }
  Tools::ToastSink previous;
  std::vector<std::string> toasts;
};

// The runner answers the calls in turn with these results.
void answerInTurn(runner::FakeChannels& fake, std::deque<CallResult> results) {
  // Shared because the responder stays in the fake after this function returns. Once the queue is
  // empty the answer is true, so a call too many shows up in the call count.
  auto queue = std::make_shared<std::deque<CallResult>>(std::move(results));
  fake.respondAsync(runner::kClipboardPlugin, "setData", [queue](const Json&) -> Task<CallResult> {
    auto next = queue->empty() ? CallResult::reply(true) : queue->front();
    if (!queue->empty()) queue->pop_front();
    co_return next;
  });
}

TEST(ClipboardHelper, PlatformErrorsAreTriedAgainAndOtherFailuresToldAtOnce) {
  const auto busy = CallResult::failure("clipboard_busy", "Unable to open clipboard");
  // calls is the number of tries expected. A busy clipboard and a false reply lead to another try;
  // a missing method or a timeout ends after one.
  struct Case {
    const char* name;
    std::deque<CallResult> answers;
    bool copied;
    std::size_t calls;
    std::vector<std::string> toasts;
  } cases[] = {
      {"copied at once", {CallResult::reply(true)}, true, 1, {"已复制"}},
      {"held twice, then copied", {busy, busy, CallResult::reply(true)}, true, 3, {"已复制"}},
      {"held three times", {busy, busy, busy}, false, 3, {"复制失败，请重试"}},
      {"the runner said no", {CallResult::reply(false), CallResult::reply(true)}, true, 2, {"已复制"}},
      {"no such method", {CallResult::missingMethod()}, false, 1, {"复制失败，请重试"}},
      {"no answer in time", {CallResult::timedOut()}, false, 1, {"复制失败，请重试"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new driver, fake and recorder for each row, so calls, toasts and time start from nothing.
    ui::HeadlessDriver d;
    runner::FakeChannels fake;
    runner::ScopedChannels scoped(fake);
    Recorded recorded;
    core::LogCapture log;
    answerInTurn(fake, c.answers);
    int succeeded = 0;
    // Start of the wait check: one call should take no time, two calls 80 ms and three calls 160
    // ms.
    const auto started = d.clock().now();
    CopyOptions options{[&] { ++succeeded; }, "已复制"};
    const bool copied = d.run(ClipboardHelper::copy("trojan://secret@node", std::move(options)));
    EXPECT_EQ(copied, c.copied);
    EXPECT_EQ(succeeded, c.copied ? 1 : 0);
    const auto calls = fake.callsOf("setData");
    ASSERT_EQ(calls.size(), c.calls);
    for (const auto& call : calls) EXPECT_EQ(call.argument, (Json{{"text", "trojan://secret@node"}}));
    // 80 ms between tries, none after the last.
    EXPECT_EQ(d.clock().now() - started, ClipboardHelper::kRetryWait * static_cast<int>(c.calls - 1));
    EXPECT_EQ(recorded.toasts, c.toasts);
    EXPECT_FALSE(log.contains("secret")) << "the copied text is never logged";
  }
}

TEST(StaticDialog, ALongPressOnTheBodyOffersCopyOnlyWithCopyContent) {
  ui::HeadlessDriver d;
  runner::FakeChannels fake;
  runner::ScopedChannels scoped(fake);
  fake.reply(runner::kClipboardPlugin, "setData", true);
  Recorded recorded;
  // Only the first block is given copy content, and that differs from the body on screen, so the
  // test can tell which of the two was copied.
  d.mount(ui::BuilderPage::make([&d](const ui::BuilderContext&) {
    return ui::column({StaticDialog::titleAndBody("连接失败", "错误码 30012", 14, &d.runtime(), "code=30012 node=7"),
                       StaticDialog::titleAndBody("提示", "没有可复制的内容")});
  }));
  d.longPress(ui::Finder::text("错误码 30012"));
  d.tap(ui::Finder::text("复制"));
  d.pump();
  ASSERT_EQ(fake.callsOf("setData").size(), 1u);
  EXPECT_EQ(fake.callsOf("setData")[0].argument, (Json{{"text", "code=30012 node=7"}}));
  EXPECT_EQ(recorded.toasts, (std::vector<std::string>{"已复制"}));

  // Without copy content the body takes no long press.
  EXPECT_ANY_THROW(d.longPress(ui::Finder::text("没有可复制的内容")));
  EXPECT_EQ(fake.callsOf("setData").size(), 1u);
}

}  // namespace
}  // namespace zvk::shell
