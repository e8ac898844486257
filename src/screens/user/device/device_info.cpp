#include "screens/user/device/device_info.h"

#include "api/api.h"
#include "core/util/tools.h"
#include "shell/theme.h"

namespace zvk::screens::device {

namespace {

std::string textOf(const Json& map, const char* key) {
  const auto it = map.find(key);
  return it != map.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::int64_t intOf(const Json& map, const char* key) {
  const auto it = map.find(key);
  if (it == map.end() || !it->is_number()) return 0;
  return it->is_number_float() ? static_cast<std::int64_t>(it->get<double>()) : it->get<std::int64_t>();
}

}  // namespace

DeviceInfo DeviceInfo::fromJson(const Json& map) {
  if (!map.is_object()) return {};
  DeviceInfo d;
  d.deviceId = textOf(map, "device_id");
  d.ipLastDistrict = textOf(map, "ip_last_district");
  d.deviceLast = textOf(map, "device_last");
  d.deviceText = textOf(map, "device_text");
  d.timeLast = intOf(map, "time_last");
  d.timeLastText = textOf(map, "time_last_text");
  d.timeLastAgo = textOf(map, "time_last_ago");
  d.timeInsert = intOf(map, "time_insert");
  d.timeInsertText = textOf(map, "time_insert_text");
  d.status = intOf(map, "status");
  d.deviceName = textOf(map, "device_name");
  d.deviceType = intOf(map, "device_type");
  d.flowTrackable = intOf(map, "flow_trackable");
  d.flow24hText = textOf(map, "flow_24h_text");
  d.flow7dText = textOf(map, "flow_7d_text");
  d.flow30dText = textOf(map, "flow_30d_text");
  d.rssUrl = textOf(map, "rss_url");
  if (const auto it = map.find("is_current"); it != map.end() && it->is_number_integer()) {
    d.isCurrentFlag = it->get<std::int64_t>();
  }
  return d;
}

Json DeviceInfo::toJson() const {
  Json j{{"device_id", deviceId},       {"ip_last_district", ipLastDistrict}, {"device_last", deviceLast},
         {"device_text", deviceText},   {"time_last", timeLast},              {"time_last_text", timeLastText},
         {"time_last_ago", timeLastAgo}, {"time_insert", timeInsert},         {"time_insert_text", timeInsertText},
         {"status", status},            {"device_name", deviceName},          {"device_type", deviceType},
         {"flow_trackable", flowTrackable}, {"flow_24h_text", flow24hText},   {"flow_7d_text", flow7dText},
         {"flow_30d_text", flow30dText}, {"rss_url", rssUrl}};
  if (isCurrentFlag) j["is_current"] = *isCurrentFlag;
  return j;
}

bool DeviceInfo::isCurrent() const {
  if (isCurrentFlag) return *isCurrentFlag == 1;
  for (const auto& id : api::Api::ownDeviceIds()) {
    if (!id.empty() && core::Tools::strToMd5(id) == deviceId) return true;
  }
  return false;
}

bool DeviceInfo::isLightweightDevice() const {
  if (deviceType != 0) return false;
  std::string line = deviceLast;
  line.erase(0, line.find_first_not_of(" \t\r\n"));
  return line.rfind("APP_WEB_", 0) == 0;
}

std::string DeviceInfo::platformShortName() const { return DevicePlatform::getPlatformShortName(deviceLast); }

const std::vector<PlatformEntry>& DevicePlatform::table() {
  namespace c = shell::devicePlatform;
  static const std::vector<PlatformEntry> t = {
      {"APP_ANDROID", "安卓App", "安卓", "device_android", c::android},
      {"APP_IOS", "苹果App", "苹果", "device_iphone", c::ios},
      {"APP_WINDOWS", "Win客户端", "Windows", "device_laptop", c::windows},
      {"APP_MACOS", "mac客户端", "macOS", "device_laptop", c::macos},
      {"APP_LINUX", "Linux客户端", "Linux", "device_computer", c::linuxPc},
      {"APP_WEB", "网页版App", "网页", "device_web", c::appWeb},
      {"WEBSITE_PC", "PC网页", "PC网页", "device_desktop", c::websitePc},
      {"WEBSITE_H5", "H5网页", "H5网页", "device_android", c::websiteH5},
      {"SUBSCRIBER", "订阅", "订阅", "device_rss", c::subscriber},
      {"UNKNOWN", "未知设备", "未知", "device_other", c::unknown},
  };
  return t;
}

std::string DevicePlatform::getPlatformByUaLine(const std::string& line) {
  if (line.empty()) return "UNKNOWN";
  for (const auto& e : table()) {
    if (std::string_view(e.code) != "UNKNOWN" && line.rfind(e.code, 0) == 0) return e.code;
  }
  return "WEBSITE_PC";
}

std::string DevicePlatform::getPlatformShortName(const std::string& line) {
  const std::string code = getPlatformByUaLine(line);
  for (const auto& e : table()) {
    if (code == e.code) return e.shortName;
  }
  return "未知";
}

ui::Element DevicePlatform::getPlatformIcon(const std::string& line) {
  const std::string code = getPlatformByUaLine(line);
  for (const auto& e : table()) {
    if (code == e.code) return ui::icon(e.icon, 24, e.color);
  }
  return ui::icon("device_other", 24, shell::devicePlatform::unknown);
}

}  // namespace zvk::screens::device
