// Client-log reports (windows_protocol and the other Windows kinds) wait in two
// bounded queues and go out one at a time, paced: critical ones as soon as no
// back-off runs, routine ones 2 s after the first arrives, then one per 61 s,
// paused for an hour after 30 stored in a row; two-hour expiry.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/async.h"
#include "core/async/cancel_token.h"
#include "core/util/json.h"

namespace zvk::psox {

enum class WindowsClientLogReceipt { stored, filtered, rateLimited, retry };

// The receipt for a decoded API response of POST "/user/client-log".
WindowsClientLogReceipt windowsClientLogReceiptFromResponse(const Json& response);

class WindowsClientLogQueue {
 public:
  using Sender = std::function<Task<WindowsClientLogReceipt>(Json payload)>;
  using Owner = std::function<std::string()>;

  static constexpr std::size_t kLimit = 256;
  static constexpr std::int64_t kFirstRoutineDelayMs = 2000;
  static constexpr std::int64_t kPaceMs = 61000;
  static constexpr std::int64_t kStoredPauseMs = 3601000;
  static constexpr std::int64_t kExpiryMs = 7200000;

  WindowsClientLogQueue(asio::any_io_executor executor, Sender send, Owner owner);
  ~WindowsClientLogQueue();
  WindowsClientLogQueue(const WindowsClientLogQueue&) = delete;
  WindowsClientLogQueue& operator=(const WindowsClientLogQueue&) = delete;

  // Queues the payload and starts draining.
  void add(Json payload, bool critical);
  // Sends the next due entry, or arms the wake-up timer for when one is due.
  Task<void> drain();

  std::size_t criticalSize() const { return critical_.size(); }
  std::size_t routineSize() const { return routine_.size(); }

 private:
  struct Entry {
    Json payload;
    std::int64_t queuedAt;
  };
  std::int64_t now() const;
  void checkOwner();
  void arm(std::int64_t delayMs);
  // Drains from the loop, unless the queue is gone by then.
  void spawnDrain();

  asio::any_io_executor executor_;
  Sender send_;
  Owner owner_;
  std::deque<Entry> critical_;
  std::deque<Entry> routine_;
  std::string ownerKey_;
  bool sending_ = false;
  std::int64_t retryAt_ = 0;
  std::int64_t routineAt_ = 0;
  std::int64_t storedCount_ = 0;
  std::optional<std::int64_t> lastStored_;
  std::int64_t clockStart_;
  core::CancelToken timer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zvk::psox
