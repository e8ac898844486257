// An error that escaped every handler: make sure a crash-report event exists
// for it (captured as unhandled unless the hook already did), then ask the
// user what they were doing and send the answer as feedback tied to that
// event. Network, image and known noisy errors never prompt; the same error
// prompts at most once in 15 s (monotonic); an event is prompted for once.
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "core/async/async.h"
#include "core/async/clock.h"
#include "core/util/json.h"

namespace zvk::diag {

class SentryScope;

class SentryUnhandledFeedback {
 public:
  static constexpr core::Clock::Ms kRepeatWindow{15'000};
  static constexpr core::Clock::Ms kCaptureDelay{120};
  static constexpr core::Clock::Ms kRetryDelay{800};
  static constexpr int kMaxRetries = 8;

  struct Error {
    std::string type;   // the error's type name
    std::string text;   // its message
    std::string stack;  // its stack trace as text; may be empty
    // The event the escape hook captured ("" when none was tried: then the
    // prompt captures it; the empty id when it was dropped: no prompt).
    std::string capturedEventId;
  };

  // Shows the feedback dialog for the event when a place to show it exists
  // (false: none yet, retried).
  using Prompter = std::function<bool(const std::string& eventId)>;

  // Remembers the ready check; the first call installs the escape hook.
  static void installHooks(std::function<bool()> readyCheck);
  static void setPrompter(Prompter prompter);
  // The remote switch "sentry_feedback_prompt" (true when missing).
  static void setRemoteSwitch(std::function<bool()> enabled);

  // The escape hook: never throws; the prompt runs later on the executor.
  static void tryPromptFromUnhandled(const asio::any_io_executor& executor, const Error& error,
                                     const std::string& source) noexcept;
  // The same for an exception that escaped a page effect or a detached task.
  static void onEscapedException(const asio::any_io_executor& executor, std::exception_ptr error,
                                 const std::string& source) noexcept;
  static bool isLowValue(const Error& error);
  static Error describe(std::exception_ptr error);

  // The dialog: open while shown; its "提交反馈" sends the text tied to the event.
  static bool dialogOpen();
  static void dialogClosed();
  static bool submit(const std::string& eventId, const std::string& text);
  static const std::string& lastPromptedEventId();

  static void resetForTests();

 private:
  static Task<void> prompt(Error error, std::string source);
  static Json unhandledEvent(const Error& error, const std::string& source);
  static std::function<void(SentryScope&)> triggerScope(const Error& error, const std::string& source);
  static Task<void> schedulePrompt(std::string eventId);
};

}  // namespace zvk::diag
