// A run's reports reach the stand-in service's "/user/client-log" on the
// road the application wires: the detection through the report outbox, the
// fix and the recheck posted at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "api/testing/standin_api_test.h"
#include "diag/outbox/diagnostic_report_outbox.h"
#include "troubleshoot/engine/diag_run.h"

namespace zvk::troubleshoot {
namespace {

using api::Api;
using diag::DiagnosticReportOutbox;
using diag::WindowsDiagnosticReports;

// Used by both `send` and `post` in the wiring, so the two roads differ in who calls them and not
// in the request.
Task<Json> postClientLog(Json report) {
  api::RequestOptions options;
  options.params = std::move(report);
  options.healthTelemetry = true;
  options.ignoreOkMessage = true;
  options.ignoreErrorMessage = true;
  options.connectTimeout = 5000;
  co_return co_await Api::invokeRequest("POST", "/user/client-log", std::move(options));
}

class DiagRunDeliveryTest : public api::test_support::StandinApiTest {
 protected:
  void SetUp() override {
    StandinApiTest::SetUp();
    // The run's `current` callback compares against this same token, so it must be set before a
    // run is started.
    Api::setUserToken("token-a");
    WindowsDiagnosticReports::Wiring w;
    w.executor = io_.get_executor();
    // Load and save work on a member instead of a file, which gives each test its own empty outbox
    // storage.
    w.load = [this]() -> Task<std::optional<std::string>> { co_return stored_; };
    w.save = [this](std::string text) -> Task<void> {
      stored_ = std::move(text);
      co_return;
    };
    w.owner = [] { return DiagnosticReportOutbox::ownerId(7, Api::userToken()); };
    w.send = [](Json report) -> Task<bool> {
      const auto answer = co_await postClientLog(std::move(report));
      // Counts as delivered only when the response is OK and its message is exactly "ok"; a
      // missing message reads as null and fails the comparison.
      co_return Api::isResponseOk(answer) && answer.value("message", Json()) == "ok";
    };
    w.userToken = [] { return Api::userToken(); };
    w.buildCommit = [] { return std::optional<std::string>("0123abcd"); };
    w.post = [](Json report) -> Task<void> { co_await postClientLog(std::move(report)); };
    WindowsDiagnosticReports::wire(std::move(w));
  }
  void TearDown() override {
    // Destroying the run closes it, which asks for the current account and may queue a report, so
    // this goes first, while the token and wiring are still in place.
    run_.reset();
    WindowsDiagnosticReports::resetForTests();
    Api::setUserToken("");
    StandinApiTest::TearDown();
  }

  // The service answers from its own thread: the loop runs until it has.
  bool until(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      // An io_context that ran out of work stays stopped, and run_one_for would then return at
      // once without this call. The 50 ms bound lets the condition and the deadline be looked at
      // again while the service is silent.
      io_.restart();
      io_.run_one_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  std::optional<std::string> stored_;
  std::unique_ptr<DiagRun> run_;
};

TEST_F(DiagRunDeliveryTest, DetectionGoesThroughTheOutboxFixAndRecheckAtOnce) {
  // Builds a run that returns a fixed status. The coroutine reads `status` from its closure, which
  // stays alive because runCheck() holds the callable by value.
  auto answer = [](DiagStatus status) {
    return [status](DiagContextPtr) -> Task<DiagResult> {
      DiagResult result;
      result.status = status;
      co_return result;
    };
  };
  // Connected, with no recent drop and no W11 or W12 in the list, so there is no stability
  // incident. W7 is abnormal and primary by default, which makes it the main finding.
  run_ = std::make_unique<DiagRun>(
      io_.get_executor(), "3.2.1", [] {},
      DiagRunPlatform{[] { return Api::userToken() == "token-a"; }, [] { return false; }, [] { return true; }},
      "probe_button",
      std::vector<WindowsCheck>{{"W1", "W1", {}, answer(DiagStatus::normal)},
                                {"W7", "W7", {"W1"}, answer(DiagStatus::abnormal)}});
  // Ends when the detection has been handed over, not when it has arrived, hence the wait that
  // follows. That wait also fixes the detection as the first report received.
  core::runToEnd(io_, run_->start());
  ASSERT_TRUE(until([&] { return service_->clientLogReports().size() == 1; }));
  EXPECT_EQ(WindowsDiagnosticReports::outbox()->deliveredIds(), std::vector<std::string>{run_->runId()})
      << "the detection left through the outbox";

  run_->report("fix", Json{{"action", "port"}, {"ok", true}});
  run_->report("recheck");
  ASSERT_TRUE(until([&] { return service_->clientLogReports().size() == 3; }));
  // The fix and the recheck must leave no entry behind in the outbox.
  EXPECT_TRUE(WindowsDiagnosticReports::outbox()->pendingIds().empty());

  const auto reports = service_->clientLogReports();
  std::vector<std::string> reasons;
  for (const auto& report : reports) {
    reasons.push_back(report["reason"]);
    EXPECT_EQ(report["type"], "self_diagnose");
    EXPECT_EQ(report["context"]["run_id"], run_->runId());
    EXPECT_EQ(report["context"]["main_check"], "W7");
    EXPECT_EQ(report["context"]["build_commit"], "0123abcd");
    EXPECT_EQ(report["tags"]["build_commit"], "0123abcd");
  }
  // The two posts race each other to the service.
  std::sort(reasons.begin() + 1, reasons.end());
  EXPECT_EQ(reasons, (std::vector<std::string>{"detection", "fix", "recheck"}));
  for (const auto& report : reports) {
    // Checks both directions: the fix report carries the key, and the other two must not have it
    // at all.
    EXPECT_EQ(report["context"].contains("fix"), report["reason"] == "fix");
    if (report["reason"] == "fix") EXPECT_EQ(report["context"]["fix"]["action"], "port");
  }

  // Signed out: nothing more leaves.
  Api::setUserToken("");
  // With the token cleared, `current` yields false and report() returns before it spawns anything.
  // The poll runs whatever is ready, so a report sent by mistake would get its chance to raise the
  // count above 3.
  run_->report("recheck");
  io_.restart();
  io_.poll();
  EXPECT_EQ(service_->countReceived("/user/client-log"), 3u);
}

}  // namespace
}  // namespace zvk::troubleshoot
