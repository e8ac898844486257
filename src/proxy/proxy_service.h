// Connection control of the client: connect (connect_road.cpp), the native
// start and reload through the runner (native_start.cpp), stop, reload,
// restart and proxy mode (stop_reload.cpp), and the node switch through the
// running core's selector (node_switch.cpp). One static owner, on the event loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/async.h"
#include "core/util/json.h"
#include "proxy/native_start_records.h"
#include "proxy/process_table.h"

namespace zvk::proxy {

enum class ProxyReloadSource { userSwitchNode, configSync, networkRestore, selfHeal, other };

// "user_switch_node", "config_sync", "network_restore", "self_heal", "other".
std::string_view reloadSourceWord(ProxyReloadSource source);
// Silent sources reload while the user keeps seeing "connected".
bool isSilentReload(ProxyReloadSource source);

// What the runner said about a leftover core at a stop that carried a ticket.
struct WindowsResidualCleanup {
  std::string diagnosticId;
  std::int64_t residualCleanedMs = 0;

  static std::optional<WindowsResidualCleanup> fromNative(const Json& reply, const std::string& attemptId);
  bool operator==(const WindowsResidualCleanup&) const = default;
};

// The troubleshooter's memory of the last start of an attempt.
struct DiagnosticStartRecord {
  std::string attemptKey;
  int code = 0;
  std::optional<diag::WindowsStartupIssue> issue;
  bool residual = false;  // a left-over TUN adapter was seen in this attempt
};

// The last connection failure remembered for the feedback form, per account.
struct FeedbackFailure {
  std::string accountId;
  std::string reason;
  std::string stage;
};

// The troubleshooter's facts of the last owned start.
struct WindowsDiagnosticStartup {
  std::optional<int> socketError;  // of the last port readiness check
  std::string category = "none";   // the start's failure category
  bool tunFallback = false;
  bool operator==(const WindowsDiagnosticStartup&) const = default;
};

// The proxy service's static state (one owner, the event loop).
struct ProxyServiceStatics {
  std::string attemptId;
  std::uint64_t idSequence = 0;
  std::string acceptedAttemptKey;
  int failureCount = 0;
  bool forcedTrace = false;
  std::string failureDetail;
  std::string readinessText;
  std::string readinessAttemptId;
  std::optional<int> coreVerifiedPort;
  std::optional<std::int64_t> lastDiagnosticsReportMs;
  std::optional<std::int64_t> lastSlowReportMs;
  bool precededBySlowReport = false;
  std::vector<std::int64_t> slowReportTimes;
  std::optional<bool> isAdmin;
  bool manualDisconnect = false;
  std::optional<WindowsResidualCleanup> residualCleanup;
  std::shared_ptr<Json> runningConfig;
  std::optional<std::string> leaseSecret;
  std::optional<std::string> sessionSecret;
  bool tunFallback = false;
  std::optional<StartVpnResult> lastStartResult;
  std::optional<DiagnosticStartRecord> diagnosticStart;
  std::optional<FeedbackFailure> feedbackFailure;
  std::string coreStartedFor;  // attempt id whose native start succeeded, until a native stop
  std::string lastSelectorError;
  ProcessTable* processTable = nullptr;
};

class ProxyService {
 public:
  using StillCurrent = std::function<bool()>;

  // --- connect road ---
  // true: connected (or already); false: refused, failed or overtaken; nothing:
  // no node selected, or the native start raised.
  static Task<std::optional<bool>> startProxy();
  // Every user connect calls this first ("user_manual_connect", "tray_connect").
  static void clearManualDisconnectRequested(const std::string& reason);
  // prefix + "-" + microseconds in base 36 + "-" + sequence.
  static std::string newDiagnosticId(std::string_view prefix);

  // --- native start ---
  // The domestic resolver when the user set none (AliDNS, public and anycast in
  // mainland China): the start, the preview and the settings' hint use it.
  static constexpr char kDefaultDomesticDns[] = "223.5.5.5";
  static bool isTunModeEnabledBySettings();
  static bool isTunModeActive();

  // --- stop, reload, restart, proxy mode ---
  // Whether the client is not connected afterwards.
  static Task<bool> stopProxy(bool userInitiated = false);
  static void markManualDisconnectRequested(const std::string& reason);
  static Task<std::optional<bool>> reloadProxy(ProxyReloadSource source, bool fromSelector = false);
  static Task<void> restartProxy();
  static Task<void> reloadOrRestartProxy();
  static Task<int> setProxyMode(int mode);
  // Whether the runner reports a running core; none when it gave no answer
  // (a time-out or a channel error).
  static Task<std::optional<bool>> checkVpnIsOpen();
  static Task<void> clearTunFallback(bool resetInstall);

  // --- node switch ---
  // true: handled (switched, handed to a reload, or overtaken); false: the caller reloads.
  static Task<bool> switchNodeViaSelector();
  static Task<bool> clashApiSelectOutbound(int controllerPort, std::string selector, std::string member,
                                           StillCurrent guard);

  // --- what other parts and tests read ---
  static const std::string& currentAttemptId() { return s_.attemptId; }
  static bool manualDisconnectRequested() { return s_.manualDisconnect; }
  static std::shared_ptr<Json> runningConfig() { return s_.runningConfig; }
  static const std::optional<std::string>& leaseSecret() { return s_.leaseSecret; }
  // The secret every controller call sends: the lease's in TUN mode, the session's otherwise.
  static std::optional<std::string> controllerSecretFor(int port);
  static const std::optional<StartVpnResult>& lastStartResult() { return s_.lastStartResult; }
  static const std::optional<WindowsResidualCleanup>& residualCleanup() { return s_.residualCleanup; }
  static const std::string& failureDetail() { return s_.failureDetail; }
  static const std::string& portReadinessText() { return s_.readinessText; }
  static const std::string& lastSelectorError() { return s_.lastSelectorError; }
  static int consecutiveFailures() { return s_.failureCount; }
  static bool forcedTrace() { return s_.forcedTrace; }
  static bool precededBySlowReport() { return s_.precededBySlowReport; }
  // A slow-start report is about to be queued: false (none goes) when the last
  // went less than 60 s ago; else its time is noted and the start is marked as
  // preceded by it.
  static bool noteSlowReportQueued();
  // The runner's isCurrentProcessAdmin answer, once a start asked for it.
  static std::optional<bool> processAdminAnswer() { return s_.isAdmin; }
  static bool tunFallback() { return s_.tunFallback; }
  static std::optional<int> coreVerifiedPort() { return s_.coreVerifiedPort; }
  // The troubleshooter's view of the last start: its Win32 code and problem.
  static std::optional<StartDiagnosticFailure> windowsDiagnosticStartFailure();
  // Whether the last accepted start is the current attempt's, for the selected node.
  static bool ownsWindowsDiagnosticStartup();
  static void recordDiagnosticStartFailure(const std::string& attemptKey, const StartVpnResult& result);

  // --- feedback and troubleshooter data (feedback_data.cpp) ---
  // `user_id` of the signed-in user as text, "" without one.
  static std::string feedbackAccountId();
  // Kept only for a real account (not "" and not "0").
  static void rememberFeedbackFailure(const std::string& stage, const std::string& reason);
  // platform, app_version, connection_state, node_id, proxy_mode, failure_stage, failure_reason.
  static Json collectFeedbackDiagnostics();
  // Forgets the failure once the session ends or another account signs in.
  static void syncFeedbackDiagnosticAccount();
  // This platform records no connection drops.
  static bool hasRecentDiagnosticDrop() { return false; }
  static WindowsDiagnosticStartup windowsDiagnosticStartup();
  static std::optional<WindowsResidualCleanup> windowsDiagnosticResidualCleanup();
  // The troubleshooter's move of the mixed port (nothing: the default). Throws
  // std::logic_error "Cannot change diagnostic port" during a transition or for
  // a port outside 0..65535, and the store's error after putting the ports and
  // the setting back.
  static Task<void> saveWindowsDiagnosticMixedPort(std::optional<int> port);
  // The custom mixed port when set, else 10793.
  static int diagnosticConfiguredPort();

  // --- configuration preview and route test (config_preview.cpp) ---
  // The configuration a start would build for the selected node, indented;
  // nothing without a node. Starts nothing and writes no file.
  static Task<std::optional<std::string>> generateCurrentConfigJson();
  // The runner's verdict for a destination; nothing when it has none.
  static Task<std::optional<Json>> testRouteRuntime(std::string input, Json rules, int proxyMode);

  // --- self-heal ---
  // The runner keeps no self-heal setting on this platform: completes at once.
  static Task<void> syncNativeSelfHealSetting() { co_return; }

  // --- developer tools' prompts (debug_prompts.cpp) ---
  // Shown by the connection's screen side (ConnectionUiSink); where it shows
  // none, the battery prompt shows nothing and the drop prompt only a toast.
  static Task<void> showBatteryOptPromptDialog();
  static Task<void> showHealthDropDialog();
  // Stores both prompt settings, one after the other.
  static Task<void> disableBatteryOptimizationPrompt();
  // Nothing to request on this platform: completes at once.
  static Task<void> requestBatteryOptWithFeedback();

  // The run directory's "psox_config.json".
  static std::string configPath();
  // Process table the start time-out asks whether the core still runs.
  static void installProcessTable(ProcessTable* table);
  // Forgets every static (tests).
  static void resetForTests();

 private:
  using Statics = ProxyServiceStatics;
  static inline Statics s_;

  friend struct ConnectRoad;
  friend struct NativeStart;
  friend struct StopReload;
  friend struct NodeSwitch;
};

}  // namespace zvk::proxy
