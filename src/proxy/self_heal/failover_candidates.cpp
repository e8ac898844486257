// GCC 12 misreads Asio's coroutine frame allocator as a new/delete mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "proxy/self_heal/failover_candidates.h"

#include <set>

#include <boost/asio/ip/address.hpp>

#include "core/rules/record_fields.h"
#include "core/util/text.h"
#include "proxy/proxy_service_internal.h"
#include "proxy/self_heal/self_heal_log.h"
#include "psox/exit/windows_reality_exit.h"

namespace zvk::proxy {

namespace {

bool isIpLiteral(const std::string& text) {
  boost::system::error_code ec;
  asio::ip::make_address(text, ec);
  return !ec;
}

std::string unbracket(std::string text) {
  if (text.size() > 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  return text;
}

void visit(const Json& raw, int depth, std::set<std::string>& seen, std::vector<std::string>& out) {
  if (depth > FailoverCandidates::kMaxDepth) return;
  if (raw.is_string()) {
    const auto ip = FailoverCandidates::extractIpFromText(raw.get<std::string>());
    if (!ip.empty() && isIpLiteral(ip) && seen.insert(ip).second) out.push_back(ip);
    return;
  }
  if (!raw.is_array() && !raw.is_object()) return;
  std::size_t n = 0;
  for (const auto& item : raw) {
    if (n++ >= FailoverCandidates::kMaxItems) break;
    visit(item, depth + 1, seen, out);
  }
}

}  // namespace

std::string FailoverCandidates::normalizeIp(const Json& value) {
  if (!value.is_string()) return value.is_null() ? std::string() : core::text::toLower(core::text::trim(value.dump()));
  return core::text::toLower(unbracket(core::text::trim(value.get<std::string>())));
}

std::string FailoverCandidates::extractIpFromText(std::string_view input) {
  auto text = core::text::trim(input);
  if (text.empty()) return text;
  if (text.starts_with("IP:") || text.starts_with("ip:")) text = core::text::trim(text.substr(3));
  if (!text.empty() && text.back() == ':') text.pop_back();
  return normalizeIp(Json(unbracket(text)));
}

const Json* FailoverCandidates::findFailoverRawEntry(const std::string& address) {
  const auto it = shell::Global::enumData.find("node_entry_failover_map");
  if (it == shell::Global::enumData.end() || !it->is_object()) {
    selfHealLog("candidate map missing or invalid");
    return nullptr;
  }
  const auto& map = *it;
  if (const auto hit = map.find(address); hit != map.end()) return &*hit;
  if (const auto hit = map.find(address + ":"); hit != map.end()) return &*hit;
  for (auto entry = map.begin(); entry != map.end(); ++entry) {
    auto normal = normalizeIp(Json(entry.key()));
    if (!normal.empty() && normal.back() == ':') normal = normalizeIp(Json(normal.substr(0, normal.size() - 1)));
    if (normal == address) return &*entry;
  }
  return nullptr;
}

std::vector<std::string> FailoverCandidates::collectFailoverCandidates(const Json& raw, const std::string& own) {
  std::set<std::string> seen{own};
  std::vector<std::string> out;
  visit(raw, 0, seen, out);
  return out;
}

std::vector<std::string> FailoverCandidates::getFailoverCandidates(const Json& value) {
  const auto address = normalizeIp(value);
  const auto raw = findFailoverRawEntry(address);
  if (!raw) {
    selfHealLog("candidate entry missing: key=" + address);
    return {};
  }
  auto list = collectFailoverCandidates(*raw, address);
  selfHealLog("candidate parsed: key=" + address + ", count=" + std::to_string(list.size()) + ", values=" + core::text::join(list, ","));
  return list;
}

bool FailoverCandidates::isMainTarget(const std::optional<std::string>& tag) {
  if (!tag) return false;
  const auto index = psox::WindowsRealityExit::outbounds(ProxyService::runningConfig());
  return *tag == psox::WindowsRealityExit::mainTag(index);
}

Task<std::optional<bool>> FailoverCandidates::selectRecoveryEntry(Json target, std::string candidate, StillCurrent current) {
  auto config = co_await StopReload::runtimeConfig();
  if (!current()) co_return false;
  if (!config) co_return std::nullopt;
  const auto index = psox::WindowsRealityExit::outbounds(config);
  const auto tag = core::recordValue(target, "outbound_tag").is_string() ? target["outbound_tag"].get<std::string>() : std::string();
  Json* selector = index.find(tag);
  if (!selector || core::recordValue(*selector, "type") != "selector" || !core::recordValue(*selector, "outbounds").is_array())
    co_return std::nullopt;
  std::optional<std::string> member;
  for (const auto& name : (*selector)["outbounds"]) {
    if (!name.is_string() || !name.get<std::string>().starts_with("__zvk_recovery_")) continue;
    const Json* outbound = index.find(name.get<std::string>());
    if (!outbound || core::recordValue(*outbound, "type") != "trojan") continue;
    if (core::recordIntMember(*outbound, "server_port") != core::recordIntMember(target, "port")) continue;
    if (normalizeIp(core::recordValue(*outbound, "server")) != candidate) continue;
    member = name.get<std::string>();
    break;
  }
  if (!member) co_return std::nullopt;
  if (!current()) co_return false;
  auto exit = psox::WindowsRealityExit::resolve(index, tag);
  const bool primary = exit && normalizeIp(core::recordValue(exit->reality(), "server")) == candidate;
  if (exit && exit->failedEntryHeld() && primary) co_return false;
  const bool ok = co_await ProxyService::clashApiSelectOutbound(SessionPorts::controllerPort(), tag, *member, current);
  if (!ok || !current()) co_return false;
  if (exit && !primary) exit->holdFailedEntry();
  (*selector)["default"] = *member;
  seams().invalidateProbeTargets("entry_selector");
  co_return true;
}

}  // namespace zvk::proxy
