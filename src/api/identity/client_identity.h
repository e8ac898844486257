// Who is asking: the device id, the User-Agent and the machine-GUID hash that
// every API request carries, derived from the hardware, the operating system
// and the runner's plugins. Expensive inputs are computed once per process.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/platform/client_platform.h"
#include "core/async/async.h"

namespace zvk::api {

enum class Connectivity { wifi, ethernet, none };
std::string_view connectivityName(Connectivity connectivity);
Connectivity primaryConnectivity(const std::vector<std::string>& kinds);

class WindowsClientInfo {
 public:
  static Task<std::string> getDeviceId();
  static Task<std::string> getUserAgent();
  static Task<std::string> getMachineGuidHash();
  static Task<bool> isWindows11();
  static Task<Connectivity> checkPrimaryConnectivity();

  // The raw hardware id or "", once per process.
  static Task<std::string> getRawDeviceId();
  // The UUID in the shape the device-id plugin gives: padded to 4 characters,
  // then two blanks and CR LF CR LF.
  static std::string toWmicRaw(std::string uuid);
  static bool isSpecialBlacklistedRaw(std::string_view raw);

  // The platform behind the queries (tests install fakes); forgets the
  // once-per-process results.
  static void setPlatform(std::shared_ptr<ClientPlatform> platform);
  static ClientPlatform& platform();

 private:
  static Task<std::string> resolveRawDeviceId();
  static Task<std::string> fetchFreshRaw(bool retryWhenEmpty);
  static Task<std::string> queryMachineGuidHash();
};

class WebClientInfo {
 public:
  static bool isMobileWebApp() { return false; }
};

}  // namespace zvk::api
