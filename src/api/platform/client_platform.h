// What the client identity asks of the machine: the runner's plugins and the
// operating system's tools. One implementation per platform; posix/ is the
// stand-in used here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/async/async.h"

namespace zvk::api {

struct DeviceRecord {
  std::string computerName;
  int cores = 0;
  std::int64_t memoryMb = 0;
};

// The local time zone at this moment.
struct LocalTimeZone {
  std::int64_t offsetSeconds = 0;  // east of UTC
  std::string name;                // the name in force (UTF-8), may be empty
};

struct ToolOutput {
  std::string output;  // standard output as text
  int exitCode = 0;
};

class ClientPlatform {
 public:
  virtual ~ClientPlatform() = default;

  // The device-id plugin's raw hardware id (may be empty); throws on failure.
  virtual Task<std::string> readDesktopDeviceId() = 0;
  // The product UUID as the hardware query prints it (first line, trimmed);
  // empty on any failure, which the implementation logs.
  virtual Task<std::string> queryProductUuid() = 0;
  // The device-information plugin's record; throws on failure.
  virtual Task<DeviceRecord> deviceRecord() = 0;
  // The connectivity plugin's current connection kinds ("wifi", "ethernet", ...).
  virtual Task<std::vector<std::string>> connectivityKinds() = 0;
  // The operating system's version string.
  virtual std::string osVersion() = 0;
  // Output of the version command ("ver"); throws on failure.
  virtual Task<std::string> versionCommandOutput() = 0;
  // The registry query for the machine GUID (output with "MachineGuid REG_SZ value").
  virtual Task<ToolOutput> queryMachineGuid() = 0;
  // An environment variable, empty when unset.
  virtual std::string environment(const std::string& name) = 0;
  // The main screen's device pixel ratio.
  virtual double pixelRatio() = 0;
  virtual LocalTimeZone localTimeZone() = 0;

  // The platform of this build.
  static std::shared_ptr<ClientPlatform> system();
};

}  // namespace zvk::api
