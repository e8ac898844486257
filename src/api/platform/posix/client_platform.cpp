// The posix stand-in: the machine id stands in for the hardware UUID and the
// machine GUID, uname for the Windows version.
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

#include "api/platform/client_platform.h"

namespace zvk::api {

namespace {

std::string readFirstLine(const char* path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

class PosixClientPlatform final : public ClientPlatform {
 public:
  Task<std::string> readDesktopDeviceId() override {
    const auto id = readFirstLine("/etc/machine-id");
    co_return id;
  }
  Task<std::string> queryProductUuid() override { co_return readFirstLine("/sys/class/dmi/id/product_uuid"); }
  Task<DeviceRecord> deviceRecord() override {
    DeviceRecord record;
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) == 0) record.computerName = name;
    record.cores = static_cast<int>(std::thread::hardware_concurrency());
    record.memoryMb = static_cast<std::int64_t>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGE_SIZE) / (1024 * 1024);
    co_return record;
  }
  Task<std::vector<std::string>> connectivityKinds() override { co_return std::vector<std::string>{"ethernet"}; }
  std::string osVersion() override {
    utsname info{};
    if (uname(&info) != 0) return "unknown";
    return std::string(info.sysname) + " " + info.release;
  }
  Task<std::string> versionCommandOutput() override { co_return osVersion(); }
  Task<ToolOutput> queryMachineGuid() override {
    const auto id = readFirstLine("/etc/machine-id");
    if (id.empty()) co_return ToolOutput{"", 1};
    co_return ToolOutput{"\r\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Cryptography\r\n    MachineGuid    REG_SZ    " +
                             id + "\r\n",
                         0};
  }
  std::string environment(const std::string& name) override {
    const char* value = std::getenv(name.c_str());
    return value ? value : "";
  }
  double pixelRatio() override { return 1.0; }
  LocalTimeZone localTimeZone() override {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) return {};
    return {local.tm_gmtoff, local.tm_zone == nullptr ? "" : local.tm_zone};
  }
};

}  // namespace

std::shared_ptr<ClientPlatform> ClientPlatform::system() {
  static auto platform = std::make_shared<PosixClientPlatform>();
  return platform;
}

}  // namespace zvk::api
