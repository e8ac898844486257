#include "psox/exit/windows_client_log_queue.h"

#include <algorithm>

#include "core/async/clock.h"
#include "core/async/spawn.h"
#include "core/util/json_fields.h"
#include "core/util/tools.h"

namespace zvk::psox {

WindowsClientLogReceipt windowsClientLogReceiptFromResponse(const Json& response) {
  if (!response.is_object()) return WindowsClientLogReceipt::retry;
  const auto code = response.find("code");
  if (code == response.end()) return WindowsClientLogReceipt::retry;
  const std::string text = core::field::textOf(*code);
  std::size_t digits = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (digits == text.size() || !std::all_of(text.begin() + digits, text.end(), ::isdigit) ||
      text.find_first_not_of("0", digits) != std::string::npos)
    return WindowsClientLogReceipt::retry;
  if (const auto bad = response.find("_api_bad_response"); bad != response.end() && *bad != false)
    return WindowsClientLogReceipt::retry;
  const auto message = response.find("message");
  if (message == response.end() || !message->is_string()) return WindowsClientLogReceipt::retry;
  if (*message == "ok") return WindowsClientLogReceipt::stored;
  if (*message == "filtered by version") return WindowsClientLogReceipt::filtered;
  if (*message == "rate limited") return WindowsClientLogReceipt::rateLimited;
  return WindowsClientLogReceipt::retry;
}

WindowsClientLogQueue::WindowsClientLogQueue(asio::any_io_executor executor, Sender send, Owner owner)
    : executor_(std::move(executor)),
      send_(std::move(send)),
      owner_(std::move(owner)),
      clockStart_(core::Clock::current().monotonicMs()) {}

WindowsClientLogQueue::~WindowsClientLogQueue() {
  alive_.reset();
  timer_.cancel();
}

std::int64_t WindowsClientLogQueue::now() const { return core::Clock::current().monotonicMs() - clockStart_; }

void WindowsClientLogQueue::checkOwner() {
  auto key = owner_ ? owner_() : std::string();
  if (key == ownerKey_) return;
  ownerKey_ = std::move(key);
  critical_.clear();
  routine_.clear();
  timer_.cancel();
}

void WindowsClientLogQueue::arm(std::int64_t delayMs) {
  timer_.cancel();
  timer_ = core::CancelToken();
  core::spawnDetached(executor_, [](WindowsClientLogQueue* self, core::CancelToken token, std::int64_t ms,
                                    std::weak_ptr<bool> alive) -> Task<void> {
    if (!co_await core::Clock::current().sleep(std::chrono::milliseconds(ms), token) || alive.expired()) co_return;
    co_await self->drain();
  }(this, timer_, delayMs, alive_));
}

void WindowsClientLogQueue::spawnDrain() {
  core::spawnDetached(executor_, [](WindowsClientLogQueue* self, std::weak_ptr<bool> alive) -> Task<void> {
    if (alive.expired()) co_return;
    co_await self->drain();
  }(this, alive_));
}

void WindowsClientLogQueue::add(Json payload, bool critical) {
  checkOwner();
  const auto at = now();
  if (!critical && routine_.empty() && routineAt_ <= at) routineAt_ = at + kFirstRoutineDelayMs;
  auto& queue = critical ? critical_ : routine_;
  if (queue.size() >= kLimit) queue.pop_front();
  queue.push_back({std::move(payload), at});
  spawnDrain();
}

Task<void> WindowsClientLogQueue::drain() {
  std::weak_ptr<bool> alive = alive_;
  for (;;) {
    checkOwner();
    if (sending_) co_return;
    timer_.cancel();
    const auto at = now();
    auto expired = [at](const Entry& e) { return at - e.queuedAt > kExpiryMs - 1; };
    std::erase_if(critical_, expired);
    std::erase_if(routine_, expired);
    const bool fromCritical = !critical_.empty();
    auto& queue = fromCritical ? critical_ : routine_;
    if (queue.empty()) co_return;
    std::int64_t due = retryAt_;
    if (!fromCritical) {
      due = std::max(due, routineAt_);
      if (storedCount_ >= 30 && lastStored_) due = std::max(due, *lastStored_ + kStoredPauseMs);
    }
    if (due > at) {
      arm(due - at);
      co_return;
    }
    Entry entry = std::move(queue.front());
    queue.pop_front();
    const auto sentFor = ownerKey_;
    sending_ = true;
    routineAt_ = at + kPaceMs;
    std::optional<WindowsClientLogReceipt> receipt;
    std::exception_ptr error;
    try {
      receipt = co_await send_(entry.payload);
    } catch (...) {
      error = std::current_exception();
    }
    if (alive.expired()) co_return;
    if (receipt == WindowsClientLogReceipt::stored) {
      const auto storedAt = now();
      storedCount_ = lastStored_ && storedAt - *lastStored_ < kStoredPauseMs ? storedCount_ + 1 : 1;
      lastStored_ = storedAt;
    } else if (receipt == WindowsClientLogReceipt::rateLimited || receipt == WindowsClientLogReceipt::retry) {
      retryAt_ = at + kPaceMs;
      const bool sameOwner = (owner_ ? owner_() : std::string()) == sentFor && ownerKey_ == sentFor;
      if ((receipt == WindowsClientLogReceipt::rateLimited || fromCritical) && sameOwner) {
        (fromCritical ? critical_ : routine_).push_front(std::move(entry));
      }
    }
    sending_ = false;
    if (error) {
      spawnDrain();
      std::rethrow_exception(error);
    }
  }
}

}  // namespace zvk::psox
