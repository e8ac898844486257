// Runs the app on the virtual clock while real I/O (in-process cores, node
// servers) answers from other threads: virtual time moves to the next deadline
// only once the loop has had nothing to do, and no peer has been at work, for
// a quiet period of real time, so an answer on its way is not overtaken by a
// time-out however long a loaded machine makes the peer take.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

#include <boost/asio/executor_work_guard.hpp>

#include "core/async/async.h"
#include "core/async/clock.h"
#include "proxy/testing/peer_activity.h"

namespace zvk::proxy::testing {

class RealIoPump {
 public:
  // `quiet` covers what no thread shows: a packet still inside the kernel's loopback.
  RealIoPump(asio::io_context& io, core::VirtualClock& clock, std::chrono::milliseconds quiet = std::chrono::milliseconds(150))
      : io_(io), clock_(clock), quiet_(quiet) {}

  // Pumps until the condition holds; false when it did not within the real limit.
  bool until(const std::function<bool()>& condition, std::chrono::seconds realLimit = std::chrono::seconds(120)) {
    const auto deadline = std::chrono::steady_clock::now() + realLimit;
    while (!condition()) {
      const auto step = settleOnce(deadline);
      if (step == Step::outOfTime) return false;
      if (step == Step::quiet) {
        if (const auto next = clock_.nextDeadline()) {
          clock_.advance(io_, std::chrono::duration_cast<core::Clock::Ms>(*next - clock_.now()));
        } else {
          waitForPost();
        }
      }
    }
    return true;
  }

  template <class T>
  T run(Task<T> task) {
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    asio::co_spawn(io_, std::move(task), [&](std::exception_ptr e, T value) {
      error = e;
      if (!e) result.emplace(std::move(value));
      done = true;
    });
    if (!until([&] { return done; })) throw std::runtime_error("RealIoPump::run: the task did not finish");
    if (error) std::rethrow_exception(error);
    return std::move(*result);
  }

  void run(Task<void> task) {
    std::exception_ptr error;
    bool done = false;
    asio::co_spawn(io_, std::move(task), [&](std::exception_ptr e) {
      error = e;
      done = true;
    });
    if (!until([&] { return done; })) throw std::runtime_error("RealIoPump::run: the task did not finish");
    if (error) std::rethrow_exception(error);
  }

  // Moves virtual time on by `duration`, pumping real I/O at every deadline on the way.
  void advance(core::Clock::Ms duration, std::chrono::seconds realLimit = std::chrono::seconds(120)) {
    const auto deadline = std::chrono::steady_clock::now() + realLimit;
    const auto target = clock_.now() + duration;
    for (;;) {
      settle(deadline);
      const auto next = clock_.nextDeadline();
      if (!next || *next > target) break;
      clock_.advance(io_, std::chrono::duration_cast<core::Clock::Ms>(*next - clock_.now()));
    }
    if (target > clock_.now()) clock_.advance(io_, std::chrono::duration_cast<core::Clock::Ms>(target - clock_.now()));
    settle(deadline);
  }

 private:
  enum class Step { ran, quiet, outOfTime };

  // Runs one handler, or waits until the loop and the peers have been quiet for the quiet period.
  Step settleOnce(std::chrono::steady_clock::time_point deadline) {
    // A loop that always has a handler ready never goes quiet.
    if (std::chrono::steady_clock::now() >= deadline) return Step::outOfTime;
    io_.restart();
    if (io_.poll_one() > 0) return Step::ran;
    // Nothing left on the loop at all (poll stops it): no answer can be on its
    // way to it. Checked before run_one_for, which would spin until its bound.
    if (io_.stopped()) return Step::quiet;
    auto quietUntil = std::chrono::steady_clock::now() + quiet_;
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return Step::outOfTime;
      if (peersWorking()) quietUntil = now + quiet_;
      else if (now >= quietUntil) return Step::quiet;
      io_.restart();
      if (io_.run_one_for(kLook) > 0) return Step::ran;
      if (io_.stopped()) return Step::quiet;
    }
  }

  // Nothing to run and no deadline: only another thread can make the condition
  // hold. Held open, the loop blocks until a post from it (or a short look);
  // an empty one would spin in run_one_for.
  void waitForPost() {
    const auto held = asio::make_work_guard(io_);
    io_.restart();
    io_.run_one_for(kLook);
  }

  // Lets real I/O in flight land before time moves.
  void settle(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      const auto step = settleOnce(deadline);
      if (step == Step::quiet) return;
      if (step == Step::outOfTime) throw std::runtime_error("RealIoPump::advance: real I/O did not settle");
    }
  }

  // How often a quiet loop looks at the peers.
  static constexpr std::chrono::milliseconds kLook{5};

  asio::io_context& io_;
  core::VirtualClock& clock_;
  std::chrono::milliseconds quiet_;
};

}  // namespace zvk::proxy::testing
