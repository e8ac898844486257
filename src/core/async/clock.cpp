/*
 * Provides real and virtual sleeping behind one process-wide clock pointer. A real sleep waits on
 * an Asio timer with the requested duration; a virtual one parks on a timer set to the far future
 * and listed by deadline. Moving virtual time takes due entries from that list, sets their fired
 * flag and cancels their timers, which resumes the sleepers on the next poll. Both kinds wait
 * through the same helper, which also ties the timer to the cancel token.
 */
#include "core/async/clock.h"

#include <limits>

namespace zvk::core {

namespace {
SystemClock& systemClock() {
  static SystemClock clock;
  return clock;
}
Clock* installed = nullptr;  // the process-wide clock override (tests only)

// Waits on the timer; true when it expired by itself.
Task<bool> waitTimer(asio::steady_timer& timer, const CancelToken& token) {
  auto registration = token.onCancel([&timer] { timer.cancel(); });
  // With a token cancelled beforehand, the callback has already run and found no wait to cancel;
  // without this check the wait below would last its full time.
  if (token.cancelled()) co_return false;
  auto [ec] = co_await timer.async_wait(useTask);
  co_return !ec;
}
}  // namespace

Clock& Clock::current() { return installed ? *installed : systemClock(); }

// Only the pointer is kept, so the caller owns the clock and must keep it alive while it is
// installed.
void Clock::install(Clock* clock) { installed = clock; }

std::int64_t SystemClock::wallMs() const {
  return std::chrono::duration_cast<Ms>(std::chrono::system_clock::now().time_since_epoch()).count();
}

Task<bool> SystemClock::sleep(Ms duration, CancelToken token) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_return co_await waitTimer(timer, token);
}

VirtualClock::VirtualClock(std::int64_t wallStartMs)
    : now_(TimePoint{} + std::chrono::hours(24)), wallStartMs_(wallStartMs) {}

VirtualClock::~VirtualClock() {
  for (auto& [deadline, waiter] : waiters_) waiter.timer->cancel();
}

std::int64_t VirtualClock::wallMs() const {
  // The 24-hour starting point is subtracted again: after advancing 1500 ms and shifting the wall
  // by -500 ms, the result is the start value plus 1000.
  const auto elapsed = std::chrono::duration_cast<Ms>(now_ - (TimePoint{} + std::chrono::hours(24)));
  return wallStartMs_ + elapsed.count() + wallOffset_.count();
}

Task<bool> VirtualClock::sleep(Ms duration, CancelToken token) {
  auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor,
                                                    asio::steady_timer::time_point::max());
  auto fired = std::make_shared<bool>(false);
  if (duration.count() <= 0) {
    co_return !token.cancelled();
  }
  waiters_.emplace(now_ + duration, Waiter{timer, fired});
  // The helper's result is ignored because a virtual wake-up is itself a timer cancellation; the
  // fired flag alone tells it from a real cancel.
  co_await waitTimer(*timer, token);
  if (!*fired) {
    // Cancelled: drop our entry (advance() removed it when it fired).
    for (auto i = waiters_.begin(); i != waiters_.end(); ++i) {
      // Matched by flag pointer, since several sleepers can share one deadline.
      if (i->second.fired == fired) {
        waiters_.erase(i);
        break;
      }
    }
  }
  co_return *fired;
}

std::optional<Clock::TimePoint> VirtualClock::nextDeadline() const {
  if (waiters_.empty()) return std::nullopt;
  return waiters_.begin()->first;
}

void VirtualClock::pollAll(asio::io_context& io) {
  // An io_context that ran out of work stays stopped, and poll() would return without running
  // anything until it is restarted.
  io.restart();
  io.poll();
}

void VirtualClock::step(asio::io_context& io, TimePoint target) {
  pollAll(io);
  // The first entry is read afresh on each pass because a woken coroutine may sleep again within
  // the target. With a target 100 ms ahead, a sleeper that re-arms every 30 ms wakes at 30, 60 and
  // 90; its entry for 120 stays.
  while (!waiters_.empty() && waiters_.begin()->first <= target) {
    auto node = waiters_.extract(waiters_.begin());
    // Taking the maximum keeps time from moving backwards.
    now_ = std::max(now_, node.key());
    *node.mapped().fired = true;
    node.mapped().timer->cancel();
    pollAll(io);
  }
  now_ = std::max(now_, target);
  pollAll(io);
}

void VirtualClock::advance(asio::io_context& io, Ms duration) { step(io, now_ + duration); }

bool VirtualClock::runIdle(asio::io_context& io, bool& done, std::chrono::steady_clock::time_point realDeadline) {
  pollAll(io);
  if (done) return false;
  if (auto next = nextDeadline()) {
    step(io, *next);
    return true;
  }
  // Nothing virtual to wake: wait a little for real I/O.
  if (std::chrono::steady_clock::now() >= realDeadline) return false;
  io.restart();
  // Waits at most 20 ms, then returns so that the caller can recheck its done flag and the real
  // deadline.
  io.run_one_for(std::chrono::milliseconds(20));
  return true;
}

}  // namespace zvk::core
