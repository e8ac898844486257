/*
 * Drives the escape hook on a virtual clock and checks what is captured and what the user is
 * asked. Errors enter through escape(), events and feedback are read back from the captured hub,
 * and a fake prompter collects the ids it was offered. A shown prompt marks the dialog open, so a
 * test must call closeDialog() before it can expect another one.
 */
#include "diag/crash/unhandled_feedback.h"

#include <gtest/gtest.h>

#include "diag/sentry/sentry_event.h"
#include "diag/testing/captured_hub.h"

namespace zvk::diag {
namespace {

class FeedbackPromptTest : public ::testing::Test {
 protected:
  // The feedback state is process-wide, so it is reset before the hooks go in.
  void SetUp() override {
    SentryUnhandledFeedback::resetForTests();
    Sentry::init(hub_.options());
    SentryUnhandledFeedback::installHooks([] { return true; });
    SentryUnhandledFeedback::setPrompter([this](const std::string& id) {
      // False plays the application without a place for the dialog, which makes schedulePrompt()
      // retry.
      if (!placeReady_) return false;
      prompts_.push_back(id);
      return true;
    });
  }
  void TearDown() override {
    // The prompter captures this fixture and must be gone before the fixture is.
    SentryUnhandledFeedback::resetForTests();
    Sentry::close();
  }
  void escape(std::exception_ptr error, const std::string& source = "page_effect") {
    SentryUnhandledFeedback::onEscapedException(io_.get_executor(), error, source);
    // 200 ms is past the 120 ms capture delay but short of the first 800 ms retry, so one offer is
    // made.
    clock_.advance(io_, std::chrono::milliseconds(200));
  }
  void closeDialog() { SentryUnhandledFeedback::dialogClosed(); }

  asio::io_context io_;
  // Declared before scoped_, which refers to it.
  core::VirtualClock clock_;
  core::ScopedClock scoped_{clock_};
  testing::CapturedHub hub_;
  bool placeReady_ = true;
  std::vector<std::string> prompts_;
};

TEST_F(FeedbackPromptTest, AnEscapedErrorIsCapturedAsUnhandledAndPromptsOnce) {
  const auto error = std::make_exception_ptr(std::logic_error("state broke"));
  escape(error);
  ASSERT_EQ(prompts_.size(), 1u);
  const auto events = hub_.items("event");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["event_id"], prompts_[0]);
  EXPECT_EQ(events[0]["exception"]["values"][0]["mechanism"]["handled"], false);
  EXPECT_EQ(events[0]["exception"]["values"][0]["type"], "logic_error");
  EXPECT_EQ(events[0]["tags"]["feedback_trigger_source"], "page_effect");
  closeDialog();

  clock_.advance(io_, std::chrono::seconds(10));
  // Dropped without restarting the window; otherwise the next one, about 10 s later, would be
  // dropped too.
  escape(error);  // the same error 10 s later
  EXPECT_EQ(prompts_.size(), 1u);
  clock_.advance(io_, std::chrono::seconds(10));
  escape(error);  // 20 s after the first: considered again, a new event
  EXPECT_EQ(prompts_.size(), 2u);
  EXPECT_NE(prompts_[0], prompts_[1]);

  // The feedback is tied to that event and carries none of the scope.
  Sentry::hub()->scope().setTag("user_id", "9");
  EXPECT_TRUE(SentryUnhandledFeedback::submit(prompts_[1], "  I pressed connect  "));
  const auto feedback = hub_.items("feedback");
  ASSERT_EQ(feedback.size(), 1u);
  EXPECT_EQ(feedback[0]["contexts"]["feedback"],
            (Json{{"message", "I pressed connect"}, {"associated_event_id", prompts_[1]}}));
  EXPECT_FALSE(feedback[0].contains("tags"));
}

TEST_F(FeedbackPromptTest, LowValueErrorsAndSwitchesNeverPrompt) {
  struct SocketError : std::runtime_error {
    using std::runtime_error::runtime_error;
  };
  // The first two match by message whatever the case, the third by type and text together, the
  // last by its type name alone.
  const std::pair<const char*, std::exception_ptr> quiet[] = {
      {"refused", std::make_exception_ptr(std::runtime_error("Connection refused (os error 111)"))},
      {"image", std::make_exception_ptr(std::runtime_error("Invalid image data"))},
      {"range", std::make_exception_ptr(std::out_of_range("Not in inclusive range 0..8: 80"))},
      {"system", std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::timed_out)))},
  };
  for (const auto& [name, error] : quiet) {
    escape(error);
    EXPECT_TRUE(prompts_.empty()) << name;
  }
  EXPECT_EQ(hub_.items("event").size(), 4u);  // still reported, as every escaped error is

  SentryUnhandledFeedback::setRemoteSwitch([] { return false; });
  escape(std::make_exception_ptr(std::logic_error("a")));
  // Back to no switch, which counts as on, so the ready check alone stops the next error. The
  // messages "a" and "b" differ, so the repeat window plays no part.
  SentryUnhandledFeedback::setRemoteSwitch(nullptr);
  SentryUnhandledFeedback::installHooks([] { return false; });
  escape(std::make_exception_ptr(std::logic_error("b")));
  EXPECT_TRUE(prompts_.empty());
}

TEST_F(FeedbackPromptTest, WaitsForAPlaceToShowAndGivesUpAfterEightRetries) {
  placeReady_ = false;
  escape(std::make_exception_ptr(std::logic_error("early")));
  // Offers fall due 120, 920, 1720 and 2520 ms after the escape and all fail; the one at 3320 ms
  // succeeds.
  clock_.advance(io_, std::chrono::milliseconds(800 * 3));
  placeReady_ = true;
  clock_.advance(io_, std::chrono::milliseconds(800));
  EXPECT_EQ(prompts_.size(), 1u);
  closeDialog();

  placeReady_ = false;
  escape(std::make_exception_ptr(std::logic_error("never shown")));
  // The ninth and last offer is due at 120 + 8 * 800 = 6520 ms, so the place that turns up later
  // is not used.
  clock_.advance(io_, std::chrono::milliseconds(800 * 9));
  placeReady_ = true;
  clock_.advance(io_, std::chrono::seconds(5));
  EXPECT_EQ(prompts_.size(), 1u);
  // An event the escape hook already captured is the one prompted for.
  SentryUnhandledFeedback::tryPromptFromUnhandled(io_.get_executor(), {"E", "x", "", "abc"}, "loop");
  clock_.advance(io_, std::chrono::milliseconds(200));
  EXPECT_EQ(prompts_.back(), "abc");
}

}  // namespace
}  // namespace zvk::diag
