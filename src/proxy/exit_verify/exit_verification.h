// Verification of a running core's REALITY exits through its local controller,
// the protocol holds that make later configurations start on trojan after a
// REALITY failure, the core version for protocol reports, the exits that
// custom rules use, and the revocation of a withdrawn REALITY-only node.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/async/async.h"
#include "core/util/json.h"
#include "psox/exit/windows_protocol_reports.h"
#include "psox/exit/windows_reality.h"
#include "psox/exit/windows_reality_exit.h"

namespace zvk::proxy {

class ExitVerification {
 public:
  using StillCurrent = std::function<bool()>;
  using OnSelector = std::function<void(const std::string& protocol, bool selected)>;

  static constexpr std::int64_t kProtocolHoldMs = 1'800'000;

  // `attempt` may be null.
  static Task<psox::WindowsRealityResult> verifyDesktopReality(psox::WindowsRealityExit& exit, StillCurrent isCurrent,
                                                               psox::WindowsProtocolAttempt* attempt,
                                                               OnSelector onSelector = {}, bool waitForController = false);
  // True while the running configuration, attempt, controller port and sign-in
  // token are the ones of now, nobody asked to disconnect and the state is live.
  static StillCurrent desktopRealityGuard(const std::shared_ptr<Json>& runningConfig);

  static psox::WindowsProtocolAttempt windowsProtocolAttempt(const psox::WindowsRealityExit& exit, const std::string& source,
                                                             const std::string& role);
  static std::int64_t windowsExitNodeId(const psox::WindowsRealityExit& exit);
  static std::string windowsExitProtocol(const psox::WindowsRealityExit& exit);
  static std::string desktopProtocolHoldKey(const psox::WindowsRealityExit& exit);

  static void pruneDesktopProtocolHolds();
  // Starts held exits of a freshly built configuration on their trojan member (in place).
  static void applyDesktopProtocolHolds(const std::shared_ptr<Json>& config);
  // Hold key -> hold end on the holds' clock (tests and the drift check read it).
  static const std::map<std::string, std::int64_t>& protocolHolds();
  static std::int64_t holdClockMs();

  // The core's version for the current connection attempt; "unknown" until known.
  static Task<std::string> windowsCoreVersion();
  // The version found for this attempt id, else "unknown".
  static std::string coreVersionFor(const std::string& attemptId);

  // Custom rules' REALITY exits, two at a time; a call while one runs is dropped.
  static Task<void> verifyWindowsRuleExits(bool afterLoad = false);
  static bool desktopRealityConfigChanged(const std::shared_ptr<Json>& config);
  static Task<void> revokeRealitySelection();

  static void resetForTests();
};

}  // namespace zvk::proxy
