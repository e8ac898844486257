// Calls waiting for an answer that arrives later on the same loop: each has
// an id, a waiter and at most one answer. Both sides of the runner boundary
// use it (the app for its invokes, the runner for its calls into the app).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "runner/channels.h"

namespace zvk::runner {

class PendingCalls {
 public:
  explicit PendingCalls(asio::any_io_executor executor) : executor_(std::move(executor)) {}

  std::uint64_t open();
  // Waits for the answer; nullopt when the wait was cancelled (a time-out)
  // or the calls were abandoned. The call is closed either way.
  Task<std::optional<CallResult>> wait(std::uint64_t id);
  // False when the call is unknown, closed or answered already.
  bool resolve(std::uint64_t id, CallResult result);
  // Wakes every waiter without an answer.
  void abandonAll();

 private:
  struct Pending {
    explicit Pending(const asio::any_io_executor& executor) : timer(executor) {
      timer.expires_at(asio::steady_timer::time_point::max());
    }
    std::optional<CallResult> result;
    asio::steady_timer timer;
  };
  asio::any_io_executor executor_;
  std::uint64_t next_ = 0;
  std::map<std::uint64_t, std::shared_ptr<Pending>> pending_;
};

}  // namespace zvk::runner
