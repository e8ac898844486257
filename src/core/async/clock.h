// Every timer of the client goes through one Clock, so that tests can drive
// virtual time instead of sleeping.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "core/async/async.h"
#include "core/async/cancel_token.h"

namespace zvk::core {

class Clock {
 public:
  using Ms = std::chrono::milliseconds;
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;

  // Monotonic time, for intervals, holds and back-offs.
  virtual TimePoint now() const = 0;
  // Wall-clock milliseconds since the Unix epoch, for persisted times and reports.
  virtual std::int64_t wallMs() const = 0;
  // Waits on the calling coroutine's executor. Gives true when the time ran out,
  // false when the wait was cancelled (through the token or Asio cancellation).
  virtual Task<bool> sleep(Ms duration, CancelToken token = {}) = 0;

  std::int64_t monotonicMs() const {
    return std::chrono::duration_cast<Ms>(now().time_since_epoch()).count();
  }

  // The process-wide clock: the system clock unless a test installed another.
  static Clock& current();
  // Installs a clock for the current process; nullptr restores the system clock.
  static void install(Clock* clock);
};

class SystemClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  std::int64_t wallMs() const override;
  Task<bool> sleep(Ms duration, CancelToken token = {}) override;
};

// Time stands still until a test advances it. Sleepers wake in deadline order;
// the loop is polled between wake-ups so that reactions can arm new timers.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(std::int64_t wallStartMs = 1'767'225'600'000);  // 2026-01-01T00:00:00Z
  ~VirtualClock() override;

  TimePoint now() const override { return now_; }
  std::int64_t wallMs() const override;
  Task<bool> sleep(Ms duration, CancelToken token = {}) override;

  // Moves time forward by duration, waking every sleeper whose deadline passes.
  void advance(asio::io_context& io, Ms duration);
  // Moves the wall clock alone (a user changing the system time).
  void shiftWall(Ms delta) { wallOffset_ += delta; }
  // Number of sleepers still waiting.
  std::size_t sleepers() const { return waiters_.size(); }
  // Deadline of the earliest sleeper, if any.
  std::optional<TimePoint> nextDeadline() const;

  // Runs the coroutine to its end, jumping virtual time to the next deadline
  // whenever the loop is idle. Real I/O is waited for up to realLimit.
  template <class T>
  T run(asio::io_context& io, Task<T> task, std::chrono::milliseconds realLimit = std::chrono::seconds(60));

 private:
  struct Waiter {
    std::shared_ptr<asio::steady_timer> timer;
    std::shared_ptr<bool> fired;
  };
  void step(asio::io_context& io, TimePoint target);
  // Runs the loop until idle; true when runAll made progress.
  static void pollAll(asio::io_context& io);
  bool runIdle(asio::io_context& io, bool& done, std::chrono::steady_clock::time_point realDeadline);

  TimePoint now_;
  std::int64_t wallStartMs_;
  Ms wallOffset_{0};
  std::multimap<TimePoint, Waiter> waiters_;
};

// Installs a clock for the lifetime of the guard.
class ScopedClock {
 public:
  explicit ScopedClock(Clock& clock) { Clock::install(&clock); }
  ~ScopedClock() { Clock::install(nullptr); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
};

template <class T>
T VirtualClock::run(asio::io_context& io, Task<T> task, std::chrono::milliseconds realLimit) {
  std::optional<T> result;
  std::exception_ptr error;
  bool done = false;
  asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T value) {
    error = e;
    if (!e) result.emplace(std::move(value));
    done = true;
  });
  const auto realDeadline = std::chrono::steady_clock::now() + realLimit;
  while (!done && runIdle(io, done, realDeadline)) {
  }
  if (!done) throw std::runtime_error("VirtualClock::run: the task did not finish");
  if (error) std::rethrow_exception(error);
  return std::move(*result);
}

template <>
inline void VirtualClock::run<void>(asio::io_context& io, Task<void> task, std::chrono::milliseconds realLimit) {
  std::exception_ptr error;
  bool done = false;
  asio::co_spawn(io, std::move(task), [&](std::exception_ptr e) {
    error = e;
    done = true;
  });
  const auto realDeadline = std::chrono::steady_clock::now() + realLimit;
  while (!done && runIdle(io, done, realDeadline)) {
  }
  if (!done) throw std::runtime_error("VirtualClock::run: the task did not finish");
  if (error) std::rethrow_exception(error);
}

}  // namespace zvk::core
