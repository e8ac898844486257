/*
 * Drives the shared telemetry instance through queueing, wiring and sending, with a sender that
 * stores what it gets in the fixture. One test covers order and duplicates, the other a sender
 * that throws.
 */
#include "diag/storage_health_telemetry.h"

#include <gtest/gtest.h>

namespace zvk::diag {
namespace {

using core::StorageBackup;
using core::StorageError;
using core::StorageHealth;
using core::StoragePhase;
using core::StorageResult;

// The instance lives as long as the process, so it is reset before each test. The reset afterwards
// also drops the sender, whose lambda points to a fixture about to be destroyed.
struct TelemetryFixture : ::testing::Test {
  StorageHealthTelemetry& telemetry = StorageHealthTelemetry::instance();
  std::vector<std::pair<std::string, Json>> sent;
  void SetUp() override { telemetry.reset(); }
  void TearDown() override { telemetry.reset(); }
  void wire() {
    telemetry.setSender([this](const std::string& entry, const Json& attributes) { sent.emplace_back(entry, attributes); });
  }
};

TEST_F(TelemetryFixture, QueuesInOrderUntilReadyAndWiredThenSendsEachSignatureOnce) {
  const StorageHealth lock{StoragePhase::open, StorageError::lock, StorageResult::memoryFallback};
  const StorageHealth full{StoragePhase::write, StorageError::noSpace, StorageResult::failed, true};
  telemetry.record(lock);
  telemetry.record(full);
  telemetry.record(lock);
  // Three calls carry two distinct signatures, so the repeated lock is not queued.
  EXPECT_EQ(telemetry.queued(), 2u);
  wire();
  EXPECT_TRUE(sent.empty());  // no version yet
  telemetry.ready("1.4.2");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].first, "client/storage_health");
  EXPECT_EQ(sent[0].second, Json({{"storage_phase", "open"},
                                  {"storage_error", "lock"},
                                  {"storage_result", "memory_fallback"},
                                  {"storage_dropped_write", false},
                                  {"platform", "windows"},
                                  {"app_version", "1.4.2"}}));
  EXPECT_EQ(sent[1].second["storage_dropped_write"], true);
  // full was sent from the queue and not by a direct call, yet it still counts as seen.
  telemetry.record(full);  // seen before
  // With version and sender in place this goes out at once, making three entries.
  telemetry.record({StoragePhase::open, StorageError::other, StorageResult::rebuilt, false, StorageBackup::ok});
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2].second["storage_backup"], "ok");
}

TEST_F(TelemetryFixture, FailingSenderIsSwallowed) {
  telemetry.ready("1.0");
  telemetry.setSender([](const std::string&, const Json&) { throw std::runtime_error("offline"); });
  // record is noexcept, so an exception that got past its handlers would end the process and not
  // just fail this check.
  EXPECT_NO_THROW(telemetry.record({StoragePhase::write, StorageError::closed, StorageResult::reopened}));
}

}  // namespace
}  // namespace zvk::diag
