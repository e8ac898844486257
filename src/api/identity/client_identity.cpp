#include "api/identity/client_identity.h"

#include <algorithm>
#include <array>
#include <optional>

#include "appdata/app_data.h"
#include "core/async/shared_pending.h"
#include "core/async/with_timeout.h"
#include "core/crypto/base64.h"
#include "core/log/logger.h"
#include "core/settings/settings.h"
#include "core/util/json_fields.h"
#include "core/util/regex.h"
#include "core/util/tools.h"

namespace zvk::api {

namespace {

constexpr std::array<std::string_view, 4> kPlaceholderDigests = {
    "481909b9d2c0fa5c4a9217b8ade38850", "cde65bd6e517952b378c82c601e8b84d",
    "05aa530fdbaacc635defb0bcfd9b6104", "81051bcc2cf1bedf378224b0a93e2877"};

constexpr std::int64_t kPluginLimitMs = 5000;
constexpr std::int64_t kUuidQueryLimitMs = 10000;
constexpr std::int64_t kGuidQueryLimitMs = 5000;

core::Logger& log() { return core::Logger::get("/common/windows/WindowsClientInfo"); }

struct IdentityState {
  std::shared_ptr<ClientPlatform> platform = ClientPlatform::system();
  core::SharedPending<std::string> rawPending;
  std::optional<std::string> raw;
  core::SharedPending<std::string> guidPending;
  std::optional<std::string> guid;
};

IdentityState& state() {
  static IdentityState s;
  return s;
}

std::string trim(std::string_view text) {
  const auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(begin, end - begin + 1));
}

std::string base64Text(std::string_view text) {
  return core::crypto::base64Encode(
      core::crypto::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

template <class T>
Task<T> limited(Task<T> task, std::int64_t ms, const char* what) {
  auto result = co_await core::withTimeout(std::move(task), core::Clock::Ms(ms));
  if (!result) throw std::runtime_error(std::string(what) + " timed out");
  co_return std::move(*result);
}

}  // namespace

std::string_view connectivityName(Connectivity connectivity) {
  switch (connectivity) {
    case Connectivity::wifi: return "wifi";
    case Connectivity::ethernet: return "ethernet";
    case Connectivity::none: return "none";
  }
  return "none";
}

Connectivity primaryConnectivity(const std::vector<std::string>& kinds) {
  auto has = [&](std::string_view kind) { return std::find(kinds.begin(), kinds.end(), kind) != kinds.end(); };
  if (has("wifi")) return Connectivity::wifi;
  if (has("ethernet")) return Connectivity::ethernet;
  return Connectivity::none;
}

void WindowsClientInfo::setPlatform(std::shared_ptr<ClientPlatform> platform) {
  auto& s = state();
  s.platform = std::move(platform);
  s.raw.reset();
  s.guid.reset();
}

ClientPlatform& WindowsClientInfo::platform() { return *state().platform; }

Task<Connectivity> WindowsClientInfo::checkPrimaryConnectivity() {
  co_return primaryConnectivity(co_await limited(platform().connectivityKinds(), kPluginLimitMs, "connectivity"));
}

std::string WindowsClientInfo::toWmicRaw(std::string uuid) {
  if (uuid.size() < 4) uuid.append(4 - uuid.size(), ' ');
  return uuid + "  \r\n\r\n";
}

bool WindowsClientInfo::isSpecialBlacklistedRaw(std::string_view raw) {
  const auto digest = core::Tools::strToMd5(raw);
  return std::find(kPlaceholderDigests.begin(), kPlaceholderDigests.end(), digest) != kPlaceholderDigests.end();
}

Task<std::string> WindowsClientInfo::getRawDeviceId() {
  auto& s = state();
  if (s.raw) co_return *s.raw;
  auto raw = co_await s.rawPending.run([]() -> Task<std::string> { co_return co_await resolveRawDeviceId(); });
  s.raw = raw;
  co_return raw;
}

Task<std::string> WindowsClientInfo::resolveRawDeviceId() {
  std::optional<std::string> cached;
  if (core::Settings::initialized()) {
    const auto stored = core::Settings::getSystem("winHardwareRaw");
    if (stored.is_string() && !stored.get<std::string>().empty()) cached = stored.get<std::string>();
  }
  const auto fresh = co_await fetchFreshRaw(!cached.has_value());
  if (!fresh.empty()) {
    if (isSpecialBlacklistedRaw(fresh)) {
      log().log("黑名单机器码，不写缓存");
    } else if (fresh != cached && core::Settings::initialized()) {
      try {
        std::string key = "winHardwareRaw";
        Json value = fresh;
        co_await core::Settings::setSystem(std::move(key), std::move(value));
      } catch (const std::exception& e) {
        log().log(std::string("机器码缓存写入失败（已忽略）: ") + e.what());
      }
    }
    co_return fresh;
  }
  if (!cached) co_return std::string();
  log().log("使用缓存机器码（现取失败，避免 PowerShell 超时漂移）");
  co_return *cached;
}

Task<std::string> WindowsClientInfo::fetchFreshRaw(bool retryWhenEmpty) {
  try {
    auto id = co_await limited(platform().readDesktopDeviceId(), kPluginLimitMs, "device-id plugin");
    if (!id.empty()) co_return id;
  } catch (const std::exception& e) {
    log().log(std::string("原生设备 ID 读取失败（已降级）: ") + e.what());
  }
  auto query = []() -> Task<std::string> {
    auto uuid = co_await core::withTimeout(platform().queryProductUuid(), core::Clock::Ms(kUuidQueryLimitMs));
    if (!uuid) {
      log().log("PowerShell 查询 UUID 失败: timed out");
      co_return std::string();
    }
    co_return trim(*uuid);
  };
  auto uuid = co_await query();
  if (uuid.empty() && retryWhenEmpty) {
    log().log("PowerShell 首次未取到 UUID，重试一次");
    uuid = co_await query();
  }
  if (uuid.empty()) co_return std::string();
  log().log("wmic 不可用，已通过 PowerShell 取到 UUID");
  co_return toWmicRaw(uuid);
}

Task<std::string> WindowsClientInfo::getDeviceId() {
  const auto raw = co_await getRawDeviceId();
  const auto fallback = [] {
    const auto initTime = core::Settings::initialized() ? core::Settings::getSystem("globalInitTime") : Json(0);
    return core::Tools::strToMd5("WIN_DID_" + core::field::textOf(initTime.is_null() ? Json(0) : initTime));
  };
  std::string id;
  if (!raw.empty()) {
    id = core::Tools::strToMd5(raw);
    if (std::find(kPlaceholderDigests.begin(), kPlaceholderDigests.end(), id) != kPlaceholderDigests.end()) {
      log().log("current enter special device id fallback");
      id = fallback();
    }
  } else {
    log().log("PlatformDeviceId 不可用，使用 globalInitTime 生成备用 ID");
    id = fallback();
  }
  log().log("deviceId 已就绪");
  co_return id;
}

Task<bool> WindowsClientInfo::isWindows11() {
  try {
    const auto output = co_await limited(platform().versionCommandOutput(), kPluginLimitMs, "ver");
    static const core::Regex build(R"(10\.0\.(\d+))");
    const auto match = build.firstMatch(output);
    log().log("Windows build number: " + (match ? (*match)[1] : std::string("null")));
    co_return match && (*match)[1].size() < 10 && std::stoll((*match)[1]) > 21999;
  } catch (const std::exception& e) {
    log().log(std::string("检测 Windows 11 失败: ") + e.what());
    co_return false;
  }
}

Task<std::string> WindowsClientInfo::getUserAgent() {
  const auto raw = co_await getRawDeviceId();
  DeviceRecord record{"Unknown", 0, 0};
  try {
    record = co_await limited(platform().deviceRecord(), kPluginLimitMs, "device information");
  } catch (const std::exception& e) {
    log().log(std::string("获取 Windows 设备信息失败（已降级）: ") + e.what());
    record = DeviceRecord{"Unknown", 0, 0};
  }
  std::string network;
  try {
    network = std::string(connectivityName(co_await checkPrimaryConnectivity()));
  } catch (const std::exception& e) {
    log().log(std::string("获取网络状态失败（已降级）: ") + e.what());
    network = "unknown";
  }
  std::string os = platform().osVersion();
  std::erase(os, '"');
  replaceAll(os, "Windows ", "");
  std::erase(os, ' ');
  if (co_await isWindows11()) {
    replaceAll(os, "10", "11");
    log().log("检测到 Windows 11 系统");
  }
  const std::string hardware = platform().environment("MSYSTEM") + "," + std::to_string(record.cores) + "," +
                               std::to_string(record.memoryMb / 1024) + "," + base64Text(raw);
  const std::string agent = "APP_WINDOWS_" + os + "/" + base64Text(record.computerName) + " (" +
                            appdata::AppData::appVersion + "; " + hardware + "; Scale/" +
                            core::field::textOf(Json(platform().pixelRatio())) + "; Net/" + network + ")";
  log().log("userAgent 已生成, len=" + std::to_string(agent.size()));
  co_return agent;
}

Task<std::string> WindowsClientInfo::getMachineGuidHash() {
  auto& s = state();
  if (s.guid) co_return *s.guid;
  auto guid = co_await s.guidPending.run([]() -> Task<std::string> { co_return co_await queryMachineGuidHash(); });
  s.guid = guid;
  co_return guid;
}

Task<std::string> WindowsClientInfo::queryMachineGuidHash() {
  try {
    const auto result = co_await limited(platform().queryMachineGuid(), kGuidQueryLimitMs, "MachineGuid query");
    static const core::Regex guid(R"(MachineGuid\s+REG_SZ\s+(\S+))");
    const auto match = guid.firstMatch(result.output);
    if (!match) {
      log().log("MachineGuid 未找到, exitCode: " + std::to_string(result.exitCode));
      co_return std::string();
    }
    std::string value = (*match)[1];
    std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
    co_return core::Tools::strToMd5(value);
  } catch (const std::exception& e) {
    log().log(std::string("读取 MachineGuid 失败: ") + e.what());
    co_return std::string();
  }
}

}  // namespace zvk::api
