// One row of the device list and the platform table that names a device by
// the platform line of its last sign-in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/util/json.h"
#include "ui/element/widgets.h"

namespace zvk::screens::device {

struct DeviceInfo {
  std::string deviceId;
  std::string ipLastDistrict;
  std::string deviceLast;
  std::string deviceText;
  std::int64_t timeLast = 0;
  std::string timeLastText;
  std::string timeLastAgo;
  std::int64_t timeInsert = 0;
  std::string timeInsertText;
  std::int64_t status = 0;  // 1: blacklisted
  std::string deviceName;
  std::int64_t deviceType = 0;  // 0 a client or the web site, 1 a subscription device, 2 one the server recorded
  std::int64_t flowTrackable = 0;
  std::string flow24hText, flow7dText, flow30dText;
  std::string rssUrl;
  std::optional<std::int64_t> isCurrentFlag;  // "is_current"; a value that is no integer counts as absent

  // Every key may be missing or null (or of another type): texts become "", numbers 0.
  static DeviceInfo fromJson(const Json& map);
  Json toJson() const;
  bool operator==(const DeviceInfo&) const = default;

  bool isRss() const { return deviceType == 1 || deviceType == 2; }
  // "is_current" when given, else the MD5 of one of this client's ids.
  bool isCurrent() const;
  bool isLightweightDevice() const;
  std::string platformShortName() const;
};

// The platform codes in the order they are detected.
struct PlatformEntry {
  const char* code;
  const char* name;
  const char* shortName;
  const char* icon;
  ui::Color color;
};
class DevicePlatform {
 public:
  static const std::vector<PlatformEntry>& table();
  // "UNKNOWN" for an empty line, the first code the line starts with, else "WEBSITE_PC".
  static std::string getPlatformByUaLine(const std::string& line);
  static std::string getPlatformShortName(const std::string& line);
  static ui::Element getPlatformIcon(const std::string& line);
};

}  // namespace zvk::screens::device
