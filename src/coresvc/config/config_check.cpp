#include "coresvc/config/config_check.h"

#include "coresvc/config/section_checks.h"
#include "coresvc/config/value_checks.h"

namespace zvk::coresvc {
namespace {

constexpr std::size_t kMaxOutput = 16777216;

bool checkLog(JsonValue& config) {
  if (!json_has_member(config, "log")) return false;
  JsonValue& log = json_get_or_insert(config, "log");
  if (!is_flat_object(log, {"level", "timestamp", "output"})) return false;
  if (json_has_member(log, "output") && !json_member(log, "output").isString()) return false;
  // The core never writes a file the caller names.
  json_erase(log, "output");
  log.members["disabled"] = JsonValue::boolean(true);
  return true;
}

bool checkController(JsonValue& config, std::string_view secret, CheckedConfig& out) {
  JsonValue& experimental = json_get_or_insert(config, "experimental");
  if (!has_only_keys(experimental, {"clash_api"})) return false;
  JsonValue& api = json_get_or_insert(experimental, "clash_api");
  if (!has_only_keys(api, {"external_controller"})) return false;
  const JsonValue& controller = json_member(api, "external_controller");
  constexpr std::string_view prefix = "127.0.0.1:";
  if (!controller.isString() || controller.text.compare(0, prefix.size(), prefix) != 0) return false;
  out.control_port = parse_port(std::string_view(controller.text).substr(prefix.size()));
  if (out.control_port == 0) return false;
  json_put_string(api, "secret", std::string(secret));
  return true;
}

bool checkInbounds(JsonValue& config, std::string_view adapterName, CheckedConfig& out) {
  JsonValue& inbounds = json_get_or_insert(config, "inbounds");
  if (!inbounds.isArray() || inbounds.items.size() != 2) return false;
  JsonValue& tun = inbounds.items[0];
  if (!is_flat_object(tun, {"type", "tag", "interface_name", "address", "route_address", "mtu", "auto_route",
                            "strict_route", "stack"}))
    return false;
  if (!is_one_of(json_member(tun, "type"), {"tun"}) || !is_one_of(json_member(tun, "tag"), {"tun-in"})) return false;
  if (!is_one_of(json_member(tun, "stack"), {"system", "gvisor", "mixed"})) return false;
  json_put_string(tun, "interface_name", std::string(adapterName));

  JsonValue& mixed = inbounds.items[1];
  if (!is_flat_object(mixed, {"type", "tag", "listen", "listen_port", "set_system_proxy"})) return false;
  if (!is_one_of(json_member(mixed, "type"), {"mixed"}) || !is_one_of(json_member(mixed, "tag"), {"mixed-in"}))
    return false;
  if (!is_one_of(json_member(mixed, "listen"), {"127.0.0.1", "0.0.0.0"})) return false;
  const JsonValue& port = json_member(mixed, "listen_port");
  if (!port.isNumber()) return false;
  json_erase(mixed, "set_system_proxy");
  out.mixed_port = parse_port(port.text);
  return out.mixed_port != 0 && out.mixed_port != out.control_port;
}

bool checkOutbounds(const JsonValue& config) {
  const JsonValue& outbounds = json_member(config, "outbounds");
  if (!outbounds.isArray() || outbounds.items.empty()) return false;
  for (const JsonValue& outbound : outbounds.items) {
    if (!json_member(outbound, "tag").isString() || !check_outbound(outbound)) return false;
  }
  return true;
}

bool checkAll(JsonValue& config, std::string_view installDir, std::string_view adapterName,
              std::string_view secret, CheckedConfig& out) {
  if (installDir.empty() || adapterName.empty() || secret.empty()) return false;
  if (!has_only_keys(config, {"log", "dns", "inbounds", "outbounds", "route", "experimental"})) return false;
  if (!checkLog(config)) return false;
  if (!checkController(config, secret, out)) return false;
  if (!checkInbounds(config, adapterName, out)) return false;
  if (!checkOutbounds(config)) return false;
  if (!check_dns_section(json_member(config, "dns"))) return false;
  if (!check_route_section(json_get_or_insert(config, "route"), installDir, out)) return false;
  out.text = json_serialize(config);
  return out.text.size() <= kMaxOutput;
}

}  // namespace

bool check_config(JsonValue config, std::string_view installDir, std::string_view adapterName,
                  std::string_view controllerSecret, CheckedConfig& out) {
  out = CheckedConfig{};
  return checkAll(config, installDir, adapterName, controllerSecret, out);
}

}  // namespace zvk::coresvc
