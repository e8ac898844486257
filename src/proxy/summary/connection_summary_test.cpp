/*
 * Runs ConnectionSummary against an in-memory store, a scripted API and recording sinks, all under
 * a virtual clock, so days and long waits cost no real time. A test calls begin and finish, which
 * queue work, then syncs to let the queue run before it looks at the windows, the stored JSON or
 * the recorded calls. Faults are set through fixture fields that the callbacks read on each call.
 * The last test mixes these moves at random and checks the counter sums after each one.
 */
#include <gtest/gtest.h>

#include <random>

#include "core/async/clock.h"
#include "proxy/summary/connection_summary.h"

namespace zvk::proxy {
namespace {

using namespace std::chrono_literals;

// Keeps what the summary did with one trace. An empty finishedWith together with a false discarded
// means that the trace is still open.
struct FakeTrace final : ConnectionTrace {
  StartProtocol protocol;
  std::int64_t startMs;
  bool recovered;
  std::optional<StartOutcome> finishedWith;
  std::vector<StageMark> marks;
  bool discarded = false;
  FakeTrace(StartProtocol p, std::int64_t s, bool r) : protocol(p), startMs(s), recovered(r) {}
  void finish(const std::vector<StageMark>& m, std::int64_t, StartOutcome outcome) override {
    finishedWith = outcome;
    marks = m;
  }
  void discard() override { discarded = true; }
};

struct Metric {
  StartProtocol protocol;
  std::optional<StartOutcome> outcome;
  int count;
  std::int64_t readyMs;
};

// The store, the API and the sinks of one device; a "restart" makes a new summary over them.
class ConnectionSummaryTest : public ::testing::Test {
 protected:
  // The callbacks capture the fixture, not the summary, so stored text and recorded calls outlive
  // any one summary. With sinks false, metric and openTrace stay empty functions, which
  // hasMetricSink and hasTraceSink report as false.
  std::shared_ptr<ConnectionSummary> make(bool sinks = true) {
    SummaryOperations ops;
    ops.load = [this]() -> Task<std::optional<std::string>> { co_return stored; };
    ops.save = [this](std::string text) -> Task<void> {
      ++saves;
      // The throw comes before the assignment, so a failed save leaves the previous text in place.
      // The saves counter has already gone up by then and includes failed tries.
      if (failSaves > 0) {
        --failSaves;
        throw std::runtime_error("disk full");
      }
      stored = std::move(text);
      co_return;
    };
    ops.send = [this](Json payload) -> Task<std::optional<Json>> {
      // Recorded before the sleep, so a send that gets no answer in time still shows up in sent.
      sent.push_back(payload);
      if (silentApi) co_await core::Clock::current().sleep(60s);
      co_return answer(payload);
    };
    if (sinks) {
      ops.metric = [this](StartProtocol p, std::optional<StartOutcome> o, int c, std::int64_t r) { metrics.push_back({p, o, c, r}); };
      ops.openTrace = [this](StartProtocol p, std::int64_t s, bool r) {
        auto trace = std::make_shared<FakeTrace>(p, s, r);
        traces.push_back(trace);
        return trace;
      };
    }
    ops.owner = [this] { return owner; };
    return ConnectionSummary::create(io_.get_executor(), "1.4.2", std::string("0123456789ab"), std::move(ops));
  }
  // Lets queued work run without calling sync, so no load or send is asked for. The restart is
  // needed because poll on a stopped io_context returns at once without running handlers.
  void settle() { clock_.run(io_, [](asio::io_context&) -> Task<void> { co_return; }(io_)); io_.restart(); io_.poll(); }
  // Since sync completes after the last queued step, begins and finishes queued earlier are done
  // as well when this returns.
  void sync(ConnectionSummary& summary) { clock_.run(io_, summary.sync()); }
  Json storedJson() const { return stored ? Json::parse(*stored) : Json(); }
  void nextDay() { clock_.shiftWall(24h); }

  asio::io_context io_;
  // Noon leaves twelve hours to the next UTC midnight, so the advances of 1.5 s and 11 min in the
  // tests stay within one date.
  core::VirtualClock clock_{1'767'268'800'000};  // 2026-01-01 12:00 UTC
  // Must stay below clock_: members are destroyed in reverse order, so this goes before the clock
  // it refers to.
  core::ScopedClock scoped_{clock_};
  std::optional<std::string> owner = std::string(64, 'a');
  std::optional<std::string> stored;
  int saves = 0, failSaves = 0;
  bool silentApi = false;
  // Code 1 is no receipt, so a sent window stays until a test supplies another answer.
  std::function<Json(const Json&)> answer = [](const Json&) { return Json{{"code", 1}}; };
  std::vector<Json> sent;
  std::vector<Metric> metrics;
  std::vector<std::shared_ptr<FakeTrace>> traces;
};

TEST_F(ConnectionSummaryTest, AnAttemptCutByARestartReturnsAsInterrupted) {
  {
    auto summary = make();
    auto attempt = summary->begin(StartProtocol::trojan);
    ASSERT_TRUE(attempt);
    attempt->setStage(StartOutcome::native);
    // Lets the queued begin reach the store. Without it the scope could end with nothing saved for
    // the next start to recover.
    sync(*summary);
    // The app dies here: the attempt never finishes.
  }
  auto window = storedJson()["windows"][0];
  // The begin alone already counts the attempt as interrupted, so the total is 1 although nothing
  // finished.
  EXPECT_EQ(window["interrupted"], 1);
  EXPECT_EQ(window["attempts"], 1);
  EXPECT_EQ(window["metric_pending"], (Json{{"trojan", 1}}));
  ASSERT_EQ(window["trace_pending"].size(), 1u);
  // Cleared so that the counts below hold only what the restarted summary reports while loading.
  metrics.clear();
  traces.clear();

  auto restarted = make();
  sync(*restarted);
  ASSERT_EQ(metrics.size(), 1u);
  EXPECT_EQ(metrics[0].outcome, StartOutcome::interrupted);
  EXPECT_EQ(metrics[0].count, 1);
  EXPECT_EQ(metrics[0].protocol, StartProtocol::trojan);
  ASSERT_EQ(traces.size(), 1u);
  EXPECT_TRUE(traces[0]->recovered);
  EXPECT_EQ(traces[0]->finishedWith, StartOutcome::interrupted);
  window = storedJson()["windows"][0];
  EXPECT_EQ(window["interrupted"], 1);
  // The pending keys go once they are reported, while the interrupted count stays. That is what
  // keeps a later start from reporting the same attempt twice.
  EXPECT_FALSE(window.contains("metric_pending"));
  EXPECT_FALSE(window.contains("trace_pending"));
  // A third start recovers nothing again.
  metrics.clear();
  auto third = make();
  sync(*third);
  EXPECT_TRUE(metrics.empty());
}

TEST_F(ConnectionSummaryTest, YesterdaysWindowGoesOnceAndLeavesOnlyOnItsReceipt) {
  auto summary = make();
  sync(*summary);
  auto attempt = summary->begin(StartProtocol::rvv);
  clock_.advance(io_, 1500ms);
  attempt->finish(StartOutcome::successes);
  sync(*summary);
  EXPECT_TRUE(sent.empty()) << "today's window is never sent";

  nextDay();
  sync(*summary);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["successes"], 1);
  EXPECT_EQ(sent[0]["ready_ms_sum"], 1500);
  // The average is the sum over the successes: 1500 / 1.
  EXPECT_EQ(sent[0]["ready_ms_avg"], 1500);
  EXPECT_EQ(sent[0]["build_commit"], "0123456789ab");
  EXPECT_EQ(sent[0]["period_end_ms"].get<std::int64_t>() - sent[0]["period_start_ms"].get<std::int64_t>(), 86'400'000);
  EXPECT_FALSE(sent[0].contains("metric_pending"));
  ASSERT_EQ(summary->windows().size(), 1u) << "no receipt: kept";
  sync(*summary);
  EXPECT_EQ(sent.size(), 1u) << "one send per day";

  // A restart the same day does not send again either.
  auto restarted = make();
  // The new summary learns of the earlier send from the stored text, which carries sent_day beside
  // the windows.
  sync(*restarted);
  EXPECT_EQ(sent.size(), 1u);

  nextDay();
  answer = [](const Json& payload) {
    // A receipt has code 0, stored set to true and the id of the window that was sent, so the id
    // is echoed from the payload.
    return Json{{"code", 0}, {"data", {{"stored", true}, {"summary_id", payload["summary_id"]}}}};
  };
  sync(*restarted);
  ASSERT_EQ(sent.size(), 2u);
  // The window keeps its id across the restart and the second send, so both sends name the same
  // summary.
  EXPECT_EQ(sent[1]["summary_id"], sent[0]["summary_id"]);
  EXPECT_TRUE(restarted->windows().empty());
  EXPECT_TRUE(storedJson()["windows"].empty());
}

TEST_F(ConnectionSummaryTest, AWindowWithAnOpenAttemptOrASilentApiWaits) {
  auto summary = make();
  auto open = summary->begin();
  sync(*summary);
  nextDay();
  sync(*summary);
  EXPECT_TRUE(sent.empty()) << "an attempt is still open";
  open->finish(StartOutcome::cancelled);
  silentApi = true;
  nextDay();
  const auto before = clock_.now();
  sync(*summary);
  EXPECT_EQ(sent.size(), 1u);
  // The fake API sleeps for 60 s and kSendWait is 20 s. The extra second is slack, and an
  // unlimited wait would fail here.
  EXPECT_LE(clock_.now() - before, 21s) << "the send is waited for at most 20 s";
  EXPECT_EQ(summary->windows().size(), 1u);
}

TEST_F(ConnectionSummaryTest, UnusableStoredTextIsReplacedAndAnotherOwnerStartsEmpty) {
  // In order: text that does not parse, text one character over kMaxStoredChars (8192), another
  // owner's scope, and the right scope with windows that are not an array.
  const std::string cases[] = {"not json", std::string(8193, ' '), R"({"scope":"other","windows":[]})",
                               R"({"scope":")" + std::string(64, 'a') + R"(","windows":"x"})"};
  for (const auto& text : cases) {
    stored = text;
    auto summary = make();
    sync(*summary);
    // Compares the whole object, so a leftover key from the bad text would fail too.
    EXPECT_EQ(storedJson(), (Json{{"scope", *owner}, {"sent_day", -1}, {"windows", Json::array()}})) << text.substr(0, 20);
  }
  // A window whose counters add up to 0 is dropped, the others kept.
  auto summary = make();
  summary->begin()->finish(StartOutcome::successes);
  sync(*summary);
  auto text = storedJson();
  auto empty = text["windows"][0];
  // Both keys are zeroed so that the stored total still agrees with the counters.
  for (const char* key : {"successes", "attempts"}) empty[key] = 0;
  empty["ready_ms_sum"] = 0;
  text["windows"].push_back(empty);
  stored = text.dump();
  auto restarted = make();
  sync(*restarted);
  EXPECT_EQ(restarted->windows().size(), 1u);

  // Signing in as another user drops the first user's counts.
  owner = std::string(64, 'b');
  sync(*restarted);
  EXPECT_TRUE(restarted->windows().empty());
  EXPECT_EQ(storedJson()["scope"], *owner);
}

TEST_F(ConnectionSummaryTest, AFinishUndoesOnlyWhatItsBeginCounted) {
  auto summary = make();
  auto before = summary->begin();
  sync(*summary);
  // The owner changes while the first attempt is open. Its later finish must neither add a window
  // for the new owner nor lower a counter there.
  owner = std::string(64, 'b');
  sync(*summary);
  before->finish(StartOutcome::successes);  // began for the first owner
  sync(*summary);
  EXPECT_TRUE(summary->windows().empty());

  // A failed save in the finish drops the trace instead of sending it.
  auto attempt = summary->begin(StartProtocol::trojan);
  sync(*summary);
  // Set only after the sync has saved the begin, so the one failure falls on the save made by the
  // finish.
  failSaves = 1;
  attempt->finish(StartOutcome::ready);
  sync(*summary);
  ASSERT_FALSE(traces.empty());
  EXPECT_TRUE(traces.back()->discarded);
  EXPECT_FALSE(traces.back()->finishedWith);
  // A second finish does nothing; an 11-minute start counts 600000 ms.
  attempt->finish(StartOutcome::successes);
  auto slow = summary->begin();
  clock_.advance(io_, 11min);
  slow->finish(StartOutcome::successes);
  sync(*summary);
  ASSERT_EQ(summary->windows().size(), 1u);
  const auto& w = summary->windows()[0];
  // The failed save lost the trace but not the count in memory, and the second finish with
  // successes did not move it.
  EXPECT_EQ(w.counters[static_cast<int>(StartOutcome::ready)], 1);
  EXPECT_EQ(w.counters[static_cast<int>(StartOutcome::successes)], 1);
  EXPECT_EQ(w.readySum, 600'000);
  EXPECT_EQ(w.attempts(), 2);
}

TEST_F(ConnectionSummaryTest, NoOwnerOrNoVersionGivesNoAttempt) {
  owner.reset();
  EXPECT_FALSE(make()->begin());
  // A valid owner is set again so that the version is the only reason left for begin to return
  // nothing.
  owner = std::string(64, 'a');
  SummaryOperations ops;
  ops.owner = [this] { return owner; };
  EXPECT_FALSE(ConnectionSummary::create(io_.get_executor(), "unknown", std::nullopt, ops)->begin());
}

TEST_F(ConnectionSummaryTest, MarksSkipRepeatsButNotNativeRetriesAndStopAtTwelve) {
  auto summary = make();
  auto attempt = summary->begin();
  attempt->setStage(StartOutcome::native);
  attempt->setStage(StartOutcome::native);
  attempt->retryNative();
  attempt->retryConfiguration();
  attempt->retryConfiguration();
  EXPECT_EQ(attempt->marks().size(), 4u);  // prepare, native, native, prepare
  // Four marks are present, so the first eight retries fill the list to 12 and the other twelve
  // add nothing.
  for (int i = 0; i < 20; ++i) attempt->retryNative();
  EXPECT_EQ(attempt->marks().size(), ConnectionAttempt::kMaxMarks);
  // Without sinks nobody reads the marks, and even the first prepare is not kept.
  EXPECT_FALSE(make(false)->begin()->marks().size());
}

// Random begins, finishes, owner changes, restarts and day changes: every
// counter stays at 0 or more and the counters sum to the attempts, in memory
// and in what is stored.
TEST_F(ConnectionSummaryTest, RandomHistoriesKeepEveryCounterConsistent) {
  // The fixed seed gives the same history on each run, so the step number printed by a failure can
  // be reached again.
  std::mt19937 random(20261231);
  auto summary = make();
  std::vector<std::shared_ptr<ConnectionAttempt>> open;
  // Interrupted is left out because it is what an attempt counts as while nobody has finished it.
  const StartOutcome outcomes[] = {StartOutcome::successes, StartOutcome::prepare, StartOutcome::native,
                                   StartOutcome::ready, StartOutcome::cancelled};
  answer = [&](const Json& payload) {
    return random() % 2 ? Json{{"code", 0}, {"data", {{"stored", true}, {"summary_id", payload["summary_id"]}}}} : Json{{"code", 1}};
  };
  for (int step = 0; step < 600; ++step) {
    switch (random() % 10) {
      case 0: case 1: case 2: {
        if (auto attempt = summary->begin(static_cast<StartProtocol>(random() % 3))) open.push_back(attempt);
        break;
      }
      case 3: case 4: case 5:
        if (!open.empty()) {
          const auto at = random() % open.size();
          open[at]->finish(outcomes[random() % 5]);
          // One time in four the finished attempt stays in the list, where a later step may finish
          // it again.
          if (random() % 4) open.erase(open.begin() + static_cast<long>(at));  // sometimes finished twice
        }
        break;
      case 6: owner = std::string(64, "ab"[random() % 2]); break;
      // Open attempts are dropped unfinished, as in a crash, and come back through the store if
      // their begin was saved.
      case 7: summary = make(); open.clear(); break;
      case 8: nextDay(); break;
      // Arms one failing save or clears one that has not been used yet.
      default: failSaves = static_cast<int>(random() % 2); break;
    }
    if (random() % 3 == 0) sync(*summary); else settle();
    for (const auto& w : summary->windows()) {
      std::int64_t sum = 0;
      for (auto c : w.counters) {
        ASSERT_GE(c, 0) << step;
        sum += c;
      }
      ASSERT_EQ(sum, w.attempts());
      ASSERT_GE(w.open, 0);
      // An open attempt is counted as interrupted until it ends. The counter may be higher than
      // open, since recovered attempts stay in it.
      ASSERT_LE(w.open, w.counters[static_cast<int>(StartOutcome::interrupted)]) << step;
    }
    // Nothing is stored until a save succeeds. After a failed one this checks the older text,
    // which must still add up.
    if (stored) {
      const auto json = Json::parse(*stored);
      for (const auto& w : json["windows"]) {
        std::int64_t sum = 0;
        for (const char* key : {"successes", "fail_prepare", "fail_native", "fail_ready", "cancelled", "interrupted"}) {
          ASSERT_GE(w[key].get<std::int64_t>(), 0) << step;
          sum += w[key].get<std::int64_t>();
        }
        ASSERT_EQ(sum, w["attempts"].get<std::int64_t>()) << step;
      }
    }
  }
}

}  // namespace
}  // namespace zvk::proxy
