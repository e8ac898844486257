/*
 * Turns loosely typed node and account data into the labels, codes and ids the shell shows or
 * compares. The functions keep no changing state and can be called in any order. Input they cannot
 * use gives a fallback, such as an empty optional, a default label or 0; only hexToInt throws. The
 * country map relies on the private helpers to tell a short code from a display name.
 */
#include "shell/node_labels.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "core/util/regex.h"
#include "core/util/text.h"

namespace zvk::shell {

namespace {

// Length as the service's client counts it: in UTF-16 units.
std::size_t utf16Length(std::string_view text) {
  std::size_t units = 0;
  for (const unsigned char c : text) {
    // Continuation bytes are skipped, so each character counts once, at its lead byte. A four-byte
    // character needs a surrogate pair and counts two; "香港" is six bytes but two units.
    if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

std::string textForm(const Json& value) {
  // Strings are taken directly because dump() would put quotes around them.
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "null";
  return value.dump();
}

// Length alone is not enough: "香港" has only two units but is a name, so any character in the
// Chinese range rules a code out.
bool codeLike(const std::string& text) {
  static const core::Regex chinese(R"([\x{4e00}-\x{9fa5}])");
  return utf16Length(text) <= 5 && !chinese.search(text);
}

}  // namespace

std::optional<std::string> extractFlagCodeFromUrl(const std::optional<std::string>& url) {
  if (!url || url->empty()) return std::nullopt;
  std::string_view path = *url;
  // The query goes first, since it may hold slashes or dots of its own. "/flags/US.png?v=2" ends
  // up as "us".
  path = path.substr(0, path.find_first_of("?#"));
  // The host is cut off too, so an address without a path gives no code instead of its host name.
  if (const auto scheme = path.find("://"); scheme != std::string_view::npos) {
    const auto slash = path.find('/', scheme + 3);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
  }
  const auto lastSlash = path.rfind('/');
  const std::string_view segment = lastSlash == std::string_view::npos ? path : path.substr(lastSlash + 1);
  if (segment.empty()) return std::nullopt;
  const auto dot = segment.rfind('.');
  // A dot in first place starts the name, not an extension, so such a segment is kept whole.
  const std::string_view stem = dot == std::string_view::npos || dot == 0 ? segment : segment.substr(0, dot);
  return core::text::toLower(std::string(stem));
}

bool isLocalFlagCode(const std::optional<std::string>& code) {
  return code && !code->empty() && utf16Length(*code) < 10 && !code->starts_with("http");
}

std::string getRateCategory(const Json& rate) {
  if (!rate.is_number()) return "无倍率";
  const double value = rate.get<double>();
  // Written as a negation so that NaN lands here as well as zero and negative rates.
  if (!(value > 0)) return "无倍率";
  const double whole = std::round(value);
  if (std::fabs(value - whole) < 0.000001) return std::to_string(static_cast<long long>(whole)) + "x";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  std::string text = buffer;
  while (!text.empty() && text.back() == '0') text.pop_back();
  // Needed once the zeros are gone: 1.999 prints as "2.00", shrinks to "2." and ends as "2x",
  // while 1.5 keeps its point.
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text + "x";
}

Json buildCountryCodeDisplayMapFromEnum(const Json& enumData) {
  Json result = Json::object();
  if (!enumData.is_object() || !enumData.contains("country") || !enumData["country"].is_object()) return result;
  for (const auto& [key, value] : enumData["country"].items()) {
    const std::string k = core::text::trim(key);
    const std::string v = core::text::trim(textForm(value));
    if (k.empty() || v.empty()) continue;
    const bool keyCode = codeLike(k);
    const bool valueCode = codeLike(v);
    // Either direction is accepted: "US" to "美国" and "美国" to "US" both store "us" with "美国". Pairs
    // where both sides or neither look like a code are left out, and a repeated code keeps the
    // last name.
    if (keyCode && !valueCode) {
      result[core::text::toLower(k)] = v;
    } else if (valueCode && !keyCode) {
      result[core::text::toLower(v)] = k;
    }
  }
  return result;
}

std::string ProxyMode::parseName(std::int64_t mode) {
  switch (mode) {
    case 2: return "国外IP代理";
    case 3: return "全局代理";
    case 4: return "手动代理";
    default: return "智能代理";
  }
}

std::optional<std::string> NodeConnectStatus::parseReason(std::string_view code) {
  if (code == "NORMAL") return "正常";
  if (code == "BAN_NO_TIME") return "VIP已到期，无法使用节点。";
  if (code == "BAN_LOW_LEVEL") return "当前套餐无法使用高级节点。";
  if (code == "BAN_FLOW_EXHAUST") return "流量已耗尽，无法使用倍率节点。";
  return std::nullopt;
}

// Takes bare digits only, so a sign or an "0x" prefix throws, while empty text gives 0. Sixteen f
// digits fill all the bits and come back as -1.
std::int64_t Numeric::hexToInt(std::string_view text) {
  std::uint64_t value = 0;
  for (const char c : text) {
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      throw std::invalid_argument("Invalid hexadecimal value");
    }
    // Unsigned shifts drop the digits beyond the 16th, as the 64-bit sum does.
    value = (value << 4) | static_cast<std::uint64_t>(digit);
  }
  return static_cast<std::int64_t>(value);
}

// Zero means no usable id. The text "7" gives 7, but a fraction such as 7.5 gives 0.
std::int64_t nodeIdOf(const Json& node) {
  if (!node.is_object()) return 0;
  const auto it = node.find("node_id");
  if (it == node.end()) return 0;
  // nlohmann counts unsigned numbers as integers too: test them first.
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    // A value above the signed range would turn negative in the cast, so it counts as no id.
    return v > static_cast<std::uint64_t>(INT64_MAX) ? 0 : static_cast<std::int64_t>(v);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_string()) return core::text::parseInt(it->get_ref<const std::string&>()).value_or(0);
  return 0;
}

}  // namespace zvk::shell
