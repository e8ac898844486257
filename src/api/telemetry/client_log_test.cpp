#include "api/telemetry/client_log.h"

#include <gtest/gtest.h>

#include "api/testing/standin_api_test.h"
#include "appdata/toasts.h"

namespace zvk::api {
namespace {

using standins::Fault;

class ClientLogTest : public test_support::StandinApiTest {
 protected:
  void SetUp() override {
    StandinApiTest::SetUp();
    core::runToEnd(io_, Api::initEnvironment());
    previousSink_ = appdata::Toasts::setSink([this](const appdata::Toast& toast) { toasts_.push_back(toast.text); });
  }
  void TearDown() override {
    appdata::Toasts::setSink(std::move(previousSink_));
    StandinApiTest::TearDown();
  }

  std::vector<std::string> toasts_;
  appdata::Toasts::Sink previousSink_;
};

TEST_F(ClientLogTest, PostsTheReportAndToastsNoReplyMessage) {
  struct Case {
    const char* what;
    const char* fault;
    bool accepted;
  };
  const Case cases[] = {
      {"accepted", nullptr, true},
      {"refused with a message", "code:40001", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    service_->clearFaults();
    service_->clearReceived();
    if (c.fault) service_->setFault("/user/client-log", *Fault::parse(c.fault));
    const Json report{{"type", "probe"}, {"reason", "test"}, {"context", {{"n", 1}}}};
    const Json answer = core::runToEnd(io_, postClientLog(report));
    EXPECT_EQ(Api::isResponseOk(answer), c.accepted) << answer.dump();
    ASSERT_EQ(service_->countReceived("/user/client-log"), 1u);
    EXPECT_EQ(service_->received().back().params.value("type", ""), "probe");
    EXPECT_EQ(toasts_, std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace zvk::api
