// The typed client of the runner's proxy-service channel: one function per
// method, each with its own time-out. Replies are handed back as they came;
// the records are read by their callers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "runner/channels.h"

namespace zvk::runner {

class ProxyServiceChannel {
 public:
  using Ms = Channels::Ms;

  // The documented waits, and ours for the methods that had none.
  static constexpr Ms kStartVpnTun{65'000};
  static constexpr Ms kStartVpn{20'000};
  static constexpr Ms kReloadProxy{5'000};
  static constexpr Ms kStopVpn{8'000};
  static constexpr Ms kTunLease{2'000};
  static constexpr Ms kTunInstallationResult{7'000};
  static constexpr Ms kTunResetInstallFailure{5'000};
  static constexpr Ms kCheckVpnIsOpen{5'000};
  static constexpr Ms kIsCurrentProcessAdmin{3'000};
  static constexpr Ms kSetLogEnabled{3'000};
  static constexpr Ms kTestRouteRuntime{10'000};
  static constexpr Ms kBuildIdentity{500};
  static constexpr Ms kRestoreWindow{2'000};
  static constexpr Ms kSetTitleBarDarkMode{2'000};
  static constexpr Ms kSetAutoStartOnBoot{5'000};
  static constexpr Ms kDiagSoftware{1'000};

  // The process's channels by default.
  ProxyServiceChannel() : channels_(&Channels::current()) {}
  explicit ProxyServiceChannel(Channels& channels) : channels_(&channels) {}

  // `longWait`: TUN is on and the proxy mode is not 4; the start may pass the core service.
  Task<CallResult> startVpn(Json request, bool longWait);
  Task<CallResult> reloadProxy(Json request);
  // Without a ticket the argument is absent (null).
  Task<CallResult> stopVpn(std::optional<std::int64_t> diagnosticResidualTicket = std::nullopt);
  Task<CallResult> tunLease();
  Task<CallResult> tunInstallationResult();
  Task<CallResult> tunResetInstallFailure();
  Task<CallResult> checkVpnIsOpen(bool enableTun);
  Task<CallResult> isCurrentProcessAdmin();
  Task<CallResult> setLogEnabled(bool enabled, std::string level);
  // {"input", "proxyMode", "rules", "mainNodeName"}
  Task<CallResult> testRouteRuntime(Json argument);
  Task<CallResult> buildIdentity();
  Task<CallResult> restoreWindow(bool focus = true);
  Task<CallResult> setTitleBarDarkMode(bool isDark);
  Task<CallResult> setAutoStartOnBoot(bool enable);
  Task<CallResult> diagSoftware();
  // The troubleshooter's other diagnostic methods, each with its caller's wait.
  Task<CallResult> diagnostic(std::string method, Json argument, Ms timeout);

 private:
  Task<CallResult> call(std::string method, Json argument, Ms timeout);
  Channels* channels_;
};

}  // namespace zvk::runner
