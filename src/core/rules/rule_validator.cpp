// Line-by-line check of rule block text, reading it exactly as textToRules does.
#include <boost/asio/ip/address_v6.hpp>

#include "core/rules/core_rule_storage.h"
#include "core/rules/rule_type.h"
#include "core/util/text.h"

namespace zvk::core {

namespace {

constexpr std::string_view kGeoipPrivate = "private";

constexpr std::string_view kEmptyBlock = "规则块没有包含任何有效规则行";

Json issue(std::size_t line, std::string message, std::string_view level) {
  return Json{{"line", std::to_string(line)}, {"message", std::move(message)}, {"level", level}};
}

bool holdsBlank(std::string_view value) {
  return value.find_first_of(" \t\r\n\f\v") != std::string_view::npos;
}

int partNumber(std::string_view part) {
  const auto value = text::parseInt(text::trimUnicodeView(part));
  if (!value || *value < INT32_MIN || *value > INT32_MAX) return -1;
  return static_cast<int>(*value);
}

bool isIpv6Text(std::string_view address) {
  if (address.empty() || address.find('%') != std::string_view::npos) return false;
  boost::system::error_code error;
  boost::asio::ip::make_address_v6(std::string(address), error);
  return !error;
}

}  // namespace

std::optional<std::string> CoreRuleStorage::validateCidr(std::string_view value) {
  if (value.find(':') != std::string_view::npos) {
    if (value.find('/') == std::string_view::npos) return "IP-CIDR 缺少前缀长度 (如 ::/0)";
    // The configuration builder drops an address it cannot read, so the text
    // must be a real IPv6 network here.
    const auto halves = text::split(value, '/');
    if (halves.size() != 2 || !isIpv6Text(text::trimUnicodeView(halves[0]))) return "IPv6 地址格式不正确";
    const int prefix = partNumber(halves[1]);
    if (prefix < 0 || prefix > 128) return "IPv6 前缀长度应为 0-128";
    return std::nullopt;
  }
  const auto halves = text::split(value, '/');
  if (halves.size() != 2) return "IP-CIDR 格式错误，应为 IP/前缀 (如 192.168.0.0/16)";
  const int prefix = partNumber(halves[1]);
  if (prefix < 0 || prefix > 32) return "CIDR 前缀长度应为 0-32";
  const auto parts = text::split(halves[0], '.');
  if (parts.size() != 4) return "IP 地址应为 4 段 (如 192.168.0.0)";
  for (const auto& part : parts) {
    const int n = partNumber(part);
    if (n < 0 || n > 255) return "IP 地址段 \"" + part + "\" 超出范围 (0-255)";
  }
  return std::nullopt;
}

std::optional<std::string> CoreRuleStorage::validateValue(std::string_view type, std::string_view value) {
  if (type == "DOMAIN") {
    if (holdsBlank(value)) return "域名不能包含空格";
    if (value.find('/') != std::string_view::npos) return "域名不能包含路径 (/)";
    if (value.find('.') == std::string_view::npos && !value.starts_with("localhost")) {
      return "域名格式不正确: 缺少 \".\"";
    }
    if (value.starts_with('.') || value.ends_with('.')) return "域名不能以 \".\" 开头或结尾";
  } else if (type == "DOMAIN_SUFFIX") {
    if (holdsBlank(value)) return "域名后缀不能包含空格";
    if (value.find('/') != std::string_view::npos) return "域名后缀不能包含路径 (/)";
  } else if (type == "DOMAIN_KEYWORD") {
    if (holdsBlank(value)) return "域名关键字不能包含空格";
  } else if (type == "IP_CIDR") {
    return validateCidr(value);
  } else if (type == "GEOIP") {
    const std::string lower = text::toLower(value);
    if (lower == kGeoipPrivate) return std::nullopt;
    for (const auto allowed : kGeoipCountries) {
      if (allowed == lower) return std::nullopt;
    }
    std::string list;
    for (const auto allowed : kGeoipCountries) {
      list += allowed;
      list += ", ";
    }
    list += kGeoipPrivate;
    return "GEOIP 值不在允许列表中（可用: " + list + "）";
  } else if (type == "PROCESS_NAME") {
    if (text::codePointCount(value) < 2) return "进程名至少需要 2 个字符";
  }
  return std::nullopt;
}

Json CoreRuleStorage::validateText(std::string_view input) {
  Json issues = Json::array();
  if (text::trimUnicodeView(input).empty()) return issues;
  bool inBlock = false;
  std::size_t headerLine = 0;
  int validLines = 0;
  const auto closeBlock = [&] {
    if (inBlock && validLines == 0) issues.push_back(issue(headerLine, std::string(kEmptyBlock), "warning"));
  };
  const auto lines = text::split(input, '\n');
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t number = i + 1;
    const std::string line = text::trimUnicode(lines[i]);
    if (line.empty()) continue;
    if (line.starts_with("# ── 规则集:") || line.starts_with("# ── 规则")) {
      closeBlock();
      inBlock = true;
      headerLine = number;
      validLines = 0;
      continue;
    }
    if (line.starts_with("# action:") || line.starts_with("# enabled:")) {
      if (!inBlock) issues.push_back(issue(number, "元数据行出现在规则块外面，将被忽略", "warning"));
      continue;
    }
    if (line.starts_with("#")) continue;
    if (!inBlock) {
      issues.push_back(issue(number, "规则行出现在块外面（缺少 \"# ── 规则 ──\" 块头），将被忽略", "error"));
      continue;
    }
    const auto parts = text::split(line, ',');
    if (parts.size() < 2) {
      issues.push_back(issue(number, "格式错误: 缺少逗号分隔，应为 TYPE,VALUE", "error"));
      continue;
    }
    const std::string value = text::trimUnicode(text::join(parts, ",", 1));
    if (value.empty()) {
      issues.push_back(issue(number, "值为空", "error"));
      continue;
    }
    const std::string written = text::trimUnicode(parts[0]);
    const auto type = normalizeType(text::replaceAll(text::toUpper(written), "-", "_"));
    if (!type) {
      issues.push_back(issue(number,
                             "未知规则类型: " + written +
                                 "（支持: DOMAIN, DOMAIN-SUFFIX, DOMAIN-KEYWORD, IP-CIDR, GEOIP, APP-PACKAGE, PORT, "
                                 "PORT-RANGE, PROCESS-NAME）",
                             "error"));
      continue;
    }
    if (auto message = validateValue(*type, value)) {
      issues.push_back(issue(number, std::move(*message), "error"));
      continue;
    }
    ++validLines;
  }
  closeBlock();
  return issues;
}

}  // namespace zvk::core
