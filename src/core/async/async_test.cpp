/*
 * Exercises sleeping, timeouts, cancel tokens, shared queries and detached tasks on virtual time.
 * Coroutines are spawned on an io_context, and the virtual clock's advance() or run() drives loop
 * and time together, so an hour's sleep costs no real wait. Several tests also compare virtual
 * times or count sleepers, to show when a result came and that no wait was left over.
 */
#include <gtest/gtest.h>

#include "core/async/clock.h"
#include "core/async/shared_pending.h"
#include "core/async/spawn.h"
#include "core/log/log_capture.h"
#include "core/log/unhandled_errors.h"
#include "core/async/with_timeout.h"

#include <string>
#include <variant>

namespace zvk::core {
namespace {

using namespace std::chrono_literals;

class AsyncTest : public ::testing::Test {
 protected:
  asio::io_context io;
  VirtualClock clock;
  // Refers to clock and so must be declared after it: it then goes first.
  ScopedClock scoped{clock};
};

TEST_F(AsyncTest, SleepersWakeInDeadlineOrderOnVirtualTime) {
  std::vector<int> order;
  // The captures live in the lambda object, not in the coroutine, so it must outlast the sleepers
  // it starts.
  auto sleeper = [&](int id, int ms) -> Task<void> {
    if (co_await Clock::current().sleep(std::chrono::milliseconds(ms))) order.push_back(id);
  };
  asio::co_spawn(io, sleeper(1, 300), asio::detached);
  asio::co_spawn(io, sleeper(2, 100), asio::detached);
  asio::co_spawn(io, sleeper(3, 200), asio::detached);
  const auto start = clock.now();
  // At 150 ms only the 100 ms sleeper is due; the further 1000 ms wake the 200 ms one and then the
  // 300 ms one, whatever order they were spawned in.
  clock.advance(io, 150ms);
  EXPECT_EQ(order, (std::vector<int>{2}));
  clock.advance(io, 1000ms);
  EXPECT_EQ(order, (std::vector<int>{2, 3, 1}));
  EXPECT_EQ(clock.now() - start, 1150ms);
  EXPECT_EQ(clock.sleepers(), 0u);
}

TEST_F(AsyncTest, TimeoutIsAResultAndCancelsTheOperation) {
  bool finished = false;
  auto slow = [&]() -> Task<int> {
    finished = co_await Clock::current().sleep(10s);
    co_return 7;
  };
  // The limit passes at 500 ms, long before the 10 s sleep ends; with no sleeper left, the
  // operation was ended and not just abandoned.
  auto timed = clock.run(io, withTimeout(slow(), 500ms));
  EXPECT_FALSE(timed.has_value());
  EXPECT_FALSE(finished);
  EXPECT_EQ(clock.sleepers(), 0u);

  auto fast = []() -> Task<int> {
    co_await Clock::current().sleep(100ms);
    co_return 7;
  };
  auto ok = clock.run(io, withTimeout(fast(), 500ms));
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, 7);
}

TEST_F(AsyncTest, TimeoutPassesErrorsAtOnceAndKeepsVariantResults) {
  auto failing = []() -> Task<int> {
    co_await Clock::current().sleep(10ms);
    throw std::runtime_error("boom");
  };
  const auto start = clock.now();
  EXPECT_THROW(clock.run(io, withTimeout(failing(), 5s)), std::runtime_error);
  // Exactly 10 ms: the error did not wait for the 5 s limit.
  EXPECT_EQ(clock.now() - start, 10ms);

  // The operation's own result is a variant, which must not be mixed up with the outcome of the
  // timeout.
  auto second = []() -> Task<std::variant<int, std::string>> { co_return std::string("two"); };
  auto alternative = clock.run(io, withTimeout(second(), 1s));
  ASSERT_TRUE(alternative.has_value());
  EXPECT_EQ(std::get<std::string>(*alternative), "two");
}

TEST_F(AsyncTest, CancelTokenWakesSleeperAndRunsCallbacksOnce) {
  CancelToken token;
  int calls = 0;
  auto registration = token.onCancel([&] { ++calls; });
  std::optional<bool> slept;
  // The lambda is passed uncalled, so co_spawn keeps it and its captures alive for the whole run.
  asio::co_spawn(io, [&]() -> Task<void> { slept = co_await Clock::current().sleep(1h, token); }, asio::detached);
  clock.advance(io, 1s);
  token.cancel();
  token.cancel();
  clock.advance(io, 1ms);
  ASSERT_TRUE(slept.has_value());
  EXPECT_FALSE(*slept);
  EXPECT_EQ(calls, 1);
  int late = 0;
  auto after = token.onCancel([&] { ++late; });
  EXPECT_EQ(late, 1);
}

TEST_F(AsyncTest, SharedPendingRunsOnceForConcurrentCallers) {
  SharedPending<int> pending;
  int starts = 0;
  auto query = [&]() -> Task<int> {
    ++starts;
    co_await Clock::current().sleep(1s);
    co_return 42;
  };
  std::vector<int> results;
  for (int i = 0; i < 3; ++i) {
    // The first caller starts the query, and the other two join it during its 1 s sleep.
    asio::co_spawn(io, [&]() -> Task<void> { results.push_back(co_await pending.run(query)); }, asio::detached);
  }
  clock.advance(io, 2s);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(results, (std::vector<int>{42, 42, 42}));
  EXPECT_FALSE(pending.pending());
  // The result is not kept: once the query has finished, the next run starts it again.
  EXPECT_EQ(clock.run(io, pending.run(query)), 42);
  EXPECT_EQ(starts, 2);
}

// A test's loop, say, ended while a shared query was still running.
TEST_F(AsyncTest, SharedPendingStartsAgainWhenTheLoopOfARunIsGone) {
  SharedPending<int> pending;
  {
    asio::io_context gone;
    auto never = []() -> Task<int> {
      // A timer at the greatest time point never fires, so the run is still open when its loop is
      // destroyed.
      asio::steady_timer wait(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
      co_await wait.async_wait(useTask);
      co_return 1;
    };
    asio::co_spawn(gone, pending.run(never), asio::detached);
    // Runs the coroutine up to its wait and returns, where run() would block.
    gone.poll();
    EXPECT_TRUE(pending.pending());
  }
  EXPECT_FALSE(pending.pending());
  EXPECT_EQ(clock.run(io, pending.run([]() -> Task<int> { co_return 2; })), 2);
}

TEST_F(AsyncTest, SharedPendingPassesErrorsToEveryCaller) {
  SharedPending<int> pending;
  auto failing = []() -> Task<int> {
    co_await Clock::current().sleep(10ms);
    throw std::runtime_error("boom");
  };
  int errors = 0;
  for (int i = 0; i < 2; ++i) {
    asio::co_spawn(io, [&]() -> Task<void> {
      try {
        co_await pending.run(failing);
      } catch (const std::runtime_error&) {
        ++errors;
      }
    }, asio::detached);
  }
  clock.advance(io, 1s);
  EXPECT_EQ(errors, 2);
}


TEST_F(AsyncTest, DetachedTasksReportWhatEscapesThemUnderTheirName) {
  LogCapture logs;
  std::vector<std::string> sunk;
  {
    // The sink lives for this block only; the last task below runs without it.
    auto sink = UnhandledErrors::addSink([&](std::string_view where, const std::exception_ptr& e) {
      sunk.push_back(std::string(where) + "|" + UnhandledErrors::describe(e));
    });
    std::exception_ptr seen;
    spawnDetached(io.get_executor(), []() -> Task<void> {
      co_await Clock::current().sleep(5ms);
      throw std::runtime_error("探测失败");
    }(), "probe.round", [&](const std::exception_ptr& e) { seen = e; });
    spawnDetached(io.get_executor(), []() -> Task<void> { co_return; }(), "quiet");
    clock.advance(io, 5ms);
    EXPECT_TRUE(seen);
  }
  EXPECT_EQ(sunk, std::vector<std::string>{"probe.round|探测失败"});
  EXPECT_TRUE(logs.contains("未处理的异常 [probe.round]: 探测失败", "/common/unhandled"));
  // A sink that is gone hears nothing more.
  spawnDetached(io.get_executor(), []() -> Task<void> { throw std::runtime_error("later"); co_return; }());
  // No time needs to pass: the step just runs what is ready. The error is still logged, under the
  // default name, but sunk keeps its single entry.
  clock.advance(io, 0ms);
  EXPECT_EQ(sunk.size(), 1u);
  EXPECT_TRUE(logs.contains("[后台任务]: later"));
}

}  // namespace
}  // namespace zvk::core
