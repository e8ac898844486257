// The unhandled-error feedback dialog in a window: an error escaping a page
// effect asks, a socket error does not; what is typed leaves as feedback tied
// to the event the error became; closing sends nothing; a failed send keeps
// the dialog and the text.
#include "app/feedback_dialog.h"

#include <gtest/gtest.h>

#include <system_error>

#include "app/crash_reporting.h"
#include "diag/crash/unhandled_feedback.h"
#include "diag/testing/captured_hub.h"
#include "shell/tools.h"
#include "ui/headless/headless_driver.h"
#include "ui/page/page.h"

namespace zvk::app {
namespace {

using namespace std::chrono_literals;
using ui::Finder;

struct Screen {};

class FeedbackDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    diag::SentryUnhandledFeedback::resetForTests();
    diag::Sentry::init(hub_.options());
    diag::SentryUnhandledFeedback::installHooks([] { return true; });
    CrashReporting::setFeedbackWindow(&d_.runtime());
    shell::Tools::setToastSink([this](const shell::ToastRequest& t) { toasts_.push_back(t.text); });
    // A screen whose button's action has an effect that throws, after an
    // await, what the test gives it.
    auto def = std::make_shared<ui::PageDef<Screen>>();
    def->initState = [](const Json&) { return Screen{}; };
    def->effect.on("boom", [this](ui::Action, ui::Context<Screen>) -> Task<void> {
      co_await core::Clock::current().sleep(std::chrono::milliseconds(1));
      std::rethrow_exception(next_);
    });
    def->view = [](const Screen&, const ui::Context<Screen>& ctx, ui::ViewService<Screen>&) {
      return ui::textButton("出错", [ctx] { ctx.dispatch(ui::Action("boom")); });
    };
    d_.mount(ui::pageFactory<Screen>(def)(Json::object()));
    d_.pump();
  }
  void TearDown() override {
    CrashReporting::setFeedbackWindow(nullptr);
    shell::Tools::setToastSink({});
    diag::SentryUnhandledFeedback::resetForTests();
    diag::Sentry::close();
  }

  // The error escapes the effect; the driver rethrows what the window reported.
  void escape(std::exception_ptr error) {
    next_ = error;
    d_.tap(Finder::text("出错"));
    EXPECT_ANY_THROW(d_.advance(5ms));
    d_.advance(200ms);
  }
  bool dialogShown() { return d_.exists(Finder::key("feedback_dialog")); }

  ui::HeadlessDriver d_;
  diag::testing::CapturedHub hub_;
  core::UnhandledErrors::Registration sink_ = core::UnhandledErrors::addSink(CrashReporting::escapeSink(d_.io().get_executor()));
  std::exception_ptr next_;
  std::vector<std::string> toasts_;
};

TEST_F(FeedbackDialogTest, AnEscapedErrorAsksAndTheAnswerIsTiedToItsEvent) {
  escape(std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::connection_reset))));
  EXPECT_FALSE(dialogShown()) << "a socket error does not ask";

  escape(std::make_exception_ptr(std::logic_error("state broke")));
  ASSERT_TRUE(dialogShown());
  EXPECT_TRUE(d_.exists(Finder::text("遇到了一点问题")));
  const auto events = hub_.items("event");
  ASSERT_EQ(events.size(), 2u) << "both are reported";
  const std::string eventId = events[1]["event_id"];

  d_.type(Finder::key("feedback_text"), "  点了连接就出错  ");
  d_.tap(Finder::text("提交反馈"));
  EXPECT_FALSE(dialogShown());
  EXPECT_EQ(toasts_, std::vector<std::string>{"反馈已提交，感谢支持"});
  const auto feedback = hub_.items("feedback");
  ASSERT_EQ(feedback.size(), 1u);
  EXPECT_EQ(feedback[0]["contexts"]["feedback"], (Json{{"message", "点了连接就出错"}, {"associated_event_id", eventId}}));
  EXPECT_FALSE(diag::SentryUnhandledFeedback::dialogOpen());
}

TEST_F(FeedbackDialogTest, ClosingSendsNothingAndAFailedSendKeepsTheText) {
  struct Case {
    const char* what;
    std::function<void(ui::HeadlessDriver&)> close;
  };
  const Case cases[] = {
      {"暂不反馈", [](ui::HeadlessDriver& d) { d.tap(Finder::text("暂不反馈")); }},
      {"outside", [](ui::HeadlessDriver& d) { d.dismiss(); }},
      {"back", [](ui::HeadlessDriver& d) { d.back(); }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    escape(std::make_exception_ptr(std::runtime_error("broke " + std::to_string(n++))));
    ASSERT_TRUE(dialogShown());
    c.close(d_);
    d_.advance(300ms);  // a dismissed dialog fades out first
    EXPECT_FALSE(dialogShown());
    EXPECT_FALSE(diag::SentryUnhandledFeedback::dialogOpen()) << "the next error may ask again";
  }
  EXPECT_TRUE(hub_.items("feedback").empty());

  escape(std::make_exception_ptr(std::runtime_error("broke again")));
  ASSERT_TRUE(dialogShown());
  d_.type(Finder::key("feedback_text"), "我的描述");
  diag::Sentry::close();  // nowhere to send it
  d_.tap(Finder::text("提交反馈"));
  EXPECT_TRUE(dialogShown());
  EXPECT_EQ(toasts_.back(), "反馈提交失败，请稍后重试");
  EXPECT_EQ(d_.find(Finder::key("feedback_text")).prop<std::string>("text", ""), "我的描述");
}

}  // namespace
}  // namespace zvk::app
