// The feedback form's and the troubleshooter's view of the last connection:
// per account, and the port fix that never leaves half a change behind.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "appdata/app_data.h"
#include "core/async/spawn.h"
#include "core/settings/settings.h"
#include "core/store/storage_interface.h"
#include "proxy/connection_state_machine.h"
#include "proxy/proxy_service.h"
#include "proxy/session_ports.h"

namespace zvk::proxy {
namespace {

// A store whose next writes can be refused.
class FlakyStorage final : public core::StorageInterface {
 public:
  // A key that was never written gives an empty optional rather than an error. Both coroutine
  // arguments here and below are taken by value, so they live in the coroutine's own frame.
  Task<std::optional<std::string>> getString(std::string key) override {
    auto it = values.find(key);
    co_return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  Task<void> setString(std::string key, std::string value) override {
    // The counter drops before the throw and the map stays untouched, so failures = 1 refuses
    // exactly the next write and lets the one after it through.
    if (failures > 0) {
      --failures;
      throw core::StorageWriteError("Storage write failed (disk full)");
    }
    values[std::move(key)] = std::move(value);
    co_return;
  }
  Task<void> remove(std::string key) override {
    values.erase(key);
    co_return;
  }
  bool isPersistent() const override { return true; }

  // The stored node setting, null when absent.
  Json storedNode(const std::string& key) const {
    // Reads the stored JSON text itself and not core::Settings, so a test can tell a value that
    // reached the store from one held only in memory.
    const auto it = values.find("nodeSettings");
    if (it == values.end()) return nullptr;
    return Json::parse(it->second).value(key, Json());
  }

  std::map<std::string, std::string> values;
  // How many of the coming setString calls throw; reads and removes are not affected.
  int failures = 0;
};

// The service, the state machine, the ports, the settings and the app data are all static, so they
// are reset on both sides of each test. Otherwise a failure or port left by one test would show up
// in the next.
class FeedbackDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ProxyService::resetForTests();
    ConnectionStateMachine::resetForTests();
    // Its safety timer lives on a loop nobody runs: a transition here only has to be under way.
    ConnectionStateMachine::install({machineIo_.get_executor(), nullptr, [](const Json&) {}});
    SessionPorts::resetForTests();
    core::Settings::reset();
    core::runToEnd(io_, core::Settings::init(storage_));
    // The sync forgets the failure when the sign-in token is empty, so the tests start with one in
    // place.
    appdata::AppData::apiBody["data"] = Json{{"user_data", {{"token", "tok"}}}};
  }
  void TearDown() override {
    ProxyService::resetForTests();
    ConnectionStateMachine::resetForTests();
    SessionPorts::resetForTests();
    core::Settings::reset();
    appdata::AppData::localData = Json::object();
    appdata::AppData::apiBody["data"] = Json::object();
  }
  // Replaces the user but leaves the token alone. The id is Json because both numbers and strings
  // must be accepted.
  static void signIn(const Json& userId) { appdata::AppData::localData["user"] = Json{{"user_id", userId}}; }

  asio::io_context io_, machineIo_;
  std::shared_ptr<FlakyStorage> storage_ = std::make_shared<FlakyStorage>();
};

TEST_F(FeedbackDataTest, FailureBelongsToTheAccountThatHadIt) {
  signIn(42);
  // The numeric id 42 is stored with the failure as the text "42", the form feedbackAccountId
  // gives.
  ProxyService::rememberFeedbackFailure("native_start", "port_conflict");
  auto report = ProxyService::collectFeedbackDiagnostics();
  EXPECT_EQ(report["failure_stage"], "native_start");
  EXPECT_EQ(report["failure_reason"], "port_conflict");
  EXPECT_EQ(report["platform"], "windows");
  EXPECT_EQ(report["connection_state"], "disconnected");

  // The same account re-read keeps it; another account reads none, also after switching back.
  ProxyService::syncFeedbackDiagnosticAccount();
  EXPECT_EQ(ProxyService::collectFeedbackDiagnostics()["failure_reason"], "port_conflict");
  signIn("43");
  // No sync has run since the switch to 43, so the report itself must already hide the failure of
  // 42.
  EXPECT_EQ(ProxyService::collectFeedbackDiagnostics()["failure_stage"], "none");
  EXPECT_EQ(ProxyService::collectFeedbackDiagnostics()["failure_reason"], "none");
  // This sync sees "43" against the stored "42" and drops the failure for good, which is why
  // signing in as 42 again still reads none.
  ProxyService::syncFeedbackDiagnosticAccount();
  signIn(42);
  EXPECT_EQ(ProxyService::collectFeedbackDiagnostics()["failure_reason"], "none");

  // A signed-out session forgets it even for the same account.
  ProxyService::rememberFeedbackFailure("control_port", "readiness_timeout");
  // Only the token goes; the user id is still 42. The sync must therefore forget because of the
  // missing token and not because of a changed account.
  appdata::AppData::apiBody["data"] = Json::object();
  ProxyService::syncFeedbackDiagnosticAccount();
  EXPECT_EQ(ProxyService::collectFeedbackDiagnostics()["failure_reason"], "none");
}

TEST_F(FeedbackDataTest, NoAccountIsNeverRemembered) {
  // The number 0 and the text "0" both become "0", while the empty text and null both become an
  // empty id. rememberFeedbackFailure returns early on either.
  for (const Json& id : {Json(0), Json("0"), Json(""), Json()}) {
    signIn(id);
    ProxyService::rememberFeedbackFailure("native_start", "native_false");
    EXPECT_EQ(ProxyService::collectFeedbackDiagnostics()["failure_reason"], "none") << id;
  }
}

TEST_F(FeedbackDataTest, NodeAndModeReadAsTheirTextForms) {
  struct Case {
    Json nodeId, mode;
    std::int64_t wantNode, wantMode;
  };
  // Text that is a number counts as that number, "abc" becomes node 0, and 2147483648, one above
  // the largest 32-bit signed value, becomes 0 too. Modes outside 1 to 4, such as 7, 0 and -1,
  // fall back to 1.
  for (const auto& c : std::vector<Case>{{12, 3, 12, 3},
                                         {"12", "2", 12, 2},
                                         {"abc", 7, 0, 1},
                                         {0, 0, 0, 1},
                                         {2147483648LL, -1, 0, 1},
                                         {nullptr, nullptr, 0, 1}}) {
    appdata::AppData::localData = Json{{"selectedNode", {{"node_id", c.nodeId}}}, {"selectedProxyMode", c.mode}};
    const auto report = ProxyService::collectFeedbackDiagnostics();
    EXPECT_EQ(report["node_id"], c.wantNode) << c.nodeId;
    EXPECT_EQ(report["proxy_mode"], c.wantMode) << c.mode;
  }
}

TEST_F(FeedbackDataTest, PortFixMovesTheSessionPorts) {
  SessionPorts::adopt(20001, 20002);
  core::runToEnd(io_, ProxyService::saveWindowsDiagnosticMixedPort(24000));
  EXPECT_EQ(SessionPorts::mixedPort(), 24000);
  // The controller port is cleared along with the move. controllerSecretFor gives no secret for
  // port 0, so nothing is handed out until a new port is set.
  EXPECT_EQ(SessionPorts::controllerPort(), 0);
  EXPECT_EQ(storage_->storedNode("nodeCustomMixedPort"), 24000);
  EXPECT_EQ(ProxyService::diagnosticConfiguredPort(), 24000);

  // None clears the custom port and goes back to the default.
  core::runToEnd(io_, ProxyService::saveWindowsDiagnosticMixedPort(std::nullopt));
  EXPECT_EQ(SessionPorts::mixedPort(), SessionPorts::kDefaultMixedPort);
  EXPECT_TRUE(core::Settings::getNode("nodeCustomMixedPort").is_null());
  EXPECT_EQ(ProxyService::diagnosticConfiguredPort(), 10793);
}

TEST_F(FeedbackDataTest, PortFixRefusesBadPortsAndTransitions) {
  SessionPorts::adopt(20001, 20002);
  // Values on both sides of the port range: 65536 is the first one past the top.
  for (const int port : {-1, 65536, 70000}) {
    try {
      core::runToEnd(io_, ProxyService::saveWindowsDiagnosticMixedPort(port));
      ADD_FAILURE() << port << " was accepted";
    } catch (const std::logic_error& error) {
      EXPECT_STREQ(error.what(), "Cannot change diagnostic port");
    }
  }
  // From here the port is a good one, so the refusal can only come from the transition under way.
  // The checks after it prove that none of the four refused calls touched the ports or the
  // setting.
  ASSERT_TRUE(ConnectionStateMachine::transition(ProxyConnectionState::connecting, "user_manual_connect"));
  EXPECT_THROW(core::runToEnd(io_, ProxyService::saveWindowsDiagnosticMixedPort(24000)), std::logic_error);
  EXPECT_EQ(SessionPorts::mixedPort(), 20001);
  EXPECT_EQ(SessionPorts::controllerPort(), 20002);
  EXPECT_TRUE(core::Settings::getNode("nodeCustomMixedPort").is_null());
}

TEST_F(FeedbackDataTest, PortFixRollsBackWhenTheStoreFailsOnce) {
  // This seed write has to come before failures is set, or it would use up the one refusal itself.
  core::runToEnd(io_, core::Settings::setNode("nodeCustomMixedPort", 23000));
  SessionPorts::adopt(23000, 20002);
  storage_->failures = 1;
  // The write of 24000 is refused and the error reaches the caller. The store accepts writes again
  // after that, so ports, memory and store must all be back at 23000.
  EXPECT_THROW(core::runToEnd(io_, ProxyService::saveWindowsDiagnosticMixedPort(24000)), core::StorageWriteError);
  EXPECT_EQ(SessionPorts::mixedPort(), 23000);
  EXPECT_EQ(SessionPorts::controllerPort(), 20002);
  EXPECT_EQ(core::Settings::getNode("nodeCustomMixedPort"), 23000);
  EXPECT_EQ(storage_->storedNode("nodeCustomMixedPort"), 23000);
}

}  // namespace
}  // namespace zvk::proxy
