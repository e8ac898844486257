// The troubleshooter's only window on the computer: every question a check
// asks about Windows, the core program, the local ports or the network, and
// every one-click fix. Most questions go to the desktop runner's diagnostic
// methods; HTTP and TCP probes, isolated probe cores and the core's local
// controller are asked from here.
//
// One object per run, bound to the account signed in when it was made: once
// another account signs in (or nobody), `current()` is false and every
// operation answers its "unavailable" form. Operations re-check the account,
// the connection session, the selected node and the controller port after
// every wait, so that a result never describes another connection.
//
// The check operations are virtual so that the checks' tests can answer them
// from a fake platform; the channel is injectable for tests of the platform.
//
// Files: windows_diag_platform.cpp (session rules, channel reads, the check
// operations), windows_diag_http.cpp (the HTTP and TCP probes and the
// controller requests), windows_diag_startup.cpp (the start-failure view),
// windows_diag_probes.cpp (probe cores, node and selector probes),
// windows_diag_fixes.cpp (fixes and the reconnect).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "api/roots/service_diagnosis.h"
#include "core/async/async.h"
#include "core/async/clock.h"
#include "core/util/json.h"
#include "diag/windows_startup.h"
#include "proxy/proxy_service.h"
#include "troubleshoot/diag_types.h"

namespace zvk::runner {
class Channels;
}

namespace zvk::troubleshoot {

// ---- software keys of diagSoftware and the names the checks show ----------

struct SoftwareName {
  std::string_view key;
  std::string_view displayName;
};

inline constexpr std::array<SoftwareName, 5> securityVendorNames{{
    {"360", "360 安全卫士"},
    {"tencent", "腾讯电脑管家"},
    {"huorong", "火绒安全"},
    {"kingsoft", "金山毒霸"},
    {"kaspersky", "卡巴斯基"},
}};

inline constexpr std::array<SoftwareName, 7> vpnSoftwareNames{{
    {"clash", "Clash"},
    {"v2ray", "v2rayN"},
    {"surge", "Surge"},
    {"openvpn", "OpenVPN"},
    {"wireguard", "WireGuard"},
    {"tailscale", "Tailscale"},
    {"other_vpn", "其他加速软件"},
}};

// The display name of a key in one of the tables above; none for another key.
template <std::size_t N>
constexpr std::optional<std::string_view> softwareDisplayName(const std::array<SoftwareName, N>& table,
                                                              std::string_view key) {
  for (const auto& entry : table) {
    if (entry.key == key) return entry.displayName;
  }
  return std::nullopt;
}

// ---- records -----------------------------------------------------------------

// The connection session: the proxy service's diagnostic id (renewed at every
// start and stop of the core) and its manual-disconnect flag (flipped by the
// user's connect and disconnect). Equal keys: still the same session.
struct SessionKey {
  std::string diagnosticId;
  bool manualDisconnectRequested = false;
  bool operator==(const SessionKey&) const = default;
};

// What a fix offered earlier is bound to; the fix is applied only while it is unchanged.
struct RepairRevision {
  SessionKey session;
  std::int64_t nodeId = 0;
  bool operator==(const RepairRevision&) const = default;
};

// Declaration order matters: the checks decide by it; reports use the name.
enum class WindowsControlState { unavailable, ok, noResponse, badResponse };
std::string_view controlStateName(WindowsControlState state);

enum class WindowsSelectorState { ok, mismatch, rejected, unavailable };
std::string_view selectorStateName(WindowsSelectorState state);

// The one-click fixes, in declaration order; a DiagFix carries the name as its action word.
enum class WindowsFix { time, reinstall, winsock, port, proxy, smartMode, node, restart, reconnect, residualCore };
std::string_view fixName(WindowsFix fix);
std::optional<WindowsFix> parseFix(std::string_view name);

// One HTTP probe. `status` 0: no HTTP answer (any failure). `body` is empty
// unless asked for with status 200 and at most 4096 bytes long.
struct HttpProbeResult {
  std::string body;
  std::int64_t ms = 0;
  int status = 0;
  bool operator==(const HttpProbeResult&) const = default;
};

struct HttpProbeOptions {
  std::optional<std::string> bearer;
  core::Clock::Ms budget{5000};  // bounds the whole exchange, not only the connection
  // Through the local mixed inbound on 127.0.0.1 at this port; direct when none.
  std::optional<int> mixedPort;
  // Proxy authentication towards the mixed inbound (both or neither).
  std::optional<std::string> proxyUser;
  std::optional<std::string> proxyPassword;
  std::optional<Json> putBody;  // PUT with this JSON body
  bool readBody = false;
  // Connections leave from this local address (the direct adapter in TUN mode).
  std::optional<asio::ip::address> source;
  bool useGet = false;  // GET instead of HEAD
};

// W2: the service diagnosis as the API client gives it.
using WindowsBackendResult = api::ServiceDiagnosis;

// W4. `state`: "ok", "missing", "changed", "cannot_start", "unavailable",
// "install_path_unverified" or "version_busy".
struct WindowsCoreResult {
  std::optional<std::int64_t> expectedSize;
  std::optional<std::int64_t> size;
  std::string state = "unavailable";
  bool operator==(const WindowsCoreResult&) const = default;
};

// W6: socket errors towards the core's control and mixed ports, and the last
// start's failure category when it explains a missing core ("none" otherwise).
struct WindowsCorePortsResult {
  std::optional<int> control;
  std::optional<int> mixed;
  std::string startup = "none";
  bool operator==(const WindowsCorePortsResult&) const = default;
};

// W7
struct WindowsPortsResult {
  std::optional<bool> occupied;
  std::optional<int> port;
  std::optional<bool> reserved;
  bool operator==(const WindowsPortsResult&) const = default;
};

// W10
struct WindowsTunResult {
  bool conflict = false;
  bool driver = false;
  bool failed = false;  // the last start fell back from TUN or hit an adapter conflict
  bool operator==(const WindowsTunResult&) const = default;
};

// W12
struct WindowsExternalResult {
  bool exitIp = false;
  std::optional<std::int64_t> latencyMs;
  bool operator==(const WindowsExternalResult&) const = default;
};

// W13
struct WindowsControllerResult {
  std::optional<int> httpStatus;
  WindowsControlState state = WindowsControlState::unavailable;
  bool operator==(const WindowsControllerResult&) const = default;
};

// One probed outbound of the node probe (W11).
struct NodeProbeRecord {
  std::optional<bool> handshake;  // the SOCKS5 exchange through the probe core reached the target
  bool localSocketError = false;  // the direct TCP attempt failed on this computer
  std::optional<int> referenceHttp;
  std::optional<int> targetHttp;
  std::optional<bool> tcp;  // a direct TCP connection to the node's server succeeded
  bool operator==(const NodeProbeRecord&) const = default;
};

// W11. The fixed answers carry only a reason: "no_node", "node_config",
// "connection_changed"; a probe core that could not be used leaves its reason
// ("port_unavailable", the runner's word, "probe_unavailable", "mixed_unavailable").
struct WindowsNodeResult {
  std::optional<int> directTargetHttp;
  std::optional<NodeProbeRecord> rvv;
  std::optional<NodeProbeRecord> trojan;
  std::vector<std::optional<bool>> alternatives;
  std::optional<std::int64_t> replacementNodeId;
  std::vector<bool> coreOnlyFailuresByNode;
  std::optional<int> liveTargetHttp;  // after a reconnect only
  std::optional<std::string> reason;
  bool operator==(const WindowsNodeResult&) const = default;

  static WindowsNodeResult withReason(std::string reason) {
    WindowsNodeResult result;
    result.reason = std::move(reason);
    return result;
  }
};

// W14
struct WindowsSelectorResult {
  std::optional<bool> isolatedMatches;
  std::optional<bool> liveMatches;
  WindowsSelectorState state = WindowsSelectorState::unavailable;
  bool operator==(const WindowsSelectorResult&) const = default;
};

// W15: the last failed start as the troubleshooter sees it.
struct WindowsStartupResult {
  diag::WindowsStartupIssue issue{};
  int errorCode = 0;                          // Win32 code, 0 for none
  std::optional<std::int64_t> residualTicket;  // a left-over core the residualCore fix can end
  bool resolved = false;                       // a fix of this session already dealt with it
  std::optional<proxy::WindowsResidualCleanup> residualCleanup;  // the runner cleaned one at the stop
  bool operator==(const WindowsStartupResult&) const = default;
};

// What the body of an isolated probe core is given.
struct ProbeHandle {
  std::int64_t lease = 0;
  std::optional<int> mixed;
  int port = 0;        // controller port on 127.0.0.1
  std::string secret;  // 48 hex digits: controller bearer and mixed-inbound password
};

struct ProbeOptions {
  bool withMixed = false;
  bool routeByUser = false;
  bool installedImage = false;
  bool bypassTun = false;
  std::optional<std::string> selectorTarget;
  std::function<void(const std::string& reason)> onUnavailable;
};

// The direct TCP probe of one outbound.
struct NodeTcpResult {
  bool localError = false;
  std::optional<bool> ok;
  bool operator==(const NodeTcpResult&) const = default;
};

// The alternative node that passed the last node probe.
struct NodeCandidate {
  std::string candidate;  // JSON text of its "candidate" outbounds
  std::int64_t node = 0;  // the selected node's id
  std::int64_t replacement = 0;
};

// Set by the smart-mode fix: W15 reports the issue as resolved while TUN stays off in this session.
struct SmartModeRecord {
  int code = 0;
  diag::WindowsStartupIssue issue{};
  SessionKey session;
};

// A channel error (no handler aside, a failure the runner reported): it ends
// the calling operation, and the run shows the check as skipped.
class DiagChannelError : public std::runtime_error {
 public:
  DiagChannelError(std::string method, std::string code, const std::string& message)
      : std::runtime_error(method + ": " + code + " " + message), method_(std::move(method)), code_(std::move(code)) {}
  const std::string& method() const { return method_; }
  const std::string& code() const { return code_; }

 private:
  std::string method_;
  std::string code_;
};

struct WindowsDiagPlatformOptions {
  // The runner's channels; the process's when null.
  runner::Channels* channels = nullptr;
  // Target and reference of the node probes; the connectivity check and the CDN trace by default.
  std::optional<std::string> nodeProbeTarget;
  std::optional<std::string> nodeProbeReference;
  // Opens the download page for the reinstall fix; the runner's URL plug-in by default.
  std::function<Task<bool>(std::string url)> openDownloadPage;
};

// ---- the platform ------------------------------------------------------------

class WindowsDiagPlatform {
 public:
  // Waits of the runner calls: a check's reads are cut by the run's limits,
  // so their own wait only has to outlast the run; every fix and undo call
  // has a time-out, and a time-out is "not done".
  static constexpr core::Clock::Ms kReadWait{60'000};
  static constexpr core::Clock::Ms kFixWait{10'000};
  static constexpr core::Clock::Ms kWinsockResetWait{120'000};  // waits on the administrator prompt
  static constexpr std::size_t kMaxProbeBody = 4096;

  explicit WindowsDiagPlatform(WindowsDiagPlatformOptions options = {});
  virtual ~WindowsDiagPlatform();
  WindowsDiagPlatform(const WindowsDiagPlatform&) = delete;
  WindowsDiagPlatform& operator=(const WindowsDiagPlatform&) = delete;

  // ---- getters
  std::string_view name() const { return "windows"; }
  // The account that made the platform is still signed in.
  virtual bool current() const;
  // A connection drop of this account within the last 30 minutes.
  virtual bool recentDrop() const;
  // What a fix offered now is bound to.
  virtual RepairRevision repairRevision() const;
  static SessionKey sessionKey();
  const std::string& nodeProbeTarget() const { return nodeProbeTarget_; }
  const std::string& nodeProbeReference() const { return nodeProbeReference_; }

  // ---- check operations (W1 ... W15)
  // W1: the statuses of the two plain-HTTP checks; [-1, -1] in TUN mode without a direct adapter.
  virtual Task<std::array<int, 2>> internet(DiagContextPtr context);
  virtual Task<WindowsBackendResult> backend(DiagContextPtr context);
  virtual Task<WindowsCoreResult> core();
  // 0: loopback TCP works; a socket error; negative: could not be tested (-2 without answer).
  virtual Task<int> loopback();
  virtual Task<WindowsCorePortsResult> corePorts(DiagContextPtr context);
  virtual Task<WindowsPortsResult> ports();
  // Keys of the running software; throws "Cannot read installed software" without an answer.
  virtual Task<std::vector<std::string>> software();
  // "off", "ours", "external", "conflict", "missing", "dead", "invalid" or "unknown".
  virtual Task<std::string> systemProxy();
  // None when the runner's answer is not usable.
  virtual Task<std::optional<WindowsTunResult>> tun();
  virtual Task<WindowsExternalResult> external(DiagContextPtr context);
  virtual Task<WindowsControllerResult> controller(DiagContextPtr context);
  virtual Task<WindowsNodeResult> nodes(DiagContextPtr context);
  virtual Task<WindowsSelectorResult> selector(DiagContextPtr context);
  virtual Task<std::optional<WindowsStartupResult>> startup();

  // ---- fixes
  // None: nothing was done. `cleanupTicket` for residualCore, `replacement` for node.
  virtual Task<std::optional<DiagChange>> fix(WindowsFix fix, std::optional<std::int64_t> cleanupTicket = std::nullopt,
                                              std::optional<std::int64_t> replacement = std::nullopt);
  // After a successful fix or undo: true when still current and connected afterwards.
  virtual Task<bool> reconnect(bool wasConnected);

  // ---- probe routines (public for the checks' and the probes' tests)
  Task<HttpProbeResult> http(DiagContextPtr context, std::string url, HttpProbeOptions options = {});
  // A TCP connection to address:port, bound to `source` when given; throws
  // boost::system::system_error on refusal, time-out (timed_out) or
  // cancellation (operation_aborted). Only reachability is wanted: the caller drops the socket.
  Task<asio::ip::tcp::socket> connect(DiagContextPtr context, asio::ip::address address, int port,
                                      core::Clock::Ms timeout, std::optional<asio::ip::address> source = std::nullopt);
  // The runner's direct adapter address, parsed; none when absent or no address.
  Task<std::optional<asio::ip::address>> directAddress();

  // ---- controller requests
  Task<WindowsControllerResult> controllerVersion(DiagContextPtr context, int port, std::optional<std::string> secret);
  // The selector's "now"; "" when the selector does not exist (404) or "now"
  // is no text; none when the read failed.
  Task<std::optional<std::string>> selectedOutbound(DiagContextPtr context, int port, std::string selectorTag,
                                                    std::optional<std::string> secret);
  // A JSON object from a text; none for an empty text, a format error or another value.
  static std::optional<Json> object(std::string_view text);

 protected:
  // ---- session rules
  // The selected node map, none when "selectedNode" is not a map.
  static std::optional<Json> node();
  static std::int64_t nodeId(const std::optional<Json>& node);
  // Current, no transition under way, and the session unchanged.
  bool canRepair(const SessionKey& session) const;
  // Windows should carry our proxy: connected, not TUN, proxy mode not 4.
  static bool expectsProxy();
  static bool tunInUse();
  static bool connected();
  // The running core's mixed port (its "mixed-in" inbound), else the session's, the custom one or 10793.
  static int activeMixedPort();

  // ---- channel access
  // A map answer; an absent answer (null, no such method, no reply in time)
  // is an empty map. A runner failure throws DiagChannelError.
  Task<Json> read(std::string method, Json arguments = nullptr, core::Clock::Ms wait = kReadWait);
  // The raw answer; null when absent. A runner failure throws DiagChannelError.
  Task<Json> invoke(std::string method, Json arguments = nullptr, core::Clock::Ms wait = kReadWait);

  // ---- isolated probe cores and node probes (windows_diag_probes.cpp)
  // Starts a probe core with the outbounds, runs `body` while it is current
  // and stops the core afterwards, also when the body throws. False when no
  // probe core could be used (the reason went to onUnavailable).
  Task<bool> runProbe(DiagContextPtr context, Json outbounds, std::function<Task<void>(ProbeHandle)> body,
                      ProbeOptions options);
  // runProbe with a body that yields a value: none when no probe ran or the body yielded none.
  template <class T>
  Task<std::optional<T>> withProbe(DiagContextPtr context, Json outbounds,
                                   std::function<Task<std::optional<T>>(ProbeHandle)> body, ProbeOptions options);
  // The probe outbounds of a node: its reality outbound first, then its trojan one.
  Json outbounds(const Json& node, const std::string& prefix) const;
  // Usable nodes of the same country, then of nearby regions, in list order.
  std::vector<Json> alternatives(const Json& node) const;
  Task<NodeTcpResult> nodeTcp(DiagContextPtr context, const Json& outbound, bool allowed,
                              std::optional<asio::ip::address> source);
  Task<std::optional<bool>> nodeHandshake(DiagContextPtr context, const ProbeHandle& handle, std::string tag);
  // Selector tag -> expected member, in the order the rule finds them.
  std::vector<std::pair<std::string, std::string>> expectedSelectors(const Json& configuration,
                                                                     const Json& node) const;
  // The probe fall-backs of W6 and W13 while no core runs: a probe core with
  // only a direct outbound and a mixed port. W6 reads its two ports (both none
  // without a probe); W13 asks its controller for "/version".
  Task<WindowsCorePortsResult> probeCorePorts(DiagContextPtr context);
  Task<WindowsControllerResult> probeController(DiagContextPtr context);

  // ---- fixes (windows_diag_fixes.cpp)
  Task<void> select(Json node);
  Task<void> saveMode(bool enableTun, int mode);
  Task<std::optional<DiagChange>> portFix(SessionKey session);
  Task<std::optional<DiagChange>> proxyFix();
  Task<std::optional<DiagChange>> smartModeFix(SessionKey session);
  Task<std::optional<DiagChange>> nodeFix(std::optional<std::int64_t> replacement);
  Task<bool> undoPort(std::weak_ptr<const bool> alive, int port, std::optional<int> earlier);
  Task<bool> undoProxy(std::weak_ptr<const bool> alive, std::int64_t ticket);
  Task<bool> undoSmartMode(std::weak_ptr<const bool> alive, bool previousTun, int previousMode);
  Task<bool> undoNode(std::weak_ptr<const bool> alive, std::int64_t chosenId, std::int64_t earlierId);

  // ---- repair state, written by the fixes and the node probe
  std::optional<SessionKey> lastFixSession_;
  std::optional<std::int64_t> switchedNodeId_;
  std::optional<std::int64_t> proxyUndoTicket_;
  std::optional<SessionKey> residualStopSession_;
  std::optional<SmartModeRecord> smartModeRecord_;
  std::optional<NodeCandidate> nodeCandidate_;
  // Undo functions outlive a fix; they act only while this platform does.
  std::shared_ptr<const bool> lifetime_ = std::make_shared<const bool>(true);

  runner::Channels& channels() const { return *channels_; }
  const std::function<Task<bool>(std::string)>& openDownloadPage() const { return openDownloadPage_; }

 private:
  runner::Channels* channels_;
  std::string nodeProbeTarget_;
  std::string nodeProbeReference_;
  std::function<Task<bool>(std::string)> openDownloadPage_;
  std::string ownerToken_;
};

template <class T>
Task<std::optional<T>> WindowsDiagPlatform::withProbe(DiagContextPtr context, Json outbounds,
                                                      std::function<Task<std::optional<T>>(ProbeHandle)> body,
                                                      ProbeOptions options) {
  std::optional<T> outcome;
  co_await runProbe(
      std::move(context), std::move(outbounds),
      // NOLINTNEXTLINE(cppcoreguidelines-avoid-capturing-lambda-coroutines): runProbe holds it until it ends, within this frame
      [&outcome, &body](ProbeHandle handle) -> Task<void> { outcome = co_await body(std::move(handle)); },
      std::move(options));
  co_return outcome;
}

}  // namespace zvk::troubleshoot
