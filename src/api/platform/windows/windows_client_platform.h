// The client's questions to Windows: the runner's device-id channel, the
// system folder's PowerShell, reg and cmd, the machine's name, cores, memory,
// network kind, version, DPI, environment and time zone.
#pragma once

#include <functional>
#include <string>

#include "api/platform/client_platform.h"

namespace zvk::api {

struct WindowsClientOptions {
  // The runner's device-id channel; unset until the runner connects one.
  std::function<Task<std::string>()> deviceIdChannel;
  // Where the programs come from; empty: the system folder.
  std::wstring toolFolder;
};

class WindowsClientPlatform final : public ClientPlatform {
 public:
  explicit WindowsClientPlatform(WindowsClientOptions options = {});

  Task<std::string> readDesktopDeviceId() override;
  Task<std::string> queryProductUuid() override;
  Task<DeviceRecord> deviceRecord() override;
  Task<std::vector<std::string>> connectivityKinds() override;
  std::string osVersion() override;
  Task<std::string> versionCommandOutput() override;
  Task<ToolOutput> queryMachineGuid() override;
  std::string environment(const std::string& name) override;
  double pixelRatio() override;
  LocalTimeZone localTimeZone() override;

 private:
  std::wstring tool(const std::wstring& relative) const;

  WindowsClientOptions options_;
};

}  // namespace zvk::api
