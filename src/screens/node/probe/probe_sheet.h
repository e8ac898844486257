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

// Opens the sheet; `openTroubleshooter` runs after it closed through its
// "连接排障" button.
void showConnectionProbeSheet(ui::RouteNavigator& nav, std::function<void()> openTroubleshooter);

}  // namespace zvk::screens::probe
