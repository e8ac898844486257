// The run on the virtual clock with scripted checks: budgets, dependency
// order, leaving early, a change of account, the main finding and advice, and
// the reports as they leave.
#include "troubleshoot/engine/diag_run.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <regex>
#include <set>
#include <stdexcept>

#include "core/async/spawn.h"

namespace zvk::troubleshoot {
namespace {

using namespace std::chrono_literals;
using Ms = core::Clock::Ms;

DiagResult finding(DiagStatus status, bool primary = true, bool advisory = false) {
  DiagResult result;
  result.status = status;
  result.conclusion = std::string(statusName(status));
  result.primary = primary;
  result.advisory = advisory;
  return result;
}

// How a scripted check behaves: it answers after `takes`, giving up early
// when its cancel signal fires, unless it is deaf to the signal; or it throws.
enum class Behaviour { answers, deaf, throws };

struct Script {
  Ms takes{0};
  DiagResult result = finding(DiagStatus::normal);
  Behaviour behaviour = Behaviour::answers;
};

// The fixed order of the real list.
const std::vector<std::string> kIds = {"W1", "W2", "W3", "W15", "W4", "W5", "W6", "W13",
                                       "W14", "W7", "W8", "W9", "W10", "W11", "W12"};

class DiagRunTest : public ::testing::Test {
 protected:
  struct Change {
    std::string id;
    DiagStatus status;
    Ms at;
  };

  ~DiagRunTest() override {
    run_.reset();
    io_.restart();
    io_.poll();
  }

  Ms now() const { return std::chrono::duration_cast<Ms>(clock_.now() - origin_); }

  static Task<DiagResult> play(DiagRunTest* self, std::string id, Script script, DiagContextPtr context) {
    ++self->runs_[id];
    self->contexts_[id] = context;
    self->startedAt_[id] = self->now();
    if (script.behaviour == Behaviour::deaf) {
      co_await core::Clock::current().sleep(script.takes);
    } else if (!co_await core::Clock::current().sleep(script.takes, context->cancelSignal())) {
      co_return finding(DiagStatus::normal);
    }
    if (script.behaviour == Behaviour::throws) throw std::runtime_error("probe failed");
    co_return script.result;
  }

  WindowsCheck check(std::string id, std::vector<std::string> dependencies, Script script = {}) {
    return {id, id + " title", std::move(dependencies),
            [this, id, script](DiagContextPtr context) { return play(this, id, script, std::move(context)); }};
  }

  DiagRun& makeRun(std::vector<WindowsCheck> checks, std::string trigger = "probe_button") {
    run_ = std::make_unique<DiagRun>(
        io_.get_executor(), "3.2.1", [this] { noteChanges(); },
        DiagRunPlatform{[this] { return current_; }, [this] { return recentDrop_; }, [this] { return connected_; }},
        std::move(trigger), std::move(checks), [this](Json payload) -> Task<void> {
          sent_.push_back(std::move(payload));
          co_return;
        });
    for (const auto& [id, result] : run_->results()) last_[id] = result.status;
    return *run_;
  }

  // The fifteen checks, each answering at once with the given finding or normal.
  DiagRun& makeFullRun(const std::map<std::string, DiagResult>& findings, std::string trigger = "probe_button") {
    std::vector<WindowsCheck> checks;
    for (const auto& id : kIds) {
      const auto it = findings.find(id);
      checks.push_back(check(id, {}, {Ms(0), it == findings.end() ? finding(DiagStatus::normal) : it->second}));
    }
    return makeRun(std::move(checks), std::move(trigger));
  }

  void startInBackground() {
    core::spawnDetached(io_, [](DiagRun& run, bool& done) -> Task<void> {
      co_await run.start();
      done = true;
    }(*run_, startDone_));
    io_.restart();
    io_.poll();
  }

  void advance(Ms duration) { clock_.advance(io_, duration); }

  void noteChanges() {
    ++changeCount_;
    for (const auto& [id, result] : run_->results()) {
      if (last_[id] == result.status) continue;
      last_[id] = result.status;
      changes_.push_back({id, result.status, now()});
    }
  }

  std::optional<Change> lastChange(const std::string& id) const {
    for (auto it = changes_.rbegin(); it != changes_.rend(); ++it) {
      if (it->id == id) return *it;
    }
    return std::nullopt;
  }

  static const Json& entry(const Json& payload, const std::string& id) {
    for (const auto& e : payload["context"]["checks"]) {
      if (e["id"] == id) return e;
    }
    throw std::logic_error("no entry " + id);
  }

  asio::io_context io_;
  core::VirtualClock clock_;
  core::ScopedClock scoped_{clock_};
  core::Clock::TimePoint origin_ = clock_.now();
  bool current_ = true;
  bool recentDrop_ = false;
  bool connected_ = true;
  std::unique_ptr<DiagRun> run_;
  bool startDone_ = false;
  std::vector<Json> sent_;
  std::map<std::string, int> runs_;
  std::map<std::string, DiagContextPtr> contexts_;
  std::map<std::string, Ms> startedAt_;
  std::map<std::string, DiagStatus> last_;
  std::vector<Change> changes_;
  int changeCount_ = 0;
};

// A check starts with 8 s, or with what is left of the run's 29 s; with
// nothing left it times out unrun. A check deaf to its cancel signal still
// loses at its limit, and its late answer is dropped.
TEST_F(DiagRunTest, EachCheckGetsEightSecondsOrWhatIsLeftOfTheRun) {
  struct Case {
    const char* what;
    std::vector<int> chainMs;  // links before the check, each waiting on the one before
    Script script;
    DiagStatus status;
    Ms endsAt;
    bool runs;
  };
  const Case cases[] = {
      {"full 8 s early on", {3000}, {20s}, DiagStatus::timeout, 11s, true},
      {"4 s left after 25 s", {7000, 7000, 7000, 4000}, {5s}, DiagStatus::timeout, 29s, true},
      {"answers within the 4 s", {7000, 7000, 7000, 4000}, {3s}, DiagStatus::normal, 28s, true},
      {"nothing left after 29 s", {7000, 7000, 7000, 7000, 1000}, {1s}, DiagStatus::timeout, 29s, false},
      {"deaf to its signal", {3000}, {20s, finding(DiagStatus::normal), Behaviour::deaf}, DiagStatus::timeout, 11s, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    runs_.clear();
    changes_.clear();
    contexts_.clear();
    origin_ = clock_.now();
    std::vector<WindowsCheck> checks;
    std::string previous;
    for (std::size_t i = 0; i < c.chainMs.size(); ++i) {
      const auto id = "L" + std::to_string(i);
      checks.push_back(check(id, previous.empty() ? std::vector<std::string>{} : std::vector{previous}, {Ms(c.chainMs[i])}));
      previous = id;
    }
    checks.push_back(check("X", {previous}, c.script));
    auto& run = makeRun(std::move(checks));
    clock_.run(io_, run.start());

    EXPECT_EQ(run.result("X").status, c.status);
    ASSERT_TRUE(lastChange("X"));
    EXPECT_EQ(lastChange("X")->at, c.endsAt);
    EXPECT_EQ(runs_.contains("X"), c.runs);
    if (c.status == DiagStatus::timeout) {
      EXPECT_EQ(run.result("X").conclusion, "这项检查用时太久。请稍后点击「重新检测」。");
      if (c.runs) EXPECT_TRUE(contexts_["X"]->isCancelled()) << "its probes are told to end";
    }
    // Time for a deaf check to answer late: nothing changes.
    advance(30s);
    EXPECT_EQ(run.result("X").status, c.status);
    EXPECT_EQ(sent_.size(), 1u) << "one detection report";
    sent_.clear();
  }
}

// Checks without pending dependencies run at once, each check once however
// many wait on it, and each sees its dependencies' results as they were when
// it started; a check that throws is skipped and its dependents still run.
TEST_F(DiagRunTest, ChecksRunInDependencyOrderAndConcurrently) {
  auto& run = makeRun({
      check("A", {}, {2s}),
      check("B", {}, {3s, finding(DiagStatus::abnormal)}),
      check("E", {}, {1s, {}, Behaviour::throws}),
      check("C", {"A", "B"}, {1s}),
      check("D", {"A", "E"}, {1s}),
  });
  clock_.run(io_, run.start());

  EXPECT_EQ(now(), 4s) << "A, B and E together, then C after B";
  EXPECT_EQ(startedAt_["A"], 0s);
  EXPECT_EQ(startedAt_["B"], 0s);
  EXPECT_EQ(startedAt_["C"], 3s);
  EXPECT_EQ(startedAt_["D"], 2s);
  for (const auto& id : {"A", "B", "C", "D", "E"}) EXPECT_EQ(runs_[id], 1) << id;

  const auto& seenByC = contexts_["C"]->results();
  EXPECT_EQ(seenByC.size(), 2u);
  EXPECT_EQ(seenByC.at("B").status, DiagStatus::abnormal);
  EXPECT_FALSE(contexts_["C"]->isRecheck());
  const auto* failed = contexts_["D"]->result("E");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, DiagStatus::skipped);
  EXPECT_EQ(failed->conclusion, "暂时无法完成这项检查。请稍后重试。");
  EXPECT_EQ(failed->evidence, (Json{{"available", false}}));
  EXPECT_EQ(run.result("D").status, DiagStatus::normal);
  EXPECT_EQ(run.completed(), 5u);
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0]["reason"], "detection");
}

TEST_F(DiagRunTest, ABadDependencyListFailsTheStartBeforeAnyCheckRuns) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::vector<std::string>>> graph;
    std::string error;
  };
  const Case cases[] = {
      {"a cycle", {{"A", {}}, {"B", {"C"}}, {"C", {"A", "B"}}}, "Circular diagnostic dependency"},
      {"depends on itself", {{"A", {"A"}}}, "Circular diagnostic dependency"},
      {"an unknown id", {{"A", {"W99"}}}, "Unknown diagnostic check: W99"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<WindowsCheck> checks;
    for (const auto& [id, dependencies] : c.graph) checks.push_back(check(id, dependencies));
    auto& run = makeRun(std::move(checks));
    try {
      clock_.run(io_, run.start());
      ADD_FAILURE() << "started";
    } catch (const std::logic_error& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
    EXPECT_FALSE(run.started());
    run.close();
    io_.restart();
    io_.poll();
    EXPECT_TRUE(runs_.empty());
    EXPECT_TRUE(sent_.empty()) << "nothing ran, nothing to report";
  }
}

// Leaving while W11 still runs: one detection report at once, every
// unfinished check "cancelled" in it; the late W11 outcome is dropped, and
// nothing else is stored or sent.
TEST_F(DiagRunTest, LeavingDuringARunSendsOneReportWithTheUnfinishedChecksCancelled) {
  auto& run = makeRun({
      check("W1", {}, {1s}),
      check("W14", {}, {2s}),
      check("W11", {"W1", "W14"}, {6s, finding(DiagStatus::abnormal), Behaviour::deaf}),
      check("W12", {"W11"}, {1s}),
  });
  startInBackground();
  advance(4s);
  ASSERT_EQ(run.result("W11").status, DiagStatus::running);
  const int changesBefore = changeCount_;

  run.close();
  io_.restart();
  io_.poll();
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0]["reason"], "detection");
  EXPECT_EQ(entry(sent_[0], "W1")["status"], "normal");
  for (const auto& id : {"W11", "W12"}) {
    EXPECT_EQ(entry(sent_[0], id)["status"], "skipped") << id;
    EXPECT_EQ(entry(sent_[0], id)["evidence"], (Json{{"cancelled", true}})) << id;
    EXPECT_EQ(entry(sent_[0], id)["conclusion"], "页面已关闭，这项检查未完成。") << id;
  }
  EXPECT_TRUE(contexts_["W11"]->isCancelled());
  EXPECT_TRUE(run.detectionReported());
  EXPECT_FALSE(run.current());

  advance(30s);
  EXPECT_TRUE(startDone_);
  EXPECT_EQ(run.result("W11").status, DiagStatus::skipped) << "the late outcome is dropped";
  EXPECT_FALSE(runs_.contains("W12"));
  EXPECT_EQ(changeCount_, changesBefore);
  run.close();
  run.report("fix", Json{{"action", "port"}});
  EXPECT_FALSE(clock_.run(io_, run.recheck("W1")).has_value());
  io_.restart();
  io_.poll();
  EXPECT_EQ(sent_.size(), 1u);
}

TEST_F(DiagRunTest, LeavingAfterTheRunSendsNoSecondReport) {
  auto& run = makeRun({check("W1", {}, {1s})});
  clock_.run(io_, run.start());
  clock_.run(io_, run.start());
  run.close();
  io_.restart();
  io_.poll();
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(entry(sent_[0], "W1")["status"], "normal");
  EXPECT_EQ(runs_["W1"], 1) << "a second start does nothing";
}

// Another account signs in during the run: nothing more is stored, no
// report leaves, rechecks yield nothing, and leaving sends nothing either.
TEST_F(DiagRunTest, AnAccountSwitchStoresAndSendsNothing) {
  auto& run = makeRun({check("W1", {}, {1s}), check("W2", {}, {3s}), check("W3", {"W2"}, {1s})});
  startInBackground();
  advance(2s);
  current_ = false;
  advance(10s);

  EXPECT_TRUE(startDone_);
  EXPECT_EQ(run.result("W1").status, DiagStatus::normal);
  EXPECT_EQ(run.result("W2").status, DiagStatus::running) << "its outcome came after the switch";
  EXPECT_FALSE(runs_.contains("W3"));
  EXPECT_FALSE(run.current());
  EXPECT_FALSE(clock_.run(io_, run.recheck("W1")).has_value());
  run.report("recheck");
  run.close();
  io_.restart();
  io_.poll();
  EXPECT_TRUE(sent_.empty());
  EXPECT_FALSE(run.detectionReported());
}

// Advice is an advisory finding while the run sees no stability incident
// (a recent drop, W11 or W12 abnormal, or a failed connect that is still
// down); the main finding is the first abnormal primary result that is not
// advice, else the first such advisory one.
TEST_F(DiagRunTest, MainFindingAdviceAndAffectedRows) {
  const auto advisoryW8 = finding(DiagStatus::abnormal, false, true);
  struct Case {
    const char* what;
    std::map<std::string, DiagResult> findings;
    bool recentDrop = false;
    std::string trigger = "probe_button";
    bool connected = true;
    std::optional<std::string> main;
    std::size_t advice;
    std::set<std::string> affected;
    bool healthy;
  };
  const Case cases[] = {
      {"only software found", {{"W8", advisoryW8}}, false, "probe_button", true, std::nullopt, 1, {}, true},
      {"software and W12 abnormal",
       {{"W8", advisoryW8}, {"W12", finding(DiagStatus::abnormal)}}, false, "probe_button", true, "W12", 0, {"W8"}, false},
      {"software and a recent drop", {{"W8", advisoryW8}}, true, "probe_button", true, "W8", 0, {}, true},
      {"software after a failed connect, still down", {{"W8", advisoryW8}}, false, "fail_toast", false, "W8", 0, {}, false},
      {"software after a failed connect, now up", {{"W8", advisoryW8}}, false, "fail_toast", true, std::nullopt, 1, {}, true},
      {"a primary finding before advice",
       {{"W4", finding(DiagStatus::abnormal, false)}, {"W6", finding(DiagStatus::abnormal)}, {"W8", advisoryW8}},
       false, "probe_button", true, "W6", 1, {"W4"}, true},
      {"neither primary nor advisory", {{"W4", finding(DiagStatus::abnormal, false)}}, false, "probe_button", true,
       std::nullopt, 0, {}, true},
      {"an advisory one when none is primary",
       {{"W8", advisoryW8}, {"W12", finding(DiagStatus::abnormal, false)}}, false, "probe_button", true, "W8", 0,
       {"W12"}, false},
      {"W11 abnormal, a timeout elsewhere",
       {{"W2", finding(DiagStatus::timeout)}, {"W11", finding(DiagStatus::abnormal)}}, false, "probe_button", true,
       "W11", 0, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    recentDrop_ = c.recentDrop;
    connected_ = c.connected;
    sent_.clear();
    auto& run = makeFullRun(c.findings, c.trigger);
    clock_.run(io_, run.start());

    EXPECT_EQ(run.mainId(), c.main);
    EXPECT_EQ(run.adviceCount(), c.advice);
    EXPECT_EQ(run.connectionHealthy(), c.healthy);
    for (const auto& id : kIds) EXPECT_EQ(run.affected(id), c.affected.contains(id)) << id;
    ASSERT_EQ(sent_.size(), 1u);
    const auto& context = sent_[0]["context"];
    EXPECT_EQ(context["main_check"], c.main ? Json(*c.main) : Json(nullptr));
    for (const auto& e : context["checks"]) {
      const std::string id = e["id"];
      EXPECT_EQ(e.contains("severity"), run.isAdvice(id)) << id;
      if (e.contains("severity")) EXPECT_EQ(e["severity"], "advice");
    }
  }
}

// The payload's shape, with keys in order; "main_check" is always there,
// "fix" only when given; every report shows the results as they are now.
TEST_F(DiagRunTest, ReportsCarryEveryCheckAsItIsNow) {
  auto& run = makeFullRun({});
  clock_.run(io_, run.start());
  ASSERT_EQ(sent_.size(), 1u);
  const auto& detection = sent_[0];
  auto keys = [](const Json& map) {
    std::vector<std::string> out;
    for (auto it = map.begin(); it != map.end(); ++it) out.push_back(it.key());
    return out;
  };
  EXPECT_EQ(keys(detection), (std::vector<std::string>{"type", "reason", "tags", "context"}));
  EXPECT_EQ(detection["type"], "self_diagnose");
  EXPECT_EQ(detection["tags"], (Json{{"platform", "windows"}, {"app_version", "3.2.1"}}));
  EXPECT_EQ(keys(detection["context"]), (std::vector<std::string>{"schema", "run_id", "platform", "app_version",
                                                                  "trigger", "checks", "main_check"}));
  EXPECT_EQ(detection["context"]["schema"], "diag_v1");
  EXPECT_EQ(detection["context"]["trigger"], "probe_button");
  EXPECT_TRUE(detection["context"]["main_check"].is_null());
  const std::string runId = detection["context"]["run_id"];
  EXPECT_TRUE(std::regex_match(runId, std::regex("[0-9a-f]{32}")));
  ASSERT_EQ(detection["context"]["checks"].size(), kIds.size());
  for (std::size_t i = 0; i < kIds.size(); ++i) {
    EXPECT_EQ(keys(detection["context"]["checks"][i]), (std::vector<std::string>{"id", "status", "evidence", "conclusion"}));
    EXPECT_EQ(detection["context"]["checks"][i]["id"], kIds[i]);
  }

  run.report("fix", Json{{"action", "port"}, {"ok", true}});
  io_.restart();
  io_.poll();
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[1]["reason"], "fix");
  EXPECT_EQ(keys(sent_[1]["context"]).back(), "fix");
  EXPECT_EQ(sent_[1]["context"]["fix"]["action"], "port");
  EXPECT_EQ(sent_[1]["context"]["run_id"], runId);

  auto& other = makeFullRun({});
  EXPECT_NE(other.runId(), runId) << "each run draws its own id";
}

// A recheck always has the full 8 s, even after the run's 29 s, sees
// isRecheck and afterReconnect, and is stored before the report that follows.
TEST_F(DiagRunTest, RechecksHaveTheFullEightSeconds) {
  DiagResult fixed = finding(DiagStatus::normal);
  fixed.conclusion = "fixed";
  auto& run = makeRun({check("W1", {}, {1s}), check("W7", {"W1"}, {7s, fixed})});
  clock_.run(io_, run.start());
  advance(40s);

  const auto result = clock_.run(io_, run.recheck("W7", true));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->conclusion, "fixed");
  EXPECT_EQ(lastChange("W7")->at, 55s) << "run done at 8 s, 40 s idle, 7 s of recheck";
  EXPECT_TRUE(contexts_["W7"]->isRecheck());
  EXPECT_TRUE(contexts_["W7"]->afterReconnect());
  ASSERT_TRUE(contexts_["W7"]->result("W1"));
  EXPECT_EQ(runs_["W7"], 2);
  run.report("recheck");
  io_.restart();
  io_.poll();
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(entry(sent_[1], "W7")["conclusion"], "fixed");
  EXPECT_THROW(clock_.run(io_, run.recheck("W99")), std::logic_error);
}

}  // namespace
}  // namespace zvk::troubleshoot
