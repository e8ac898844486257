/*
 * Drives the batcher on a virtual clock, so its delay passes without real waiting.
 */
#include "log_batcher.h"

#include <gtest/gtest.h>

#include "core/async/clock.h"

namespace zvk::standin {
namespace {

TEST(LogBatcherTest, LinesGoOutInBatchesAndClearDropsWhatWaits) {
  asio::io_context io;
  core::VirtualClock clock;
  core::ScopedClock scoped(clock);
  std::vector<std::string> events;
  LogBatcher batcher(io.get_executor(), [&](const std::string& e) { events.push_back(e); });
  for (int i = 0; i < 150; ++i) batcher.add("line " + std::to_string(i));
  EXPECT_EQ(events.size(), 2u);  // two full batches at once
  clock.advance(io, LogBatcher::kDelay);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].substr(0, 13), "line 0\nline 1");
  // 22 lines are joined by 21 line feeds.
  EXPECT_EQ(std::count(events[2].begin(), events[2].end(), '\n'), 150 - 2 * 64 - 1);
  batcher.add("late");
  batcher.clear();
  // Nothing may follow the clear, not even "late".
  clock.advance(io, LogBatcher::kDelay);
  EXPECT_EQ(events.back(), LogBatcher::kClear);
  EXPECT_EQ(events.size(), 4u);
}

}  // namespace
}  // namespace zvk::standin
