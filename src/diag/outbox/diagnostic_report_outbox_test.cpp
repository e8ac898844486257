/*
 * Runs the outbox on a virtual clock against a store, an owner and a sender held in plain
 * variables, so hours of back-off and expiry pass without real waiting. Harness supplies these
 * parts; a test changes them between calls, lets tasks run or time pass, and then checks the
 * sends, the id lists and the stored JSON. The last two tests go through the process-wide
 * WindowsDiagnosticReports instead and therefore reset it at their end.
 */
#include "diag/outbox/diagnostic_report_outbox.h"

#include <gtest/gtest.h>

#include "core/async/clock.h"
#include "core/async/spawn.h"
#include "diag/extra_sentry_features.h"

namespace zvk::diag {
namespace {

// The run id is the character repeated 32 times, so a digit or a letter from "a" to "f" gives a
// valid key and different characters give different reports.
Json detection(char id, const std::string& reason = "detection") {
  return {{"type", "self_diagnose"},
          {"reason", reason},
          {"tags", Json::object()},
          {"context", {{"schema", "diag_v1"}, {"platform", "windows"}, {"run_id", std::string(32, id)}}}};
}

// The outbox over a store text, an owner and a sender that a test controls.
struct Harness {
  // The operations capture this, so a Harness must stay where it was built.
  Harness() {
    DiagnosticReportOutbox::Operations ops;
    ops.load = [this]() -> Task<std::optional<std::string>> { co_return stored_; };
    ops.save = [this](std::string text) -> Task<void> {
      stored_ = std::move(text);
      co_return;
    };
    ops.owner = [this] { return owner_; };
    ops.send = [this](Json report) -> Task<bool> {
      // Noted before the delay, so the list holds the times at which sends began.
      sends_.push_back({clock_.monotonicMs(), report["context"]["run_id"]});
      if (sendDelay_.count() > 0) co_await core::Clock::current().sleep(sendDelay_);
      // Runs after the delay but before the reply, which lets a test change the owner while the
      // outbox is still waiting for the send.
      if (onSend_) onSend_();
      co_return accept_;
    };
    outbox_ = std::make_unique<DiagnosticReportOutbox>(io_.get_executor(), std::move(ops));
  }
  void run(Task<void> task) { clock_.run(io_, std::move(task)); }
  // Lets virtual time pass with the loop serving the wake timer.
  void wait(core::Clock::Ms duration) { clock_.advance(io_, duration); }
  Json stored() const { return stored_ ? Json::parse(*stored_) : Json(); }
  std::vector<std::int64_t> sendTimesMinutes() const {
    std::vector<std::int64_t> out;
    // Whole minutes since the harness was built; the division drops any remainder.
    for (const auto& [at, id] : sends_) out.push_back((at - startMs_) / 60'000);
    return out;
  }

  asio::io_context io_;
  core::VirtualClock clock_;
  core::ScopedClock scoped_{clock_};
  std::optional<std::string> stored_;
  std::optional<std::string> owner_ = DiagnosticReportOutbox::ownerId(42, "token");
  bool accept_ = true;
  core::Clock::Ms sendDelay_{0};
  std::function<void()> onSend_;
  std::vector<std::pair<std::int64_t, Json>> sends_;
  std::int64_t startMs_ = clock_.monotonicMs();
  // Declared last and so destroyed first, while the loop, the clock and the variables its
  // operations refer to still exist.
  std::unique_ptr<DiagnosticReportOutbox> outbox_;
};

class OutboxTest : public ::testing::Test, public Harness {};

TEST_F(OutboxTest, OfflineThenOnlineSendsAtOnce) {
  run(outbox_->networkChanged(false));
  run(outbox_->submit(detection('a'), *owner_));
  EXPECT_TRUE(sends_.empty());
  EXPECT_EQ(outbox_->pendingIds(), std::vector<std::string>{std::string(32, 'a')});
  // The report must be in the store although nothing has been sent yet.
  EXPECT_EQ(stored()["pending"].size(), 1u);
  run(outbox_->networkChanged(true));
  ASSERT_EQ(sends_.size(), 1u);
  EXPECT_EQ(outbox_->deliveredIds(), std::vector<std::string>{std::string(32, 'a')});
  EXPECT_EQ(stored()["delivered"].size(), 1u);
  // Delivered: a second submission of the same run does nothing.
  run(outbox_->submit(detection('a'), *owner_));
  EXPECT_EQ(sends_.size(), 1u);
}

TEST_F(OutboxTest, ARefusalRetriesWithGrowingBackOff) {
  accept_ = false;  // code 0 with the message "success" is not an acceptance
  run(outbox_->submit(detection('b'), *owner_));
  wait(std::chrono::minutes(50));
  // The gaps are 1, 2, 4, 8, 15 and 15 minutes: 0+1=1, 1+2=3, 3+4=7, 7+8=15, 15+15=30, 30+15=45.
  // The next try is due at 60, beyond the 50 minutes waited.
  EXPECT_EQ(sendTimesMinutes(), (std::vector<std::int64_t>{0, 1, 3, 7, 15, 30, 45}));
  EXPECT_EQ(outbox_->backoffStep(), 4);
  accept_ = true;
  // Time stands at minute 50, so 16 more minutes pass the try due at 60. Once it is accepted the
  // queue is empty and no wake may remain.
  wait(std::chrono::minutes(16));
  EXPECT_TRUE(outbox_->pendingIds().empty());
  EXPECT_FALSE(outbox_->wakePending());
}

TEST_F(OutboxTest, StoredQueuesOfAnotherOwnerOrTooLongAreDiscarded) {
  // The entry is dated 1,000 ms back because a creation time in the future would be pruned as
  // expired.
  const Json queue = {{"owner", *owner_},
                      {"delivered", Json::object()},
                      {"pending", Json::array({Json::array({clock_.wallMs() - 1000, detection('c')})})}};
  struct Case {
    const char* name;
    std::string text;
    std::size_t pending;
  };
  Json foreign = queue;
  foreign["owner"] = "someone else";
  std::string padded = queue.dump();
  // Spaces go in before the closing brace, so the text stays valid JSON and length alone decides.
  // It is plain ASCII, where bytes and characters are equal in number.
  padded.insert(padded.size() - 1, std::string(64'001 - padded.size(), ' '));
  std::string fits = queue.dump();
  fits.insert(fits.size() - 1, std::string(64'000 - fits.size(), ' '));
  const Case cases[] = {
      {"own queue", queue.dump(), 1},
      {"foreign owner", foreign.dump(), 0},
      {"64,001 characters", padded, 0},
      {"64,000 characters", fits, 1},
      {"not JSON", "{", 0},
      {"wrong types", R"({"owner":"x","pending":{"a":1},"delivered":[]})", 0},
  };
  for (const auto& c : cases) {
    Harness fresh;
    fresh.stored_ = c.text;
    // Going offline loads the queue without sending it, so the accepted entries can still be
    // counted as pending.
    fresh.run(fresh.outbox_->networkChanged(false));
    EXPECT_EQ(fresh.outbox_->pendingIds().size(), c.pending) << c.name;
    EXPECT_EQ(fresh.stored()["owner"], *owner_) << c.name;  // rewritten for the current owner
  }
}

TEST_F(OutboxTest, SignOutDuringASendRecordsNothing) {
  sendDelay_ = std::chrono::seconds(2);
  // The sender still answers with an acceptance two seconds later, but the owner has gone by then.
  // The drain must discard the reply and return without arming the timer.
  onSend_ = [this] { owner_.reset(); };
  run(outbox_->submit(detection('d'), *owner_));
  EXPECT_EQ(sends_.size(), 1u);
  EXPECT_TRUE(outbox_->deliveredIds().empty());
  EXPECT_FALSE(outbox_->wakePending());
  onSend_ = nullptr;
  // Having no owner now differs from the loaded one, so the lists are cleared and the store is
  // rewritten with a null owner.
  run(outbox_->syncOwner());
  EXPECT_TRUE(outbox_->pendingIds().empty());
  EXPECT_TRUE(stored()["owner"].is_null());
}

TEST_F(OutboxTest, OnlyDetectionReportsAreQueuedAndAtMostFive) {
  run(outbox_->networkChanged(false));
  auto capitals = detection('e');
  // Capital letters fail the key's pattern, which allows lower-case hex only.
  capitals["context"]["run_id"] = std::string(32, 'E');
  auto schema = detection('f');
  schema["context"]["schema"] = "diag_v2";
  for (const auto& report : {detection('1', "fix"), detection('2', "recheck"), capitals, schema}) {
    run(outbox_->submit(report, *owner_));
  }
  EXPECT_TRUE(outbox_->pendingIds().empty());
  // Six reports arrive one second apart while offline. The sixth pushes out the oldest, "0", which
  // leaves "1" at the front.
  for (char c : std::string("012345")) {
    run(outbox_->submit(detection(c), *owner_));
    wait(std::chrono::seconds(1));
  }
  ASSERT_EQ(outbox_->pendingIds().size(), 5u);
  EXPECT_EQ(outbox_->pendingIds().front(), std::string(32, '1'));
  // Expiry: 24 hours after creation the reports go unsent.
  wait(std::chrono::hours(24));
  // The newest report was one second old before the 24 hours passed, so all five are over the
  // limit. Pruning is left to the wake timer, as no call is made here.
  EXPECT_TRUE(outbox_->pendingIds().empty());
  EXPECT_TRUE(sends_.empty());
}

TEST(WindowsDiagnosticReportsTest, SyncForTheSameOwnerDrainsOnce) {
  asio::io_context io;
  core::VirtualClock clock;
  core::ScopedClock scoped(clock);
  int loads = 0;
  int saves = 0;
  std::function<void(bool)> connectivity;
  // The fields are given in order up to listen; userToken, buildCommit and post stay empty, as
  // sync uses none of them.
  WindowsDiagnosticReports::wire({io.get_executor(),
                                  [&]() -> Task<std::optional<std::string>> {
                                    ++loads;
                                    co_return std::nullopt;
                                  },
                                  [&](std::string) -> Task<void> {
                                    ++saves;
                                    co_return;
                                  },
                                  [] { return DiagnosticReportOutbox::ownerId(7, "t"); },
                                  [](Json) -> Task<bool> { co_return true; },
                                  [&](std::function<void(bool)> listener) { connectivity = std::move(listener); }});
  WindowsDiagnosticReports::sync();
  // The owner is unchanged, so this call must not start a second drain.
  WindowsDiagnosticReports::sync();
  clock.advance(io, std::chrono::seconds(1));
  EXPECT_EQ(loads, 1);
  // The one save comes from loading, which rewrites the store even when it was empty. The drain
  // then prunes nothing and has no reason to save again.
  EXPECT_EQ(saves, 1);
  ASSERT_TRUE(connectivity);
  connectivity(false);
  clock.advance(io, std::chrono::seconds(1));
  EXPECT_FALSE(WindowsDiagnosticReports::outbox()->online());
  // The wired functions refer to this test's local variables, so they must not outlive it.
  WindowsDiagnosticReports::resetForTests();
}


// The troubleshooter's reports: detections wait in the outbox, fixes and
// rechecks leave at once, each stamped with the build's commit and recorded
// as the snapshot's last diagnosis; nobody signed in sends and records nothing.
TEST(WindowsDiagnosticReportsTest, SendReportQueuesDetectionsAndPostsTheRest) {
  struct Case {
    const char* what;
    std::string token;
    std::optional<std::string> commit;
    std::string reason;
    std::vector<std::string> queued;  // reasons the outbox sent
    std::vector<std::string> posted;  // reasons posted at once
  };
  const Case cases[] = {
      {"detection: through the outbox", "tok", "0123456789ab", "detection", {"detection"}, {}},
      {"fix: at once", "tok", "0123456789ab", "fix", {}, {"fix"}},
      {"recheck without a commit", "tok", std::nullopt, "recheck", {}, {"recheck"}},
      {"nobody signed in", "", "0123456789ab", "detection", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    asio::io_context io;
    core::VirtualClock clock;
    core::ScopedClock scoped(clock);
    std::vector<Json> queued, posted;
    WindowsDiagnosticReports::Wiring w;
    w.executor = io.get_executor();
    w.load = []() -> Task<std::optional<std::string>> { co_return std::nullopt; };
    w.save = [](std::string) -> Task<void> { co_return; };
    // An empty token gives no owner, so the signed-out case is consistent between the outbox and
    // sendReport.
    w.owner = [&c] { return DiagnosticReportOutbox::ownerId(7, c.token); };
    w.send = [&](Json report) -> Task<bool> {
      queued.push_back(report);
      co_return true;
    };
    w.userToken = [&c] { return c.token; };
    w.buildCommit = [&c] { return c.commit; };
    w.post = [&](Json report) -> Task<void> {
      posted.push_back(report);
      co_return;
    };
    WindowsDiagnosticReports::wire(std::move(w));
    ExtraSentryFeatures::resetForTests();
    ExtraSentryFeatures::setAccountSource([&c] { return ExtraSentryFeatures::Account{7, c.token}; });
    ExtraSentryFeatures::setEnabled(true);

    Json report = detection('c', c.reason);
    report["context"]["checks"] = Json::array({Json{{"id", "W1"}, {"status", "normal"}}});
    // The detection is sent within this run, since submit waits for its drain. The second that
    // follows serves the drain which sync started separately.
    clock.run(io, WindowsDiagnosticReports::sendReport(report));
    clock.advance(io, std::chrono::seconds(1));

    std::vector<std::string> q, p;
    for (const auto& r : queued) q.push_back(r["reason"]);
    for (const auto& r : posted) p.push_back(r["reason"]);
    EXPECT_EQ(q, c.queued);
    EXPECT_EQ(p, c.posted);
    for (const auto* sent : {&queued, &posted}) {
      for (const auto& r : *sent) {
        if (c.commit) {
          // Checks the position as well as the presence: the stamp has to be the last key, after
          // whatever the report already held.
          EXPECT_EQ(std::prev(r["tags"].end()).key(), "build_commit");
          EXPECT_EQ(std::prev(r["context"].end()).key(), "build_commit");
          EXPECT_EQ(r["context"]["build_commit"], *c.commit);
        } else {
          EXPECT_FALSE(r["context"].contains("build_commit"));
        }
      }
    }
    const auto* snapshot = ExtraSentryFeatures::snapshot();
    // A missing snapshot and a snapshot without a diagnosis both count as nothing recorded.
    EXPECT_EQ(snapshot && snapshot->diagnosis().has_value(), !c.token.empty()) << "the last diagnosis is kept";
    // Both singletons hold functions that refer to this case and its loop, so they are cleared
    // before the next round.
    ExtraSentryFeatures::resetForTests();
    WindowsDiagnosticReports::resetForTests();
  }
}

}  // namespace
}  // namespace zvk::diag
