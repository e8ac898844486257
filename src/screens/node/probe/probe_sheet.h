// The connection probe sheet: drops from under the node list's app bar and
// runs one probe at once (through the mixed port while connected, directly
// otherwise): the proxy service, the API time, the latency, the exit IP and
// two IP locations, a probe-again button, the troubleshooter and a link to an
// independent exit-IP page. The second location comes from an IP-geolocation
// service, cached in the store under "ipLocationCache".
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/async/async.h"
#include "core/store/storage_interface.h"
#include "ui/nav/route_navigator.h"
#include "ui/page/action.h"

namespace zvk::screens::probe {

// The latency the sheet shows: while connected a measured figure is scaled
// down (0.7 below 300 ms, 0.45 below 800, 0.35 below 2000, else 0.3, times
// 0.92 + 0.16 r) and raised to 20; otherwise as measured. r in [0, 1).
std::int64_t adjustLatency(std::int64_t ms, bool connected, double r);

// "无法验证" for a certificate failure, else "查询失败".
std::string probeFailLabel(std::exception_ptr error);

// The IP-location lookup with its process-wide cache. The cache is loaded
// once from the store; every lookup waits for that load.
class IpLocation {
 public:
  using StorageSource = std::function<core::StorageInterface*()>;
  // Null: the application's store.
  static void bind(StorageSource storage);
  // The cached text, or the service's country and city joined by " · " (then
  // cached). Throws on a failure (certificate, time-out, more than 4096
  // bytes, a body that is not an object, a field that is not text); "" when
  // the service knows neither.
  static Task<std::string> lookup(std::string ip);
  static std::optional<std::string> cached(const std::string& ip);
  static Task<void> ensureLoaded();
  static void resetForTests();
};

enum class ProbeStatus { idle, loading, success, error };
struct ProbeItem {
  ProbeStatus status = ProbeStatus::idle;
  std::string text;
};

// What one opening of the sheet shows.
struct ProbeSheetState {
  ProbeItem service, apiTime, latency, exitIp, location1, location2;
  bool probing = false;
  // A check failed (not while probing): the troubleshooter button turns orange.
  bool hasProblem() const;
};

// The rows a probe starts from: the service, the server time, the first location's.
struct ProbeStart {
  ProbeItem service, apiTime, location1;
};

namespace ProbeSheetAction {
inline constexpr ui::ActionType<ProbeStart> probeStarted{"ProbeSheetAction.probeStarted"};
inline constexpr ui::ActionType<std::string> exitIpFound{"ProbeSheetAction.exitIpFound"};
// The latency as shown ("123ms").
inline constexpr ui::ActionType<std::string> latencyMeasured{"ProbeSheetAction.latencyMeasured"};
// The exit service's location; empty when it knows none.
inline constexpr ui::ActionType<std::string> location1Found{"ProbeSheetAction.location1Found"};
inline constexpr ui::ActionType<ProbeItem> location2Changed{"ProbeSheetAction.location2Changed"};
// The probe ended: rows still loading fail with this label.
inline constexpr ui::ActionType<std::string> probeFinished{"ProbeSheetAction.probeFinished"};
// The sheet's buttons.
inline constexpr ui::ActionType<> probeAgain{"ProbeSheetAction.probeAgain"};
inline constexpr ui::ActionType<> openTroubleshooter{"ProbeSheetAction.openTroubleshooter"};
inline constexpr ui::ActionType<> openExternalPage{"ProbeSheetAction.openExternalPage"};
inline constexpr ui::ActionType<> close{"ProbeSheetAction.close"};
}  // namespace ProbeSheetAction

// Every row loading or reset; the probe is running.
ProbeSheetState reduceProbeStarted(ProbeSheetState s, const ProbeStart& start);
// Rows still loading fail with `failed`; the probe is over.
ProbeSheetState reduceProbeFinished(ProbeSheetState s, const std::string& failed);

// Opens the sheet; `openTroubleshooter` runs after it closed through its
// "连接排障" button.
void showConnectionProbeSheet(ui::RouteNavigator& nav, std::function<void()> openTroubleshooter);

}  // namespace zvk::screens::probe
