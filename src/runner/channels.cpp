#include "runner/channels.h"

#include <exception>
#include <utility>

#include "core/async/with_timeout.h"

namespace zvk::runner {

CallResult CallResult::reply(Json value) {
  CallResult r;
  r.value_ = std::move(value);
  return r;
}

CallResult CallResult::failure(std::string code, std::string message, Json details) {
  CallResult r;
  r.status_ = Status::error;
  r.error_ = {std::move(code), std::move(message), std::move(details)};
  return r;
}

CallResult CallResult::missingMethod() {
  CallResult r;
  r.status_ = Status::missingMethod;
  return r;
}

CallResult CallResult::timedOut() {
  CallResult r;
  r.status_ = Status::timedOut;
  return r;
}

std::string CallResult::describe() const {
  switch (status_) {
    case Status::reply: return "reply";
    case Status::missingMethod: return "missing method";
    case Status::timedOut: return "timed out";
    case Status::error: break;
  }
  return "error " + error_.code + ": " + error_.message;
}

Json CallResult::mapOrEmpty() const {
  return ok() && value_.is_object() ? value_ : Json::object();
}

std::optional<bool> CallResult::boolValue() const {
  if (ok() && value_.is_boolean()) return value_.get<bool>();
  return std::nullopt;
}

Subscription::Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}

// A moved-from std::function has an unspecified state, so the source is emptied explicitly;
// otherwise both guards might cancel.
Subscription::Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    // The subscription held so far ends before the new one is taken over.
    reset();
    cancel_ = std::exchange(other.cancel_, nullptr);
  }
  return *this;
}

void Subscription::reset() {
  // The member is cleared before the call, so a second reset, or one made from inside cancel, does
  // nothing.
  if (auto cancel = std::exchange(cancel_, nullptr)) cancel();
}

Task<CallResult> Channels::invoke(std::string channel, std::string method, Json argument, Ms timeout) {
  try {
    // The time-out given to send() only informs it; withTimeout is what ends the wait, and an
    // empty result means that time ran out.
    auto result = co_await core::withTimeout(send(std::move(channel), std::move(method), std::move(argument), timeout), timeout);
    co_return result ? std::move(*result) : CallResult::timedOut();
  } catch (const std::exception& e) {
    co_return CallResult::failure("channel_failure", e.what());
  } catch (...) {
    co_return CallResult::failure("channel_failure", "unknown failure");
  }
}

namespace {

// No runner: every method is missing, no stream has events.
class NoRunner final : public Channels {
 public:
  Subscription subscribe(const std::string&, EventHandler) override { return {}; }
  Subscription handle(const std::string&, CallHandler) override { return {}; }

 protected:
  Task<CallResult> send(std::string, std::string, Json, Ms) override { co_return CallResult::missingMethod(); }
};

NoRunner& noRunner() {
  static NoRunner none;
  return none;
}

Channels* installed = nullptr;

}  // namespace

Channels& Channels::current() { return installed ? *installed : noRunner(); }

void Channels::install(Channels* channels) { installed = channels == &noRunner() ? nullptr : channels; }

}  // namespace zvk::runner
