#include <gtest/gtest.h>

#include <deque>

#include "core/async/clock.h"
#include "psox/exit/windows_client_log_queue.h"

namespace zvk::psox {
namespace {

using R = WindowsClientLogReceipt;
using std::chrono::milliseconds;

TEST(WindowsClientLogReceipt, FromResponse) {
  EXPECT_EQ(windowsClientLogReceiptFromResponse(Json::parse(R"({"code": 0, "message": "rate limited"})")), R::rateLimited);
  EXPECT_EQ(windowsClientLogReceiptFromResponse(Json::parse(R"({"code": "0", "message": "ok"})")), R::stored);
  EXPECT_EQ(windowsClientLogReceiptFromResponse(Json::parse(R"({"message": "ok"})")), R::retry);
  EXPECT_EQ(windowsClientLogReceiptFromResponse(Json::parse(R"({"code": 0, "message": "filtered by version"})")), R::filtered);
  EXPECT_EQ(windowsClientLogReceiptFromResponse(Json::parse(R"({"code": 3, "message": "ok"})")), R::retry);
  EXPECT_EQ(windowsClientLogReceiptFromResponse(Json::parse(R"({"code": 0.5, "message": "ok"})")), R::retry);
  EXPECT_EQ(windowsClientLogReceiptFromResponse(Json::parse(R"({"code": 0, "message": "busy"})")), R::retry);
  EXPECT_EQ(windowsClientLogReceiptFromResponse(Json::parse(R"({"_api_bad_response": true})")), R::retry);
  EXPECT_EQ(windowsClientLogReceiptFromResponse(Json::parse(R"({"code": 0, "message": "ok", "_api_bad_response": false})")), R::stored);
}

// Reports queued just before the queue goes away are not sent by the drain
// that add() left waiting on the loop.
TEST(WindowsClientLogQueueLifetime, QueueDestroyedBeforeItsDrainRuns) {
  asio::io_context io;
  int sends = 0;
  auto queue = std::make_unique<WindowsClientLogQueue>(
      io.get_executor(),
      [&](Json) -> Task<R> {
        ++sends;
        co_return R::stored;
      },
      [] { return std::string("1001:7"); });
  queue->add({{"n", 1}}, true);
  queue.reset();
  io.run();
  EXPECT_EQ(sends, 0);
}

class QueueTest : public ::testing::Test {
 protected:
  QueueTest()
      : scoped_(clock_),
        queue_(io_.get_executor(),
               [this](Json payload) -> Task<R> {
                 sent_.push_back({payload["n"].get<int>(), clock_.monotonicMs() - start_});
                 const auto answer = answers_.empty() ? R::stored : answers_.front();
                 if (!answers_.empty()) answers_.pop_front();
                 co_return answer;
               },
               [this] { return owner_; }) {}

  void add(int n, bool critical) {
    queue_.add({{"n", n}}, critical);
    clock_.advance(io_, milliseconds(0));
  }
  void advance(std::int64_t ms) { clock_.advance(io_, milliseconds(ms)); }

  struct Sent {
    int n;
    std::int64_t at;
    bool operator==(const Sent&) const = default;
  };
  asio::io_context io_;
  core::VirtualClock clock_;
  core::ScopedClock scoped_;
  std::int64_t start_ = clock_.monotonicMs();
  std::string owner_ = "1001:7";
  std::deque<R> answers_;
  std::vector<Sent> sent_;
  WindowsClientLogQueue queue_;
};

TEST_F(QueueTest, RoutineReportsWaitTwoSecondsThenOnePerSixtyOneSeconds) {
  add(1, false);
  add(2, false);
  advance(1999);
  EXPECT_TRUE(sent_.empty());
  advance(1);
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0], (Sent{1, 2000}));
  add(3, true);  // critical goes first, no pacing of its own
  EXPECT_EQ(sent_.back(), (Sent{3, 2000}));
  advance(61000);
  EXPECT_EQ(sent_.back(), (Sent{2, 63000}));
}

TEST_F(QueueTest, RetriesCriticalReportsAfterSixtyOneSecondsAndDropsRoutineOnes) {
  answers_ = {R::retry, R::retry};
  add(1, true);
  EXPECT_EQ(sent_.size(), 1u);
  add(2, false);  // waits behind the critical report
  advance(61000);
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[1], (Sent{1, 61000}));
  advance(61000);
  ASSERT_EQ(sent_.size(), 3u);
  EXPECT_EQ(sent_[2], (Sent{1, 122000}));
  advance(61000 * 3);
  EXPECT_EQ(sent_.size(), 4u);
  EXPECT_EQ(sent_[3].n, 2);

  answers_ = {R::rateLimited, R::filtered};
  add(5, false);
  advance(61000 * 2);
  ASSERT_EQ(sent_.size(), 6u);
  EXPECT_EQ(sent_[4].n, 5);
  EXPECT_EQ(sent_[5].n, 5);  // a rate-limited routine report is kept; filtered is not retried
  advance(61000 * 3);
  EXPECT_EQ(sent_.size(), 6u);

  answers_ = {R::retry};  // a routine report answered retry is dropped
  add(6, false);
  advance(61000 * 3);
  ASSERT_EQ(sent_.size(), 7u);
  EXPECT_EQ(sent_[6].n, 6);
  EXPECT_EQ(queue_.routineSize(), 0u);
}

TEST_F(QueueTest, ThirtyStoredInARowPauseRoutineReportsForAnHour) {
  for (int i = 0; i < 32; ++i) queue_.add({{"n", i}}, false);
  advance(2000 + 61000 * 29);
  ASSERT_EQ(sent_.size(), 30u);
  const auto last = sent_.back().at;
  advance(61000);
  EXPECT_EQ(sent_.size(), 30u);
  advance(last + 3601000 - (clock_.monotonicMs() - start_) - 1);
  EXPECT_EQ(sent_.size(), 30u);
  advance(1);
  EXPECT_EQ(sent_.size(), 31u);
  EXPECT_EQ(sent_.back().at, last + 3601000);
}

TEST_F(QueueTest, EntriesExpireAfterTwoHoursAndAnotherUserEmptiesTheQueues) {
  for (int i = 0; i < 200; ++i) answers_.push_back(R::retry);
  add(1, true);
  advance(7300000);
  EXPECT_EQ(sent_.size(), 119u);  // sends at 0, 61 s, ... while younger than 7200000 ms
  EXPECT_EQ(queue_.criticalSize(), 0u);

  answers_.clear();
  sent_.clear();
  answers_ = {R::retry};
  add(2, true);
  add(3, false);
  EXPECT_EQ(queue_.criticalSize() + queue_.routineSize(), 2u);
  owner_ = "1001:8";
  queue_.add({{"n", 4}}, false);  // the owner check runs first
  EXPECT_EQ(queue_.criticalSize(), 0u);
  EXPECT_EQ(queue_.routineSize(), 1u);
  advance(61000);
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[1].n, 4);

  for (int i = 0; i < 300; ++i) queue_.add({{"n", 1000 + i}}, false);
  EXPECT_EQ(queue_.routineSize(), 256u);
}

}  // namespace
}  // namespace zvk::psox
