/*
 * Predicts the routing answer for one input. RuleTester::test reduces the input to a bare host
 * with normalizeInput, answers private IPv4 addresses at once, then walks the user rules in order
 * and stops at the first match, and last falls back on the proxy mode. The matchers compare
 * against lower-case text without trimming the target, so a target has to pass through
 * normalizeInput first. Apart from the compiled patterns no state is kept between calls, and every
 * answer is built by result() in one shape.
 */
#include "psox/rule_tester.h"

#include "core/rules/core_rule_storage.h"
#include "core/rules/rule_type.h"
#include "core/rules/rule_storage.h"
#include "core/util/json_fields.h"
#include "core/util/regex.h"
#include "core/util/text.h"
#include "core/util/tools.h"
#include "psox/config_builder.h"

namespace zvk::psox {

namespace {

namespace text = core::text;

constexpr std::string_view kSource = "基础预判";

// Every answer goes through here, so all have the same eight keys. The tests compare the dumped
// text, which makes the order of the keys part of the contract. A null ruleId means that no user
// rule decided.
Json result(bool matched, std::string matchedRule, std::string_view action, std::string display,
            std::string_view outbound, Json ruleId, bool probe) {
  return Json{{"matched", matched},     {"matched_rule", std::move(matchedRule)},
              {"action", action},       {"action_display", std::move(display)},
              {"outbound", outbound},   {"rule_id", std::move(ruleId)},
              {"needs_channel_probe", probe}, {"source", kSource}};
}

std::string mainNodeDisplay(const Json& selected) {
  const std::string name = core::field::text(selected, "name");
  return "代理 → " + (name.empty() ? std::string("主节点") : name);
}

// Accepts one to four lower-case hex digits. Upper case fails, so isIpv6Address lowers the text
// before it splits it.
bool hexGroup(std::string_view group) {
  if (group.empty() || group.size() > 4) return false;
  for (const char c : group) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Counts the ":"-separated groups of a piece, or -1 when one is malformed.
int groupCount(std::string_view piece) {
  // An empty piece is legal: it is the side of "::" with nothing on it, as on the left of "::1".
  if (piece.empty()) return 0;
  int count = 0;
  for (const auto& group : text::split(piece, ':')) {
    if (!hexGroup(group)) return -1;
    ++count;
  }
  return count;
}

// The host of "scheme://authority...", or nothing when it does not parse.
std::optional<std::string> uriHost(std::string_view uri) {
  const std::size_t scheme = uri.find("://");
  if (scheme == std::string_view::npos || scheme == 0) return std::nullopt;
  std::string_view authority = uri.substr(scheme + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // Drops user information up to the last "@", so a password with a colon is not taken for a host
  // and port.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host;
  std::string_view port;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // For "[2001:db8::1]:443" the bracket closes at index 12, so the host is the 11 characters
    // after "[", and rest is ":443".
    host = authority.substr(1, close - 1);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && rest[0] != ':') return std::nullopt;
    port = rest.empty() ? rest : rest.substr(1);
    if (!RuleTester::isIpv6Address(host)) return std::nullopt;
  } else {
    // Cutting at the first colon makes an unbracketed IPv6 address fail: "2001:db8::1" gives host
    // "2001" and port "db8::1", which the digit check refuses. normalizeInput relies on this to
    // reach its own IPv6 test.
    const std::size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    port = colon == std::string_view::npos ? std::string_view() : authority.substr(colon + 1);
  }
  // Only digits are required. An empty port passes, and the number is not checked for range
  // because it is dropped anyway.
  for (const char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  if (host.find_first_of(" \t\r\n<>\"{}|\\^`[]") != std::string_view::npos) return std::nullopt;
  if (host.empty()) return std::nullopt;
  return text::toLower(host);
}

}  // namespace

// Gives the lower-case host of a URL, a host with a port, or a bare address. Text that does not
// parse is still cut down to something comparable instead of being refused, so callers that need a
// valid target must ask isStandardTarget.
std::string RuleTester::normalizeInput(std::string_view input) {
  std::string target = text::toLower(text::trimView(input));
  if (target.empty()) return target;
  const std::string withScheme = target.find("://") == std::string::npos ? "http://" + target : target;
  if (auto host = uriHost(withScheme)) return *host;
  std::string rest = withScheme.substr(withScheme.find("://") + 3);
  for (const char cut : {'/', '?', '#'}) rest = rest.substr(0, rest.find(cut));
  // A bare IPv6 address must keep its colons. Anything else loses what follows the first one, so
  // nine groups "1:2:...:9" shrink to "1".
  if (!isIpv6Address(rest)) rest = rest.substr(0, rest.find(':'));
  return rest;
}

bool RuleTester::isIpAddress(std::string_view value) {
  static const core::Regex pattern("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$");
  const auto groups = pattern.firstMatch(value);
  if (!groups) return false;
  for (std::size_t i = 1; i <= 4; ++i) {
    // The pattern allows at most three digits, so stoi cannot overflow; 256 to 999 are refused
    // here.
    if (std::stoi((*groups)[i]) > 255) return false;
  }
  return true;
}

bool RuleTester::isIpv6Address(std::string_view value) {
  // Refusing "." also excludes the form with an embedded IPv4 tail.
  if (value.empty() || value.find_first_of("./?#") != std::string_view::npos) return false;
  const std::string lower = text::toLower(value);
  const auto pieces = text::split(lower, "::");
  if (pieces.size() > 2) return false;
  if (pieces.size() == 1) {
    const auto groups = text::split(lower, ':');
    if (groups.size() != 8) return false;
    for (const auto& group : groups) {
      if (!hexGroup(group)) return false;
    }
    return true;
  }
  // Both counts are tested for -1 on their own, since a malformed side could otherwise hide in the
  // sum. "::" stands for at least one group, hence at most 7 written ones: "2001:db8::1" has 2 + 1
  // = 3.
  const int left = groupCount(pieces[0]);
  const int right = groupCount(pieces[1]);
  return left >= 0 && right >= 0 && left + right <= 7;
}

// Expects lower case. At least two labels are needed and the last must have two characters, so
// "localhost" and "a.b" both fail.
bool RuleTester::isStandardDomain(std::string_view value) {
  if (value.empty() || value.size() > 253) return false;
  if (value.find_first_of(" /?#") != std::string_view::npos) return false;
  if (value.starts_with('.') || value.ends_with('.')) return false;
  const auto labels = text::split(value, '.');
  if (labels.size() < 2) return false;
  static const core::Regex label("^[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?$");
  static const core::Regex last("^[a-z0-9-]+$");
  for (const auto& part : labels) {
    if (part.empty() || part.size() > 63 || !label.search(part)) return false;
  }
  return labels.back().size() >= 2 && last.search(labels.back());
}

bool RuleTester::isStandardTarget(std::string_view input) {
  const std::string target = normalizeInput(input);
  return !target.empty() && (isIpAddress(target) || isIpv6Address(target) || isStandardDomain(target));
}

// Expects text that passed isIpAddress. A part that is absent or not a number reads as 0, and a
// first part of 0 counts as private.
bool RuleTester::isPrivateIp(std::string_view ipv4) {
  const auto parts = text::split(ipv4, '.');
  const auto number = [&](std::size_t i) {
    return i < parts.size() ? text::parseInt(parts[i]).value_or(0) : 0;
  };
  const std::int64_t a = number(0);
  const std::int64_t b = number(1);
  // Besides the private ranges this takes loopback, link-local, 0.x and everything from 224 up.
  // For 172 the second part decides: 172.31 is in, 172.32 is out.
  return a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168) || a == 127 ||
         (a == 169 && b == 254) || a == 0 || a > 223;
}

std::optional<std::uint32_t> RuleTester::ipToInt(std::string_view value) {
  const auto parts = text::split(value, '.');
  if (parts.size() != 4) return std::nullopt;
  std::uint32_t out = 0;
  for (const auto& part : parts) {
    const auto n = text::parseInt(part);
    if (!n || *n < 0 || *n > 255) return std::nullopt;
    out = (out << 8) | static_cast<std::uint32_t>(*n);
  }
  return out;
}

bool RuleTester::matchCidr(std::string_view address, std::string_view cidr) {
  const auto halves = text::split(cidr, '/');
  if (halves.size() != 2) return false;
  // A prefix that is not a number becomes 0, which matches every IPv4 address.
  const std::int64_t prefix = text::parseInt(halves[1]).value_or(0);
  if (prefix < 0 || prefix > 32) return false;
  const auto ip = ipToInt(address);
  const auto network = ipToInt(halves[0]);
  if (!ip || !network) return false;
  const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
  return (*ip & mask) == (*network & mask);
}

bool RuleTester::matchRule(std::string_view target, bool ipv4, const Json& rule) {
  const std::string type = core::field::text(rule, "type");
  const std::string value = text::toLower(text::trimView(core::field::text(rule, "value")));
  if (value.empty()) return false;
  if (type == "IP_CIDR") return ipv4 && matchCidr(target, value);
  // From here on only names are compared. An IPv6 target also gets here, as ipv4 is false for it.
  if (ipv4) return false;
  if (type == "DOMAIN") return target == value;
  if (type == "DOMAIN_SUFFIX") {
    if (value.starts_with('.')) return target.ends_with(value) || target == value.substr(1);
    // The added dot keeps the match on a label boundary: "a.example.com" matches "example.com",
    // "badexample.com" does not.
    return target == value || target.ends_with("." + value);
  }
  if (type == "DOMAIN_KEYWORD") return target.find(value) != std::string_view::npos;
  // Types that need the core's data, such as GEOIP, never match here.
  return false;
}

Json RuleTester::test(std::string_view input, const Json& rules, int proxyMode, const RuleTestContext& context) {
  if (input.empty()) return result(false, "输入为空", "UNKNOWN", "未知", "", Json(), false);
  const std::string target = normalizeInput(input);
  const bool ipv4 = isIpAddress(target);
  if (ipv4 && isPrivateIp(target)) {
    return result(true, "内置规则: 私有IP直连", "DIRECT", "直连 (私有IP)", "direct", Json(), false);
  }
  // getRuntimeAction reads no store.
  core::UnavailableRuleStorage noStorage;
  const core::CoreRuleStorage storage(noStorage, context.nodes);
  const std::int64_t currentNodeId = core::field::integer(context.selectedNode, "node_id");
  const auto answer = [&](const Json& rule, std::string matchedRule) {
    // The runtime action may differ from the one stored in the rule: a PROXY_NODE rule whose node
    // is the selected one, or is gone, comes back as PROXY_DEFAULT.
    const std::string action = storage.getRuntimeAction(rule, currentNodeId);
    std::string display = action;
    std::string outbound = "trojan-out";
    if (action == "DIRECT") {
      display = "直连";
      outbound = "direct";
    } else if (action == "REJECT") {
      display = "拦截";
      outbound = "block";
    } else if (action == "PROXY_DEFAULT") {
      display = mainNodeDisplay(context.selectedNode);
    } else if (action == "PROXY_NODE") {
      // This target is a node id and hides the host string of the same name.
      const std::int64_t target = core::field::integer(rule, "target_node_id");
      const auto node = context.nodes.findNodeById(target);
      const std::string name = node ? core::field::text(*node, "name") : std::string();
      display = "代理 → " + (name.empty() ? core::field::text(rule, "target_node_name") : name);
      outbound = node ? ProxySoxConfigBuilder::buildProxyOutboundTag(*node) : "proxy-" + std::to_string(target);
    }
    return result(true, std::move(matchedRule), action, std::move(display), outbound, core::field::member(rule, "id"), false);
  };
  if (rules.is_array()) {
    for (std::size_t i = 0; i < rules.size(); ++i) {
      const Json& rule = rules[i];
      if (!rule.is_object()) continue;
      // The number shown is the position in the array from 1, and skipped entries count too.
      const std::string number = std::to_string(i + 1);
      if (core::field::text(rule, "type") != core::kRuleSetType) {
        if (matchRule(target, ipv4, rule)) {
          return answer(rule, "用户规则 #" + number + ": " + core::RuleType::display(core::field::text(rule, "type")) + " " +
                                  core::field::text(rule, "value"));
        }
        continue;
      }
      const auto children = rule.find("children");
      if (children == rule.end() || !children->is_array()) continue;
      for (std::size_t k = 0; k < children->size(); ++k) {
        // Both members are copied as text, so the get<std::string>() calls below cannot throw on a
        // child of another type.
        const Json condition{{"type", core::field::text((*children)[k], "type")}, {"value", core::field::text((*children)[k], "value")}};
        if (!matchRule(target, ipv4, condition)) continue;
        // The set itself is passed on, so the action and rule_id are the set's; the child only
        // explains the match.
        return answer(rule, "规则集 \"" + core::field::text(rule, "value") + "\" 子规则 #" + std::to_string(k + 1) + ": " +
                                core::RuleType::display(condition["type"].get<std::string>()) + " " +
                                condition["value"].get<std::string>());
      }
    }
  }
  // In these modes no local answer is final, so the caller is told to probe the core.
  if (proxyMode == 1 || proxyMode == 2) {
    return result(true, "基础预判: 未命中显式规则，待核心 Geo 实测", "PROXY_DEFAULT", "等待核心实测...", "trojan-out",
                  Json(), true);
  }
  return result(true, "兜底规则: 走主节点代理", "PROXY_DEFAULT", mainNodeDisplay(context.selectedNode), "trojan-out",
                Json(), false);
}

}  // namespace zvk::psox
