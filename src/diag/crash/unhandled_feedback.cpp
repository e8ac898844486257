/*
 * Turns an escaped exception into a captured event and a later question to the user.
 * onEscapedException() describes the exception, captures it and hands it to
 * tryPromptFromUnhandled(), whose checks decide whether the prompt() coroutine starts. That
 * coroutine waits, makes sure there is an event id and passes it to schedulePrompt(), which offers
 * it to the prompter until it is shown or the tries run out. They share one process-wide State
 * without a lock, so calls belong on one thread. The dialog must report back through
 * dialogClosed(), or later prompts stay blocked.
 */
#include "diag/crash/unhandled_feedback.h"

#include <cxxabi.h>

#include <memory>
#include <optional>
#include <typeinfo>

#include "core/async/spawn.h"
#include "core/log/logger.h"
#include "core/util/text.h"
#include "diag/sentry/sentry_event.h"
#include "diag/sentry/sentry_hub.h"

namespace zvk::diag {

namespace {

struct State {
  std::function<bool()> ready;
  bool installed = false;
  bool dialogOpen = false;
  // Key and time of the last error that got past the checks; a suppressed repeat leaves both as
  // they are.
  std::optional<std::string> lastKey;
  std::optional<core::Clock::TimePoint> lastTime;
  std::string lastPrompted = sentry_event::kEmptyId;
  SentryUnhandledFeedback::Prompter prompter;
  std::function<bool()> remote;
};

State& state() {
  static State s;
  return s;
}

// Template arguments are cut off before the search for the last "::", so a scope inside them is
// not taken for the name. std::system_error gives system_error.
std::string unqualified(const char* mangled) {
  int status = 0;
  // The demangled buffer comes from malloc, so free is its deleter.
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  std::string name = status == 0 && demangled ? demangled.get() : mangled;
  if (const auto angle = name.find('<'); angle != std::string::npos) name.resize(angle);
  if (const auto colon = name.rfind("::"); colon != std::string::npos) name = name.substr(colon + 2);
  return name;
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

void SentryUnhandledFeedback::installHooks(std::function<bool()> readyCheck) {
  auto& s = state();
  s.ready = std::move(readyCheck);
  s.installed = true;
}

void SentryUnhandledFeedback::setPrompter(Prompter prompter) { state().prompter = std::move(prompter); }
void SentryUnhandledFeedback::setRemoteSwitch(std::function<bool()> enabled) { state().remote = std::move(enabled); }

// A null pointer throws nothing and gives an Error with empty fields. The stack stays empty in
// every case.
SentryUnhandledFeedback::Error SentryUnhandledFeedback::describe(std::exception_ptr error) {
  Error out;
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    out.type = unqualified(typeid(e).name());
    out.text = e.what();
  } catch (...) {
    out.type = "unknown";
    out.text = "unknown error";
  }
  return out;
}

bool SentryUnhandledFeedback::isLowValue(const Error& error) {
  for (const char* kind : {"HttpError", "system_error", "SocketException", "HandshakeException", "TimeoutError"}) {
    if (error.type == kind) return true;
  }
  // The parts below are compared with lower-cased text, so a new one must be written in lower
  // case.
  const std::string lower = core::text::toLower(error.text);
  for (const char* part : {"connection closed before full header", "connection reset by peer", "connection timed out",
                           "software caused connection abort", "network is unreachable", "failed host lookup",
                           "connection refused", "imagecodec", "image load", "codec failed to produce an image",
                           "invalid image data", "http exception", "unable to load asset", "thumbnail request error"}) {
    if (lower.find(part) != std::string::npos) return true;
  }
  if ((error.type == "out_of_range" || error.type == "RangeError") &&
      error.text.find("Not in inclusive range 0..8: 80") != std::string::npos) {
    return true;
  }
  // Both halves must match. describe() fills in no stack, so an error from onEscapedException()
  // never matches here.
  return lower.find("null check operator used on a null value") != std::string::npos &&
         error.stack.find("notice_dialog") != std::string::npos;
}

void SentryUnhandledFeedback::tryPromptFromUnhandled(const asio::any_io_executor& executor, const Error& error,
                                                     const std::string& source) noexcept {
  try {
    auto& s = state();
    if (!s.installed || !s.ready || !s.ready() || !Sentry::isEnabled()) return;
    // No switch set counts as on.
    if (s.remote && !s.remote()) return;
    if (isLowValue(error)) return;
    const std::string key = error.type + "|" + error.text + "|" + firstLine(error.stack);
    const auto now = core::Clock::current().now();
    // The window runs from the last accepted error: with repeats 10 s and 20 s after the first,
    // the one at 10 s is dropped and the one at 20 s passes.
    if (s.lastKey == key && s.lastTime && now - *s.lastTime < kRepeatWindow) return;
    s.lastKey = key;
    s.lastTime = now;
    // prompt() takes its arguments by value, so the coroutine keeps its own copies once these
    // references are gone.
    core::spawnDetached(executor, prompt(error, source));
  } catch (...) {
  }
}

Json SentryUnhandledFeedback::unhandledEvent(const Error& error, const std::string& source) {
  return sentry_event::exceptionEvent(error.type, error.text, false, source, {}, "error");
}

std::function<void(SentryScope&)> SentryUnhandledFeedback::triggerScope(const Error& error, const std::string& source) {
  return [error, source](SentryScope& scope) {
    scope.setTag("feedback_trigger_source", source);
    scope.extra["feedback_trigger_error"] = error.text;
  };
}

// The capture comes before the filters, so a low-value error is still reported even though nobody
// is asked about it.
void SentryUnhandledFeedback::onEscapedException(const asio::any_io_executor& executor, std::exception_ptr error,
                                                 const std::string& source) noexcept {
  try {
    auto described = describe(error);
    // Every escaped error becomes an unhandled event; the prompt asks about that one.
    if (auto* hub = Sentry::hub(); hub && hub->enabled()) {
      described.capturedEventId = hub->captureEvent(unhandledEvent(described, source), {}, triggerScope(described, source));
    }
    tryPromptFromUnhandled(executor, described, source);
  } catch (...) {
  }
}

Task<void> SentryUnhandledFeedback::prompt(Error error, std::string source) {
  co_await core::Clock::current().sleep(kCaptureDelay);
  std::string id = error.capturedEventId;
  if (id.empty()) {
    auto* hub = Sentry::hub();
    if (!hub) co_return;
    id = hub->captureEvent(unhandledEvent(error, source), {}, triggerScope(error, source));
  }
  if (id == sentry_event::kEmptyId || id == state().lastPrompted) co_return;
  co_await schedulePrompt(id);
}

Task<void> SentryUnhandledFeedback::schedulePrompt(std::string eventId) {
  // Tries 0 to 8 make nine offers with eight pauses of 800 ms between them, 6.4 s in all.
  for (int attempt = 0; attempt <= kMaxRetries; ++attempt) {
    auto& s = state();
    // Another prompt may have opened its dialog during the pause; this one is then dropped, not
    // queued.
    if (s.dialogOpen) co_return;
    bool shown = false;
    // A prompter that throws counts as having no place yet, so the offer is repeated.
    try {
      shown = s.prompter && s.prompter(eventId);
    } catch (...) {
      shown = false;
    }
    if (shown) {
      s.dialogOpen = true;
      s.lastPrompted = eventId;
      co_return;
    }
    if (attempt == kMaxRetries) co_return;
    co_await core::Clock::current().sleep(kRetryDelay);
  }
}

bool SentryUnhandledFeedback::dialogOpen() { return state().dialogOpen; }
void SentryUnhandledFeedback::dialogClosed() { state().dialogOpen = false; }
const std::string& SentryUnhandledFeedback::lastPromptedEventId() { return state().lastPrompted; }

// Leaves dialogOpen alone, whatever the result; closing is reported separately through
// dialogClosed().
bool SentryUnhandledFeedback::submit(const std::string& eventId, const std::string& text) {
  auto* hub = Sentry::hub();
  if (!hub) return false;
  // Clearing the scope keeps its tags and extras out of the user's feedback.
  const auto id = hub->captureFeedback(core::text::trim(text), eventId, [](SentryScope& scope) { scope.clear(); });
  if (id == sentry_event::kEmptyId) {
    core::Logger::get("/main").log("提交 Sentry 用户反馈失败: 未发送");
    return false;
  }
  return true;
}

void SentryUnhandledFeedback::resetForTests() { state() = State{}; }

}  // namespace zvk::diag
