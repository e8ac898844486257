#include "api/global_data/home_load_status.h"

#include <gtest/gtest.h>

#include "core/async/spawn.h"

namespace zvk::api {
namespace {

using R = HomeEmptyReason;
using S = HomeSection;

class HomeLoadStatusTest : public ::testing::Test {
 protected:
  void SetUp() override { status.reset(); }
  HomeLoadStatus& status = HomeLoadStatus::instance();
};

TEST_F(HomeLoadStatusTest, ClassifiesAnswers) {
  status.recordResponse(Json::parse(R"({"code":0,"data":{"user_data":{"user_id":0}}})"), "");
  EXPECT_EQ(status.issueFor(S::account), (HomeLoadResult{R::loginRequired, 0}));
  EXPECT_EQ(status.issueFor(S::nodes), (HomeLoadResult{R::loginRequired, 0}));
  EXPECT_TRUE(status.lastSuccessFor(S::account) && status.lastSuccessFor(S::nodes));

  status.reset();
  status.recordResponse(Json::parse(R"({"code":"30005","data":{}})"), "");
  EXPECT_EQ(status.issueFor(S::account), (HomeLoadResult{R::loginRequired, 30005}));
  EXPECT_FALSE(status.lastSuccessFor(S::account));

  status.recordResponse(Json::parse(R"({"code":0,"data":{}})"), "");
  EXPECT_EQ(status.issueFor(S::nodes), (HomeLoadResult{R::apiFailure, std::nullopt}));

  const std::pair<int, R> codes[] = {{30004, R::permissionDenied}, {30012, R::accountRestricted}, {500, R::apiFailure}};
  for (const auto& [code, reason] : codes) {
    status.recordResponse(Json{{"code", code}}, "");
    EXPECT_EQ(status.issueFor(S::account), (HomeLoadResult{reason, code}));
  }
}

TEST_F(HomeLoadStatusTest, LooksOnlyAtRequestedSections) {
  status.recordFailure(7);
  status.recordResponse(Json::parse(R"({"code":0,"data":{"node_group_list":[]}})"), "node_group_list");
  EXPECT_EQ(status.issueFor(S::nodes), (HomeLoadResult{R::empty, 0}));
  EXPECT_EQ(status.issueFor(S::account), (HomeLoadResult{R::apiFailure, 7}));

  status.recordResponse(Json::parse(R"({"code":0,"data":{"node_group_list":[],
      "user_data":{"user_id":5,"email":"a@b.c","vip_time_seconds":0}}})"),
                        "node_group_list");
  EXPECT_EQ(status.issueFor(S::nodes), (HomeLoadResult{R::planExpired, 0}));
  EXPECT_FALSE(status.issueFor(S::account));

  status.recordResponse(Json::parse(R"({"code":0,"data":{"user_data":{"user_id":5,"email":"a@b.c"},
      "node_group_list":[{"node_list":[{"node_id":1}]}, 3]}})"),
                        "");
  EXPECT_EQ(status.issueFor(S::nodes), (HomeLoadResult{R::apiFailure, std::nullopt}));
}

// A list the shell refuses whole leaves the home without nodes: the screen
// must say the load failed, not go on saying it is loading.
TEST_F(HomeLoadStatusTest, ANodeListOfTheWrongShapeIsAFailure) {
  struct Case {
    const char* what;
    const char* node;
    std::optional<HomeLoadResult> issue;
  };
  const Case cases[] = {
      {"well formed", R"({"node_id":1,"name":"a","server_port":443})", std::nullopt},
      {"a port as digits", R"({"node_id":"2","server_port":"443"})", std::nullopt},
      {"a port that is no number", R"({"node_id":1,"server_port":"abc"})", HomeLoadResult{R::apiFailure, std::nullopt}},
      {"no node id", R"({"name":"a"})", HomeLoadResult{R::apiFailure, std::nullopt}},
      {"a name that is no text", R"({"node_id":1,"name":7})", HomeLoadResult{R::apiFailure, std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    status.reset();
    const Json answer{{"code", 0}, {"data", {{"node_group_list", Json::array({{{"node_list", {Json::parse(c.node)}}}})}}}};
    status.recordResponse(answer, "node_group_list");
    EXPECT_EQ(status.issueFor(S::nodes), c.issue);
  }
}

TEST_F(HomeLoadStatusTest, FailureCodesOutOfRangeAreDroppedAndListenersHearEachCall) {
  int heard = 0;
  const auto id = status.addListener([&] { ++heard; });
  status.recordFailure(1234567);
  EXPECT_EQ(status.issueFor(S::account), (HomeLoadResult{R::apiFailure, std::nullopt}));
  status.recordFailure(502);
  EXPECT_EQ(status.issueFor(S::nodes), (HomeLoadResult{R::apiFailure, 502}));
  EXPECT_EQ(heard, 2);
  status.removeListener(id);
}

TEST_F(HomeLoadStatusTest, SecondRetryWhileRunningDoesNothing) {
  asio::io_context io;
  int runs = 0;
  core::runToEnd(io, [&]() -> Task<void> {
    auto executor = co_await asio::this_coro::executor;
    asio::steady_timer gate(executor, std::chrono::milliseconds(20));
    auto first = [&]() -> Task<void> {
      ++runs;
      co_await gate.async_wait(useTask);
    };
    core::spawnDetached(executor, status.retry(first));
    co_await asio::post(executor, asio::use_awaitable);
    EXPECT_TRUE(status.retrying());
    co_await status.retry([&]() -> Task<void> {
      ++runs;
      co_return;
    });
    EXPECT_EQ(runs, 1);
  }());
  EXPECT_FALSE(status.retrying());
  EXPECT_THROW(core::runToEnd(io, status.retry([]() -> Task<void> {
                 throw std::runtime_error("boom");
                 co_return;
               })),
               std::runtime_error);
  EXPECT_FALSE(status.retrying());
}

}  // namespace
}  // namespace zvk::api
