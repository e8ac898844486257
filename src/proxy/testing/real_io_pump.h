// Runs the app on the virtual clock while real I/O (in-process cores, node
// servers) answers from other threads: virtual time moves to the next deadline
// only after the loop has had nothing to do for a grace period of real time,
// so an answer on its way is not overtaken by a time-out.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

#include "core/async/async.h"
#include "core/async/clock.h"

namespace zvk::proxy::testing {

class RealIoPump {
 public:
  RealIoPump(asio::io_context& io, core::VirtualClock& clock, std::chrono::milliseconds grace = std::chrono::milliseconds(150))
      : io_(io), clock_(clock), grace_(grace) {}

  // Pumps until the condition holds; false when it did not within the real limit.
  bool until(const std::function<bool()>& condition, std::chrono::seconds realLimit = std::chrono::seconds(120)) {
    const auto deadline = std::chrono::steady_clock::now() + realLimit;
    while (!condition()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      io_.restart();
      if (io_.poll() > 0) continue;
      io_.restart();
      if (io_.run_one_for(grace_) > 0) continue;
      if (const auto next = clock_.nextDeadline()) clock_.advance(io_, std::chrono::duration_cast<core::Clock::Ms>(*next - clock_.now()));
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
  void advance(core::Clock::Ms duration) {
    const auto target = clock_.now() + duration;
    for (;;) {
      settle();
      const auto next = clock_.nextDeadline();
      if (!next || *next > target) break;
      clock_.advance(io_, std::chrono::duration_cast<core::Clock::Ms>(*next - clock_.now()));
    }
    if (target > clock_.now()) clock_.advance(io_, std::chrono::duration_cast<core::Clock::Ms>(target - clock_.now()));
    settle();
  }

 private:
  // Lets real I/O in flight land before time moves.
  void settle() {
    for (;;) {
      io_.restart();
      if (io_.poll() > 0) continue;
      io_.restart();
      if (io_.run_one_for(grace_) == 0) return;
    }
  }

  asio::io_context& io_;
  core::VirtualClock& clock_;
  std::chrono::milliseconds grace_;
};

}  // namespace zvk::proxy::testing
