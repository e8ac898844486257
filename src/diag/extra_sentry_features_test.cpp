/*
 * Exercises the recording side of ExtraSentryFeatures: which samples are kept and in what form,
 * how many stay, and when the snapshot is replaced. The fixture resets the static state around
 * each test and supplies account_ as the signed-in user, so a test switches users by assigning to
 * that member. Results are read back through snapshot(), and a virtual clock makes the time
 * offsets exact.
 */
#include "diag/extra_sentry_features.h"

#include <gtest/gtest.h>

#include "core/async/clock.h"

namespace zvk::diag {
namespace {

class ExtraSentryFeaturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ExtraSentryFeatures::resetForTests();
    // The source reads account_ at each call, so a later assignment takes effect at the next
    // record or sync.
    ExtraSentryFeatures::setAccountSource([this] { return account_; });
    ExtraSentryFeatures::setEnabled(true);
  }
  // The static source holds this fixture's pointer and has to be dropped before the fixture is
  // destroyed.
  void TearDown() override { ExtraSentryFeatures::resetForTests(); }

  // Gives an empty array both for no snapshot and for an empty one; tests that must tell them
  // apart check the pointer.
  static Json records() {
    Json out = Json::array();
    if (const auto* snapshot = ExtraSentryFeatures::snapshot()) {
      for (const auto& entry : snapshot->networkHealth()) out.push_back(entry.record);
    }
    return out;
  }
  static Json window(int minutes, int probes, int ok, Json id = nullptr) {
    Json sample = {{"online_minutes", minutes}, {"probes", probes}, {"probe_ok", ok}};
    if (!id.is_null()) sample["window_id"] = id;
    return sample;
  }

  ExtraSentryFeatures::Account account_{42, "token-a"};
  core::VirtualClock clock_;
  // Built from clock_, so it is declared after the clock and destroyed before it.
  core::ScopedClock scoped_{clock_};
  asio::io_context io_;
};

TEST_F(ExtraSentryFeaturesTest, SamplesBecomeTheirShortForms) {
  struct Case {
    const char* name;
    Json sample;
    Json record;  // null: ignored
  };
  // The limits are tested on both sides. 1999 ms is cut down to 1 s, 3600000 ms still gives 3600
  // s, and one millisecond more loses the duration but keeps the phase. A window may have 60
  // minutes and 720 probes; with 61 minutes it is refused, unless a valid phase lets it be kept in
  // phase form.
  const Case cases[] = {
      {"phase with duration", {{"phase", "started"}, {"duration_ms", 1999}}, {{"phase", "started"}, {"duration_s", 1}}},
      {"phase at the duration limit", {{"phase", "recovered"}, {"duration_ms", 3600000}},
       {{"phase", "recovered"}, {"duration_s", 3600}}},
      {"duration past the limit", {{"phase", "interrupted"}, {"duration_ms", 3600001}}, {{"phase", "interrupted"}}},
      {"negative duration", {{"phase", "started"}, {"duration_ms", -1}}, {{"phase", "started"}}},
      {"fractional duration", {{"phase", "started"}, {"duration_ms", 1500.5}}, {{"phase", "started"}}},
      {"unknown phase", {{"phase", "live"}, {"duration_ms", 0}}, nullptr},
      {"no phase", {{"duration_ms", 10}}, nullptr},
      {"window", window(60, 720, 720), {{"online_minutes", 60}, {"probes", 720}, {"probe_ok", 720}}},
      {"window with 61 minutes and a phase", {{"online_minutes", 61}, {"probes", 1}, {"probe_ok", 0}, {"phase", "started"}},
       {{"phase", "started"}}},
      {"window with 61 minutes", window(61, 1, 0), nullptr},
      {"probe_ok above probes", window(5, 3, 4), nullptr},
      {"too many probes", window(5, 721, 0), nullptr},
      {"not a map", Json::array({1}), nullptr},
  };
  for (const auto& c : cases) {
    ExtraSentryFeatures::resetForTests();
    // Records pile up in a snapshot, so each case needs a fresh one to be compared alone.
    SetUp();
    ExtraSentryFeatures::health(c.sample);
    EXPECT_EQ(records(), c.record.is_null() ? Json::array() : Json::array({c.record})) << c.name;
  }
}

TEST_F(ExtraSentryFeaturesTest, RepeatedWindowsAreIgnoredAndOnlyFourSamplesStay) {
  ExtraSentryFeatures::health(window(1, 2, 2, "0123456789abcdef"));
  ExtraSentryFeatures::health(window(2, 2, 1, "0123456789abcdef"));  // same window: ignored
  ExtraSentryFeatures::health(window(3, 2, 1, "0123456789ABCDEF"));  // not a window id: kept, last id unchanged
  ExtraSentryFeatures::health(window(4, 2, 1, "0123456789abcde"));
  EXPECT_EQ(ExtraSentryFeatures::snapshot()->lastWindowId(), "0123456789abcdef");
  // Minutes 1, 3 and 4 were kept. The upper-case id and the one with 15 digits do not count as
  // window ids, so they neither block a sample nor replace the last id.
  EXPECT_EQ(records().size(), 3u);

  clock_.advance(io_, std::chrono::seconds(5));
  ExtraSentryFeatures::health({{"phase", "started"}});
  ExtraSentryFeatures::health(window(6, 2, 1, "fedcba9876543210"));
  const auto& entries = ExtraSentryFeatures::snapshot()->networkHealth();
  // Five samples have been accepted by now: minutes 1, 3 and 4, the phase, and minutes 6. The
  // limit of four pushes out minute 1, which leaves the phase, recorded after the five seconds, at
  // index 2.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries.front().record["online_minutes"], 3);  // the two oldest went
  EXPECT_EQ(entries.front().offsetUs, 0);
  EXPECT_EQ(entries[2].offsetUs, 5'000'000);
  EXPECT_EQ(ExtraSentryFeatures::snapshot()->lastWindowId(), "fedcba9876543210");
}

TEST_F(ExtraSentryFeaturesTest, TheSnapshotBelongsToTheSignedInUserAndToken) {
  ExtraSentryFeatures::health({{"phase", "started"}});
  const auto* first = ExtraSentryFeatures::snapshot();
  ExtraSentryFeatures::sync();
  // The same pointer shows that an unchanged account keeps its snapshot.
  EXPECT_EQ(ExtraSentryFeatures::snapshot(), first);
  EXPECT_EQ(records().size(), 1u);

  account_.token = "token-b";  // a new sign-in: a new, empty snapshot
  ExtraSentryFeatures::sync();
  ASSERT_NE(ExtraSentryFeatures::snapshot(), nullptr);
  EXPECT_EQ(records(), Json::array());

  // Either missing half of the account is enough to count as signed out, and the next record call
  // then drops the old snapshot.
  for (const auto& nobody : {ExtraSentryFeatures::Account{0, "t"}, ExtraSentryFeatures::Account{42, ""}}) {
    account_ = nobody;
    ExtraSentryFeatures::health({{"phase", "started"}});
    EXPECT_EQ(ExtraSentryFeatures::snapshot(), nullptr);
  }

  account_ = {7, "t"};
  // The exception leaves bind() before the owner or the snapshot is touched, so the null from the
  // loop above remains.
  ExtraSentryFeatures::setAccountSource([]() -> ExtraSentryFeatures::Account { throw std::runtime_error("x"); });
  ExtraSentryFeatures::health({{"phase", "started"}});  // swallowed, nothing bound
  EXPECT_EQ(ExtraSentryFeatures::snapshot(), nullptr);
}

TEST_F(ExtraSentryFeaturesTest, NothingHappensWhileDisabled) {
  ExtraSentryFeatures::setEnabled(false);
  ExtraSentryFeatures::sync();
  ExtraSentryFeatures::health({{"phase", "started"}});
  // An account is available here, so only the enabled check can keep the snapshot from being
  // created.
  EXPECT_EQ(ExtraSentryFeatures::snapshot(), nullptr);
}

}  // namespace
}  // namespace zvk::diag
