// Verification of a running core's main exit through its local controller:
// REALITY first, the trojan member when REALITY traffic fails or a switch away
// from a failed entry is held; plus the controller's delay test and version,
// and whether node data changed in a way that affects a running exit.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/async/async.h"
#include "core/util/json.h"
#include "psox/exit/windows_reality_exit.h"

namespace zvk::psox {

enum class WindowsRealityProbe { passed, trafficFailed, controllerUnavailable };

// "none"/"ok", "proxy_traffic"/"traffic_failed", "controller"/"controller_failed".
std::string failStageOf(WindowsRealityProbe probe);
std::string resultOf(WindowsRealityProbe probe);

struct WindowsRealityResult {
  bool ok = false;
  std::string protocol;        // "vless-reality" or "trojan"
  std::string failStage;       // none, cancelled, selector, controller, proxy_traffic, core_start, core_reload, local_port
  std::string fallbackResult;  // none, held, succeeded, selection_failed, controller_failed, traffic_failed

  static WindowsRealityResult cancelled() { return {false, "vless-reality", "cancelled", "none"}; }
  std::string resultCode() const;
  bool operator==(const WindowsRealityResult&) const = default;
};

class WindowsReality {
 public:
  using StillCurrent = std::function<bool()>;
  using Step = std::function<void(const std::string& step, const std::string& protocol, const std::string& failStage,
                                  const std::string& result)>;
  using Probe = std::function<Task<WindowsRealityProbe>(const std::string& memberTag, bool confirm)>;
  using Select = std::function<Task<bool>(const std::string& selectorTag, const std::string& memberTag)>;

  // The check URLs the core fetches through a probed outbound (settings).
  static inline std::string connectivityCheckUrl = "https://www.gstatic.com/generate_204";
  static inline std::string traceUrl = "https://www.cloudflare.com/cdn-cgi/trace";
  // The main-route check's second opinion, on another host.
  static inline std::string secondaryConnectivityCheckUrl = "https://cp.cloudflare.com/generate_204";

  static Task<WindowsRealityResult> verify(WindowsRealityExit& exit, StillCurrent stillCurrent, bool hold, Step step,
                                           Probe probe, Select select);
  // One delay test (the trace URL when confirming, the connectivity check otherwise).
  static Task<WindowsRealityProbe> probe(int controllerPort, std::string memberTag, bool confirm,
                                         std::optional<std::string> secret);
  // "1.12.3", or "unknown".
  static Task<std::string> coreVersion(int controllerPort, std::optional<std::string> secret);
  // The controller's selector change: true when the core now uses the member.
  static Task<bool> select(int controllerPort, std::string selectorTag, std::string memberTag,
                           std::optional<std::string> secret);

  // `exit` may be null; `running` is the running outbound under the node's tag (used without an exit).
  static bool exitChanged(const Json& node, const WindowsRealityExit* exit, bool ignorePort = false,
                          const Json* running = nullptr);
  static bool configChanged(const std::shared_ptr<Json>& config, const Json& selectedNode, const Json& nodes);
};

}  // namespace zvk::psox
