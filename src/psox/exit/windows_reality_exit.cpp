#include "psox/exit/windows_reality_exit.h"

#include "core/async/clock.h"
#include "psox/android_recovery_config.h"

namespace zvk::psox {

namespace {

std::string text(const Json& map, const char* key) {
  if (!map.is_object()) return {};
  auto it = map.find(key);
  return it != map.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool hasTextMember(const Json& selector, const std::string& tag) {
  auto it = selector.find("outbounds");
  if (it == selector.end() || !it->is_array()) return false;
  for (const auto& m : *it)
    if (m.is_string() && m.get<std::string>() == tag) return true;
  return false;
}

bool isType(const Json* outbound, const char* type) { return outbound && text(*outbound, "type") == type; }

// The failed-entry holds, keyed by the selector map they were recorded for.
// An entry whose document is gone is dead: a hold lives and dies with its
// configuration object.
struct HoldEntry {
  std::weak_ptr<Json> document;
  std::shared_ptr<void> hold;
};
std::map<const Json*, HoldEntry>& failedEntry() {
  static std::map<const Json*, HoldEntry> table;
  return table;
}
void pruneHolds() {
  std::erase_if(failedEntry(), [](const auto& entry) { return entry.second.document.expired(); });
}

}  // namespace

OutboundIndex::OutboundIndex(std::shared_ptr<Json> config) : config_(std::move(config)) {
  if (!config_ || !config_->is_object()) return;
  auto it = config_->find("outbounds");
  if (it == config_->end() || !it->is_array()) return;
  for (auto& outbound : *it) {
    if (!outbound.is_object()) continue;
    auto tag = outbound.find("tag");
    if (tag == outbound.end() || !tag->is_string()) continue;
    const auto name = tag->get<std::string>();
    if (!byTag_.count(name)) order_.push_back(name);
    byTag_[name] = &outbound;
  }
}

Json* OutboundIndex::find(const std::string& tag) const {
  auto it = byTag_.find(tag);
  return it == byTag_.end() ? nullptr : it->second;
}

OutboundIndex WindowsRealityExit::outbounds(std::shared_ptr<Json> config) { return OutboundIndex(std::move(config)); }

std::string WindowsRealityExit::mainTag(const OutboundIndex& outbounds) {
  const Json* main = outbounds.find("trojan-out");
  if (main) {
    const auto def = main->find("default");
    if (def != main->end() && def->is_string()) {
      const auto tag = def->get<std::string>();
      if (hasTextMember(*main, tag) && !AndroidRecoveryConfig::isHiddenMember(tag)) return tag;
    }
  }
  return "trojan-out";
}

std::optional<std::string> WindowsRealityExit::mainProtocol(const std::shared_ptr<Json>& config) {
  const auto index = outbounds(config);
  const Json* outbound = index.find(mainTag(index));
  if (!outbound) return std::nullopt;
  if (text(*outbound, "type") == "selector") {
    const auto def = outbound->find("default");
    if (def == outbound->end() || !def->is_string() || !hasTextMember(*outbound, def->get<std::string>())) return std::nullopt;
    outbound = index.find(def->get<std::string>());
    if (!outbound) return std::nullopt;
  }
  const auto type = text(*outbound, "type");
  if (type == "trojan") return "trojan";
  if (type == "vless") return "vless-reality";
  return std::nullopt;
}

std::optional<WindowsRealityExit> WindowsRealityExit::resolve(const OutboundIndex& outbounds, const std::string& tag) {
  Json* outbound = outbounds.find(tag);
  if (!outbound) return std::nullopt;
  const auto type = text(*outbound, "type");
  if (type == "vless") return WindowsRealityExit(outbounds.config(), outbound, outbound, nullptr);
  if (type != "selector") return std::nullopt;
  const auto members = outbound->find("outbounds");
  if (members == outbound->end() || !members->is_array() || members->size() < 2 || members->size() > 4) return std::nullopt;
  const auto& firstValue = members->front();
  const auto& lastValue = members->back();
  if (!firstValue.is_string() || !lastValue.is_string()) return std::nullopt;
  const auto first = firstValue.get<std::string>();
  const auto last = lastValue.get<std::string>();
  if (!AndroidRecoveryConfig::isRealityMember(last)) return std::nullopt;
  const auto group = last.substr(AndroidRecoveryConfig::kRealityPrefix.size());
  if (first != std::string(AndroidRecoveryConfig::kRecoveryPrefix) + group + "_0") return std::nullopt;
  for (std::size_t i = 1; i + 1 < members->size(); ++i) {
    const auto& m = (*members)[i];
    const auto expected = first.substr(0, first.size() - 1) + std::to_string(i);
    if (!m.is_string() || m.get<std::string>() != expected || !isType(outbounds.find(expected), "trojan")) return std::nullopt;
  }
  Json* trojan = outbounds.find(first);
  Json* reality = outbounds.find(last);
  if (!isType(trojan, "trojan") || !isType(reality, "vless")) return std::nullopt;
  const auto ts = trojan->find("server");
  const auto rs = reality->find("server");
  if ((ts == trojan->end()) != (rs == reality->end())) return std::nullopt;
  if (ts != trojan->end() && *ts != *rs) return std::nullopt;
  return WindowsRealityExit(outbounds.config(), outbound, reality, trojan);
}

std::string WindowsRealityExit::tag() const { return text(*selector_, "tag"); }
std::string WindowsRealityExit::realityTag() const { return text(*reality_, "tag"); }

bool WindowsRealityExit::usingTrojan() const {
  if (!trojan_) return false;
  const auto def = selector_->find("default");
  if (def == selector_->end() || !def->is_string()) return false;
  const auto tag = def->get<std::string>();
  return tag != realityTag() && hasTextMember(*selector_, tag);
}

std::optional<std::string> WindowsRealityExit::trojanTag() const {
  if (usingTrojan()) return text(*selector_, "default");
  if (!trojan_) return std::nullopt;
  return text(*trojan_, "tag");
}

void WindowsRealityExit::selected(const std::string& tag) {
  if (!trojan_) return;
  (*selector_)["default"] = tag;
}

std::shared_ptr<WindowsRealityExit::Hold> WindowsRealityExit::hold() const {
  pruneHolds();
  auto it = failedEntry().find(selector_);
  if (it == failedEntry().end() || it->second.document.lock() != owner_) return nullptr;
  return std::static_pointer_cast<Hold>(it->second.hold);
}

void WindowsRealityExit::setHold(std::shared_ptr<Hold> hold) {
  pruneHolds();
  failedEntry()[selector_] = HoldEntry{owner_, std::move(hold)};
}

bool WindowsRealityExit::failedEntryHeld() const {
  const auto record = hold();
  if (!record || !usingTrojan() || !trojan_) return false;
  if (trojanTag() == text(*trojan_, "tag")) return false;
  return core::Clock::current().now() - record->started < kFailedEntryHold;
}

void WindowsRealityExit::holdFailedEntry() { setHold(std::make_shared<Hold>(Hold{core::Clock::current().now()})); }

bool WindowsRealityExit::inheritFailedEntry(const OutboundIndex& previous, const OutboundIndex& current) {
  const auto before = resolve(previous, tag());
  if (!trojan_ || !before) return false;
  if (!before->failedEntryHeld()) return false;
  const auto server = [](const Json& o) { return o.contains("server") ? o["server"] : Json(); };
  const auto uuid = [](const Json& o) { return o.contains("uuid") ? o["uuid"] : Json(); };
  if (server(before->reality()) != server(reality()) || uuid(before->reality()) != uuid(reality())) return false;
  const Json* heldMember = previous.find(before->trojanTag().value_or(""));
  if (!heldMember) return false;
  const Json heldServer = server(*heldMember);
  for (const auto& member : selector_->value("outbounds", Json::array())) {
    if (!member.is_string()) continue;
    const Json* candidate = current.find(member.get<std::string>());
    if (!isType(candidate, "trojan") || server(*candidate) != heldServer) continue;
    selected(member.get<std::string>());
    setHold(before->hold());
    return true;
  }
  return false;
}

}  // namespace zvk::psox
