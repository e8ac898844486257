// The public addresses the connection probe and the troubleshooter measure
// against (settings; the stand-in runs point them at loopback). The check and
// trace pages are the ones the core's own delay tests use.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/util/json.h"
#include "psox/exit/windows_reality.h"

namespace zvk::psox {

struct ProbeTargets {
  // HTTPS pages answering 204: through the mixed port, and without it.
  static const std::string& connectivityTargetUrl() { return WindowsReality::connectivityCheckUrl; }
  static const std::string& directTargetUrl() { return WindowsReality::secondaryConnectivityCheckUrl; }
  // A CDN trace page: lines of key=value, one of them "ip=".
  static const std::string& cdnTraceUrl() { return WindowsReality::traceUrl; }
  // A public service answering the caller's address as plain text.
  static inline std::string exitIpUrl = "https://api.ipify.org";
  // Two plain-HTTP 204 pages on different hosts, in this order.
  static inline std::vector<std::string> plainCheckUrls = {"http://connectivitycheck.gstatic.com/generate_204",
                                                           "http://cp.cloudflare.com/generate_204"};
  // The IP-geolocation service's host ("/" + ip + "/json/" over HTTPS).
  static inline std::string geolocationHost = "ipapi.co";
  // An independent site's exit-IP check page, opened in the browser.
  static inline std::string externalProbePageUrl = "https://ipleak.net/";

  // The service's exit-IP tool under the API base ("base_url" of the page
  // links, else the stored "apiRootUrl"): none unless that is an http(s)
  // address with a host and no user, query or fragment.
  static std::optional<std::string> diagnosticExitServiceUri(const Json& pageLinkData, const Json& localData);
};

}  // namespace zvk::psox
