// Runtime rules as sing-box route rules, merged runs of like rules, process
// matches, and the outbound tags of nodes.
#include "core/util/json_fields.h"
#include "psox/config_builder.h"
#include "core/net/ip_text.h"
#include "core/util/regex.h"
#include "core/util/text.h"
#include "core/util/tools.h"
#include "psox/node_search.h"

namespace zvk::psox {

namespace {

namespace text = core::text;

constexpr std::string_view kMergeKeys[] = {"domain",       "domain_suffix", "domain_keyword", "ip_cidr",
                                           "package_name", "process_name",  "process_path",   "process_path_regex",
                                           "port",         "port_range"};

const core::Regex& drivePathPattern() {
  static const core::Regex pattern("^[A-Za-z]:[\\\\/]");
  return pattern;
}

std::optional<std::string_view> firstMergeKey(const Json& rule) {
  for (const auto key : kMergeKeys) {
    const auto it = rule.find(key);
    if (it != rule.end() && it->is_array()) return key;
  }
  return std::nullopt;
}

bool isPunctuation(unsigned char c) {
  return c >= 0x20 && c <= 0x7E && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
}

std::int64_t intOrZero(std::string_view value) { return text::parseInt(text::trimView(value)).value_or(0); }

}  // namespace

bool ProxySoxConfigBuilder::isPlainName(std::string_view value) {
  if (value.empty()) return false;
  for (const char c : value) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool ProxySoxConfigBuilder::validCidr(std::string_view value) {
  const std::size_t slash = value.find('/');
  const std::string address(value.substr(0, slash));
  const bool v6 = address.find(':') != std::string::npos;
  if (v6) {
    if (address.find('%') != std::string::npos || !core::net::isIpv6Text(address)) return false;
  } else {
    const auto parts = text::split(address, '.');
    if (parts.size() != 4) return false;
    for (const auto& part : parts) {
      if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
      for (const char c : part) {
        if (c < '0' || c > '9') return false;
      }
      if (std::stoi(part) > 255) return false;
    }
  }
  if (slash == std::string_view::npos) return true;
  const std::string_view prefix = value.substr(slash + 1);
  if (prefix.empty() || prefix.size() > 3 || (prefix.size() > 1 && prefix[0] == '0')) return false;
  for (const char c : prefix) {
    if (c < '0' || c > '9') return false;
  }
  return std::stoi(std::string(prefix)) <= (v6 ? 128 : 32);
}

std::string ProxySoxConfigBuilder::buildProxyOutboundTag(const Json& node) {
  std::int64_t id = 0;
  if (node.is_object()) {
    const auto nodeId = node.find("node_id");
    if (nodeId != node.end()) {
      if (nodeId->is_number_integer()) {
        id = nodeId->get<std::int64_t>();
      } else if (!nodeId->is_null()) {
        id = text::parseInt(core::field::textOf(*nodeId)).value_or(0);
      }
    }
  }
  const std::string country =
      text::toLower(node_search::extractImageCountryToken(text::trimView(core::field::text(node, "image_url"))));
  std::string name;
  for (const char c : core::field::text(node, "name")) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) name += c;
  }
  name = text::toLower(name);
  if (country.empty() && name.empty()) return "proxy-" + std::to_string(id);
  std::string tag;
  if (!country.empty()) tag += country + "-";
  if (!name.empty()) tag += name + "-";
  return tag + std::to_string(id);
}

std::int64_t ProxySoxConfigBuilder::parseNodeIdFromOutboundTag(std::string_view tag) {
  static const core::Regex trailingId("-(\\d+)$");
  static const core::Regex proxyId("^proxy-(\\d+)$");
  const std::string_view trimmed = text::trimView(tag);
  if (trimmed.empty()) return 0;
  auto groups = trailingId.firstMatch(trimmed);
  if (!groups) groups = proxyId.firstMatch(trimmed);
  if (!groups) return 0;
  return text::parseInt((*groups)[1]).value_or(0);
}

bool ProxySoxConfigBuilder::putDomainMatchField(Json& target, std::string_view type, const Json& value) {
  const char* key = type == "DOMAIN"           ? "domain"
                    : type == "DOMAIN_SUFFIX"  ? "domain_suffix"
                    : type == "DOMAIN_KEYWORD" ? "domain_keyword"
                                               : nullptr;
  if (key == nullptr) return false;
  Json list = Json::array();
  list.push_back(value);
  target[key] = std::move(list);
  return true;
}

std::optional<Json> ProxySoxConfigBuilder::buildProxySoxRule(const Json& rule,
                                                             const std::map<std::int64_t, std::string>& nodeTags) {
  const std::string type = core::field::text(rule, "type");
  const std::string value = core::field::text(rule, "value");
  const std::string action = core::field::text(rule, "action");
  if (type.empty() || value.empty() || action.empty()) return std::nullopt;
  // Sized for its match, action and outbound: growing copies the members.
  Json out = Json::object();
  out.get_ref<Json::object_t&>().reserve(3);
  const std::string trimmed = text::trim(value);
  if (putDomainMatchField(out, type, value)) {
  } else if (type == "IP_CIDR") {
    out["ip_cidr"] = Json::array({value});
  } else if (type == "GEOIP") {
    const std::string country = text::toLower(trimmed);
    if (country == "private") {
      out["ip_is_private"] = true;
    } else if (isPlainName(country)) {
      out["rule_set"] = "geoip-" + country;
    } else {
      return std::nullopt;
    }
  } else if (type == "APP_PACKAGE") {
    if (trimmed.empty()) return std::nullopt;
    out["package_name"] = Json::array({trimmed});
  } else if (type == "PROCESS_NAME" || type == "PROCESS_PATH") {
    const auto match = classifyProcessMatch(value);
    if (!match) return std::nullopt;
    out[match->first] = Json::array({match->second});
  } else if (type == "PORT") {
    const auto port = text::parseInt(trimmed);
    if (!port || *port < 1 || *port > 65535) return std::nullopt;
    out["port"] = Json::array({*port});
  } else if (type == "PORT_RANGE") {
    const auto parts = text::split(trimmed, ':');
    if (parts.size() != 2) return std::nullopt;
    const std::int64_t start = intOrZero(parts[0]);
    const std::int64_t end = intOrZero(parts[1]);
    if (!(1 <= start && start < end && end <= 65535)) return std::nullopt;
    out["port_range"] = Json::array({trimmed});
  } else {
    return std::nullopt;
  }
  if (action == "DIRECT") {
    out["action"] = "route";
    out["outbound"] = "direct";
  } else if (action == "REJECT") {
    out["action"] = "reject";
  } else if (action == "PROXY_NODE") {
    const std::int64_t id = rule.contains("target_node_id") ? core::field::toInt(rule["target_node_id"]).value_or(0) : 0;
    const auto tag = nodeTags.find(id);
    out["action"] = "route";
    out["outbound"] = tag != nodeTags.end() ? tag->second : "proxy-" + std::to_string(id);
  } else {
    out["action"] = "route";
    out["outbound"] = "trojan-out";
  }
  return out;
}

bool ProxySoxConfigBuilder::sameAction(const Json& a, const Json& b, std::optional<std::string_view> compareKey) {
  static const Json missing;
  const auto valueOf = [](const Json& rule, std::string_view key) -> const Json& {
    const auto it = rule.find(key);
    return it == rule.end() ? missing : *it;
  };
  if (compareKey) return valueOf(a, *compareKey) == valueOf(b, *compareKey);
  return valueOf(a, "action") == valueOf(b, "action") && valueOf(a, "outbound") == valueOf(b, "outbound");
}

Json ProxySoxConfigBuilder::mergeConsecutiveRules(Json rules, std::optional<std::string_view> compareKey) {
  if (!rules.is_array() || rules.size() < 2) return rules;
  Json out = Json::array();
  out.get_ref<Json::array_t&>().reserve(rules.size());
  Json current = std::move(rules[0]);
  auto currentKey = firstMergeKey(current);
  for (std::size_t i = 1; i < rules.size(); ++i) {
    Json& next = rules[i];
    const auto nextKey = firstMergeKey(next);
    if (currentKey && nextKey && *currentKey == *nextKey && sameAction(current, next, compareKey)) {
      auto& list = current.find(*currentKey)->get_ref<Json::array_t&>();
      for (auto& item : next.find(*nextKey)->get_ref<Json::array_t&>()) list.push_back(std::move(item));
      continue;
    }
    out.push_back(std::move(current));
    current = std::move(next);
    currentKey = nextKey;
  }
  out.push_back(std::move(current));
  return out;
}

std::optional<std::pair<std::string, std::string>> ProxySoxConfigBuilder::classifyProcessMatch(std::string_view input) {
  const std::string value = text::trim(input);
  if (value.empty()) return std::nullopt;
  const bool looksLikePath = value.find_first_of("/\\") != std::string::npos;
  const bool drivePath = drivePathPattern().search(value);
  const bool explicitRegex = value.starts_with('^') || value.find(".*") != std::string::npos ||
                             value.find('[') != std::string::npos || value.ends_with('$');
  const bool regex = explicitRegex || (!drivePath && (value.find("\\d") != std::string::npos ||
                                                      value.find("\\w") != std::string::npos));
  if (regex) {
    if (auto sanitized = sanitizeProcessRegex(value, drivePath)) return std::make_pair("process_path_regex", *sanitized);
  }
  return std::make_pair(looksLikePath ? "process_path" : "process_name", value);
}

std::optional<std::string> ProxySoxConfigBuilder::sanitizeProcessRegex(std::string_view input, bool drivePath) {
  static constexpr std::string_view kEscapes = "dDsSwWbBAzfnrtv";
  std::string out;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char c = input[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i + 1 == input.size()) {
      out += "\\\\";
      continue;
    }
    const unsigned char next = static_cast<unsigned char>(input[i + 1]);
    const char after = i + 2 < input.size() ? input[i + 2] : '\0';
    const bool wildcardAfterDot = drivePath && next == '.' && (after == '*' || after == '+');
    const bool literalLetter =
        !isPunctuation(next) && (drivePath || kEscapes.find(static_cast<char>(next)) == std::string_view::npos);
    if (wildcardAfterDot || literalLetter) {
      out += "\\\\";
      continue;
    }
    out += c;
    out += static_cast<char>(next);
    ++i;
  }
  static const core::Regex inlineFlags("^\\(\\?[imsU]+\\)");
  std::string check = out;
  if (const auto flags = inlineFlags.firstMatch(check)) check = check.substr((*flags)[0].size());
  check = text::replaceAll(check, "\\A", "^");
  check = text::replaceAll(check, "\\z", "$");
  check = text::replaceAll(check, "(?P<", "(?<");
  if (!core::Regex::compiles(check)) return std::nullopt;
  return out;
}

}  // namespace zvk::psox
