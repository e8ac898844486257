// A platform with fixed answers for the checks' tests: each operation gives
// its field and notes its name, fixes are recorded and answer `fixAnswer`.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/async/spawn.h"
#include "troubleshoot/checks/fix_maker.h"
#include "troubleshoot/checks/windows_checks.h"
#include "troubleshoot/platform/windows_diag_platform.h"

namespace zvk::troubleshoot::checks::testing {

struct FixCall {
  WindowsFix fix;
  std::optional<std::int64_t> cleanupTicket;
  std::optional<std::int64_t> replacement;
};

class FakeCheckPlatform : public WindowsDiagPlatform {
 public:
  std::array<int, 2> internetAnswer{204, 204};
  WindowsBackendResult backendAnswer{.alternate = false, .available = true, .offsetSeconds = 0};
  std::optional<WindowsStartupResult> startupAnswer;
  WindowsCoreResult coreAnswer{};
  int loopbackAnswer = 0;
  WindowsCorePortsResult corePortsAnswer{};
  WindowsControllerResult controllerAnswer{};
  WindowsSelectorResult selectorAnswer{};
  WindowsPortsResult portsAnswer{};
  std::optional<std::vector<std::string>> softwareAnswer = std::vector<std::string>{};  // none: the list cannot be read
  std::string systemProxyAnswer = "off";
  std::optional<WindowsTunResult> tunAnswer;
  WindowsNodeResult nodesAnswer{};
  WindowsExternalResult externalAnswer{};
  std::optional<DiagChange> fixAnswer;

  RepairRevision revision{};
  bool isConnected = false;
  bool tunOn = false;
  // The connection state after the external probe, when it changes during it.
  std::optional<bool> connectedAfterExternal;

  std::vector<std::string> asked;  // operations in the order called
  std::vector<FixCall> fixCalls;

  // The connection as this fake says it is.
  ConnectionFacts facts() {
    return {.connected = [this] { return isConnected; }, .tunEnabledBySettings = [this] { return tunOn; }};
  }

  Task<std::array<int, 2>> internet(DiagContextPtr) override { co_return note("internet", internetAnswer); }
  Task<WindowsBackendResult> backend(DiagContextPtr) override { co_return note("backend", backendAnswer); }
  Task<std::optional<WindowsStartupResult>> startup() override { co_return note("startup", startupAnswer); }
  Task<WindowsCoreResult> core() override { co_return note("core", coreAnswer); }
  Task<int> loopback() override { co_return note("loopback", loopbackAnswer); }
  Task<WindowsCorePortsResult> corePorts(DiagContextPtr) override { co_return note("corePorts", corePortsAnswer); }
  Task<WindowsControllerResult> controller(DiagContextPtr) override { co_return note("controller", controllerAnswer); }
  Task<WindowsSelectorResult> selector(DiagContextPtr) override { co_return note("selector", selectorAnswer); }
  Task<WindowsPortsResult> ports() override { co_return note("ports", portsAnswer); }
  Task<std::vector<std::string>> software() override {
    asked.emplace_back("software");
    if (!softwareAnswer) throw std::logic_error("Cannot read installed software");
    co_return *softwareAnswer;
  }
  Task<std::string> systemProxy() override { co_return note("systemProxy", systemProxyAnswer); }
  Task<std::optional<WindowsTunResult>> tun() override { co_return note("tun", tunAnswer); }
  Task<WindowsNodeResult> nodes(DiagContextPtr) override { co_return note("nodes", nodesAnswer); }
  Task<WindowsExternalResult> external(DiagContextPtr) override {
    if (connectedAfterExternal) isConnected = *connectedAfterExternal;
    co_return note("external", externalAnswer);
  }
  Task<std::optional<DiagChange>> fix(WindowsFix fix, std::optional<std::int64_t> cleanupTicket,
                                      std::optional<std::int64_t> replacement) override {
    fixCalls.push_back({fix, cleanupTicket, replacement});
    co_return fixAnswer;
  }
  RepairRevision repairRevision() const override { return revision; }

 private:
  template <class T>
  T note(const char* operation, const T& answer) {
    asked.emplace_back(operation);
    return answer;
  }
};

// A dependency's result with only a status, or with evidence.
inline DiagResult resultOf(DiagStatus status, Json evidence = Json::object()) {
  DiagResult out;
  out.status = status;
  out.evidence = std::move(evidence);
  return out;
}

// W8's result having found these software keys (W8 lists them sorted).
inline DiagResult softwareFound(std::vector<std::string> keys) {
  return resultOf(keys.empty() ? DiagStatus::normal : DiagStatus::abnormal, Json{{"software", keys}});
}

inline DiagContextPtr contextOf(std::map<std::string, DiagResult> results = {}, bool isRecheck = false,
                                bool afterReconnect = false) {
  return std::make_shared<const DiagCheckContext>(std::move(results), isRecheck, afterReconnect);
}

// A fake platform, the fix maker over it, and a loop to run fixes on.
class FakePlatformTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeCheckPlatform> platform = std::make_shared<FakeCheckPlatform>();
  FixMaker fixes{platform};
  asio::io_context io;

  // Applies the fix and gives the one platform call it made.
  FixCall applied(const std::shared_ptr<const DiagFix>& fix) {
    platform->fixCalls.clear();
    core::runToEnd(io, fix->apply());
    if (platform->fixCalls.size() != 1) throw std::logic_error("the fix did not reach the platform once");
    return platform->fixCalls.front();
  }
};

}  // namespace zvk::troubleshoot::checks::testing
