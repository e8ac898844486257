#include "core/rules/rule_type.h"

#include <array>
#include <utility>

namespace zvk::core {

std::string RuleType::display(std::string_view type) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kLabels{{
      {"DOMAIN", "域名"},
      {"DOMAIN_SUFFIX", "域名后缀"},
      {"DOMAIN_KEYWORD", "域名关键词"},
      {"IP_CIDR", "IP段"},
      {"GEOIP", "GeoIP"},
      {"APP_PACKAGE", "应用包名"},
      {"PROCESS_NAME", "分应用代理"},
      {"RULE_SET", "规则集"},
      {"PORT", "目标端口"},
      {"PORT_RANGE", "端口范围"},
  }};
  for (const auto& [key, label] : kLabels) {
    if (key == type) return std::string(label);
  }
  return std::string(type);
}

}  // namespace zvk::core
