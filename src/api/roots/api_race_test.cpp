#include <gtest/gtest.h>

#include "api/testing/standin_roots_test.h"
#include "core/log/log_capture.h"

namespace zvk::api {
namespace {

using standins::Fault;

class RaceTest : public test_support::StandinRootsTest {
 protected:
  // The roots become the race's candidates; the current root is elsewhere.
  std::string useCandidates(const std::vector<std::string>& roots) {
    std::string list;
    for (const auto& root : roots) list += (list.empty() ? "" : ",") + root;
    auto elsewhere = closedRoot();
    Api::setBuiltInRoots(elsewhere, list);
    Api::setRuntimeApiRootUrl(elsewhere);
    return elsewhere;
  }
  std::optional<std::string> probe(const std::string& root, std::optional<Ms> budget = std::nullopt) {
    return drive(Api::probeWithUserApp(root, core::CancelToken(), budget));
  }
  static std::vector<std::string> apiLines(const core::LogCapture& capture) {
    std::vector<std::string> lines;
    for (const auto& line : capture.lines()) {
      if (line.tag == "/common/Api") lines.push_back(line.message);
    }
    return lines;
  }
};

TEST_F(RaceTest, LegacyRaceIsWonByTheRootThatAnswersAndTheOthersAreCancelled) {
  service(0).setFault("/user/app", *Fault::parse("30018:120"));
  service(1).setFault("/user/app", *Fault::parse("slow:8000"));
  service(2).setFault("/user/app", *Fault::parse("slow:8000"));
  service(3).setFault("/user/app", *Fault::parse("slow:1000"));
  const auto current =
      useCandidates({service(0).tlsRoot(), service(1).tlsRoot(), service(2).tlsRoot(), service(3).tlsRoot()});
  core::LogCapture capture;

  const auto winner = drive(Api::raceProbeApiUrl(core::CancelToken()));
  ASSERT_TRUE(winner);
  EXPECT_EQ(winner->url, service(3).tlsRoot());
  EXPECT_EQ(Json::parse(winner->data)["data"], service(3).api().appData());
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(service(i).countReceived("/user/app"), 1u) << i;
  const auto request = service(3).received().at(0);
  EXPECT_EQ(request.channel, "legacy");
  EXPECT_EQ(request.params, (Json{{"connected", 0}, {"force_load", 0}, {"fields", ""}}));
  // The two slow losers' requests were dropped long before their answers were due.
  EXPECT_GE(finished_, Ms(1000));
  EXPECT_LT(drained_, Ms(6000));
  EXPECT_FALSE(capture.contains("竞速请求失败", "/common/Api"));
  EXPECT_TRUE(capture.contains("竞速：✓ (", "/common/Api"));
  // The merchant mismatch lost and is blacklisted; the race adopts nothing itself.
  EXPECT_TRUE(capture.contains("竞速：商户ID不匹配(30018)，拉黑", "/common/Api"));
  EXPECT_TRUE(Api::isMerchantBlacklisted(service(0).tlsRoot()));
  EXPECT_EQ(Api::runtimeApiRootUrl(), current);
}

TEST_F(RaceTest, TransportPingsFirstAndAsksOnlyTheWinnerForTheData) {
  trustTransportOf(0);
  test_support::SilentListener silent[3];
  useCandidates({service(0).plainRoot(), silent[0].root(), silent[1].root(), silent[2].root()});

  const auto winner = drive(Api::raceProbeApiUrl(core::CancelToken()));
  ASSERT_TRUE(winner);
  // A plain http root serves through the sealed transport.
  EXPECT_EQ(winner->url, service(0).plainRoot());
  EXPECT_EQ(Json::parse(winner->data)["data"], service(0).api().appData());
  const auto received = service(0).received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].channel, "transport");
  EXPECT_EQ(received[0].path, "/user/app");
  // Every silent root was reached and its connection closed by the client.
  EXPECT_LT(drained_, Ms(4000));
  for (const auto& listener : silent) {
    // Under load the listener may accept only after the race is over.
    for (int i = 0; i < 100 && (listener.accepted() == 0 || listener.closed() < listener.accepted()); ++i) {
      std::this_thread::sleep_for(Ms(20));
    }
    EXPECT_GE(listener.accepted(), 1);
    EXPECT_EQ(listener.closed(), listener.accepted());
  }
}

TEST_F(RaceTest, NoWinnerWhenEveryProbeTimesOutOrTheRaceIsCancelled) {
  test_support::SilentListener silent;
  useCandidates({silent.root()});
  core::LogCapture capture;
  std::optional<std::optional<RaceWinner>> result;
  // The result's address is a parameter, so it lives in the coroutine frame:
  // a capture would die with the lambda at the end of this statement.
  core::spawnDetached(io_, [](std::optional<std::optional<RaceWinner>>* out) -> Task<void> {
    *out = co_await Api::raceProbeApiUrl(core::CancelToken());
  }(&result));
  for (int i = 0; i < 250 && silent.accepted() == 0; ++i) {
    clock_.advance(io_, Ms(0));
    io_.run_for(Ms(20));
  }
  ASSERT_EQ(silent.accepted(), 1);
  // The probe's own 5 s limit ends the only attempt, and with it the race.
  clock_.advance(io_, Ms(4999));
  EXPECT_FALSE(result);
  clock_.advance(io_, Ms(1));
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, std::nullopt);
  EXPECT_TRUE(capture.contains("竞速请求失败", "/common/Api"));

  core::CancelToken cancelled;
  cancelled.cancel();
  EXPECT_EQ(drive(Api::raceProbeApiUrl(cancelled)), std::nullopt);
  Api::setBuiltInRoots(Api::runtimeApiRootUrl(), "{CONF_API_ROOT_LIST}");
  EXPECT_EQ(drive(Api::raceProbeApiUrl(core::CancelToken())), std::nullopt);
  EXPECT_EQ(silent.accepted(), 1);
}

TEST_F(RaceTest, RaceProbesAndDiagnosticProbesJudgeAnswersApart) {
  const auto root = service(0).tlsRoot();
  struct Case {
    const char* fault;
    bool raceAccepts;
    bool diagnosticAccepts;
    const char* raceLine;
  };
  const Case cases[] = {
      {"short:99", false, true, "竞速：响应过短 (99)"},
      {"short:100", true, true, "竞速：✓ (100 bytes)"},
      {"500", false, false, "竞速 HTTP 500"},
      {"30018:120", false, false, "竞速：商户ID不匹配(30018)，拉黑"},
      {"reset", false, false, "竞速请求失败"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    Api::resetForTests();
    service(0).setFault("/user/app", *Fault::parse(c.fault));
    core::LogCapture capture;
    EXPECT_EQ(probe(root, Ms(2600)).has_value(), c.diagnosticAccepts);
    EXPECT_EQ(apiLines(capture), std::vector<std::string>{});
    EXPECT_FALSE(Api::isMerchantBlacklisted(root));
    EXPECT_EQ(probe(root).has_value(), c.raceAccepts);
    const auto lines = apiLines(capture);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with(c.raceLine)) << lines[0];
    EXPECT_EQ(Api::isMerchantBlacklisted(root), std::string(c.fault).starts_with("30018"));
  }
  const auto requests = service(0).received();
  EXPECT_EQ(requests.at(0).params,
            (Json{{"connected", 0}, {"force_load", 1}, {"fields", "app_image_text_data"}}));
  EXPECT_EQ(requests.at(1).params, (Json{{"connected", 0}, {"force_load", 0}, {"fields", ""}}));
  EXPECT_TRUE(requests.at(0).headers.contains("X-Client-Timezone"));
}

TEST_F(RaceTest, ProbeRefusesCancelledTokensAndClearTextRoots) {
  core::CancelToken cancelled;
  cancelled.cancel();
  EXPECT_EQ(drive(Api::probeWithUserApp(service(0).tlsRoot(), cancelled)), std::nullopt);
  EXPECT_EQ(probe(service(0).plainRoot()), std::nullopt);
  // The scheme is case-blind: an upper-case one is as clear as the other.
  EXPECT_EQ(probe("HTTP" + service(0).plainRoot().substr(4)), std::nullopt);
  EXPECT_EQ(service(0).countReceived("/user/app"), 0u);
  // A trailing "/" is dropped.
  EXPECT_TRUE(probe(service(0).tlsRoot() + "/"));
}

}  // namespace
}  // namespace zvk::api
