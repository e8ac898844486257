#include "psox/exit/windows_reality.h"

#include <map>

#include "core/util/json_fields.h"
#include "core/util/regex.h"
#include "core/util/tools.h"
#include "psox/quick_connect_config.h"
#include "psox/android_antiblock.h"
#include "psox/android_recovery_config.h"
#include "psox/config_builder.h"
#include "psox/exit/controller_client.h"

namespace zvk::psox {

namespace {

const Json& member(const Json& map, const char* key) { return core::field::member(map, key); }

bool realityOnly(const Json& node) { return core::field::isTrue(node, "reality_only"); }

std::optional<Json> newReality(const Json& node) {
  if (!node.is_object()) return std::nullopt;
  return AndroidAntiblock::realityOutbound(member(node, "server_ip"), member(node, "password"), member(node, "protocols"));
}

}  // namespace

std::string failStageOf(WindowsRealityProbe probe) {
  switch (probe) {
    case WindowsRealityProbe::passed: return "none";
    case WindowsRealityProbe::trafficFailed: return "proxy_traffic";
    case WindowsRealityProbe::controllerUnavailable: return "controller";
  }
  return "controller";
}

std::string resultOf(WindowsRealityProbe probe) {
  switch (probe) {
    case WindowsRealityProbe::passed: return "ok";
    case WindowsRealityProbe::trafficFailed: return "traffic_failed";
    case WindowsRealityProbe::controllerUnavailable: return "controller_failed";
  }
  return "controller_failed";
}

std::string WindowsRealityResult::resultCode() const {
  if (ok) return "ok";
  if (failStage == "cancelled") return "cancelled";
  if (fallbackResult == "traffic_failed" || fallbackResult == "controller_failed" || fallbackResult == "selection_failed")
    return fallbackResult;
  if (failStage == "selector") return "selection_failed";
  if (failStage == "controller") return "controller_failed";
  if (failStage == "core_start") return "core_start_failed";
  if (failStage == "core_reload") return "core_reload_failed";
  if (failStage == "local_port") return "local_port_failed";
  return "traffic_failed";
}

Task<WindowsRealityResult> WindowsReality::verify(WindowsRealityExit& exit, StillCurrent stillCurrent, bool hold, Step step,
                                                  Probe probe, Select select) {
  const auto cancelled = WindowsRealityResult::cancelled();
  if (!stillCurrent()) co_return cancelled;
  const bool held = hold && exit.trojan() != nullptr;

  // Selects the member unless the selector already stands where it should; false when cancelled meanwhile.
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-capturing-lambda-coroutines): a named closure awaited before this scope ends
  auto choose = [&](const std::string& protocol, const std::string& memberTag, bool reused,
                    bool& accepted) -> Task<bool> {
    accepted = reused ? true : co_await select(exit.tag(), memberTag);
    if (!stillCurrent()) co_return false;
    step("protocol_selection", protocol, accepted ? "none" : "selector", reused ? "reused" : accepted ? "selected" : "selection_failed");
    co_return true;
  };

  if (!held) {
    const auto realityTag = exit.realityTag();
    auto answer = co_await probe(realityTag, false);
    if (!stillCurrent()) co_return cancelled;
    step("reality_probe", "vless-reality", failStageOf(answer), resultOf(answer));
    if (answer == WindowsRealityProbe::trafficFailed) {
      answer = co_await probe(realityTag, true);
      if (!stillCurrent()) co_return cancelled;
      step("reality_confirm", "vless-reality", failStageOf(answer), resultOf(answer));
    }
    if (answer == WindowsRealityProbe::passed) {
      bool accepted = false;
      if (!co_await choose("vless-reality", realityTag, !exit.usingTrojan(), accepted)) co_return cancelled;
      if (!accepted) co_return WindowsRealityResult{false, "vless-reality", "selector", "none"};
      exit.selected(realityTag);
      co_return WindowsRealityResult{true, "vless-reality", "none", "none"};
    }
    if (answer == WindowsRealityProbe::controllerUnavailable)
      co_return WindowsRealityResult{false, "vless-reality", "controller", "none"};
    if (!exit.trojan()) co_return WindowsRealityResult{false, "vless-reality", "proxy_traffic", "none"};
  }

  const auto trojanTag = exit.trojanTag().value_or("");
  std::string failStage = held ? "none" : "proxy_traffic";
  const auto answer = co_await probe(trojanTag, true);
  if (!stillCurrent()) co_return cancelled;
  step(held ? "trojan_hold_probe" : "trojan_fallback_probe", "trojan", failStageOf(answer), resultOf(answer));
  if (answer != WindowsRealityProbe::passed) {
    const bool traffic = answer == WindowsRealityProbe::trafficFailed;
    if (held) failStage = traffic ? "proxy_traffic" : "controller";
    co_return WindowsRealityResult{false, "trojan", failStage, traffic ? "traffic_failed" : "controller_failed"};
  }
  bool accepted = false;
  if (!co_await choose("trojan", trojanTag, exit.usingTrojan(), accepted)) co_return cancelled;
  if (!accepted) co_return WindowsRealityResult{false, "trojan", held ? "selector" : failStage, "selection_failed"};
  exit.selected(trojanTag);
  co_return WindowsRealityResult{true, "trojan", failStage, held ? "held" : "succeeded"};
}

Task<WindowsRealityProbe> WindowsReality::probe(int controllerPort, std::string memberTag, bool confirm,
                                                std::optional<std::string> secret) {
  ControllerCall call;
  call.port = controllerPort;
  call.target = ControllerClient::delayTarget(
      memberTag, "timeout=2500&url=" + ControllerClient::encode(confirm ? traceUrl : connectivityCheckUrl));
  call.secret = std::move(secret);
  const auto response = co_await ControllerClient::call(std::move(call));
  if (!response) co_return WindowsRealityProbe::controllerUnavailable;
  if (response->status == 503 || response->status == 504) co_return WindowsRealityProbe::trafficFailed;
  if (response->status != 200) co_return WindowsRealityProbe::controllerUnavailable;
  const auto& delay = member(response->body, "delay");
  if (!delay.is_number_integer() || delay.get<std::int64_t>() <= 0) co_return WindowsRealityProbe::controllerUnavailable;
  co_return WindowsRealityProbe::passed;
}

Task<std::string> WindowsReality::coreVersion(int controllerPort, std::optional<std::string> secret) {
  static const core::Regex pattern("^sing-box ([0-9]+\\.[0-9]+\\.[0-9]+(?:[-+][A-Za-z0-9.-]+)?)$");
  ControllerCall call;
  call.port = controllerPort;
  call.target = "/version";
  call.secret = std::move(secret);
  const auto response = co_await ControllerClient::call(std::move(call));
  if (!response || response->status != 200) co_return "unknown";
  const auto& version = member(response->body, "version");
  if (!version.is_string() || version.get<std::string>().size() > 96) co_return "unknown";
  const auto match = pattern.firstMatch(version.get<std::string>());
  co_return match ? (*match)[1] : std::string("unknown");
}

Task<bool> WindowsReality::select(int controllerPort, std::string selectorTag, std::string memberTag,
                                  std::optional<std::string> secret) {
  ControllerCall call;
  call.port = controllerPort;
  call.method = "PUT";
  call.target = "/proxies/" + ControllerClient::encode(selectorTag);
  call.body = Json{{"name", memberTag}}.dump();
  call.secret = std::move(secret);
  call.headersOnly = true;
  const auto response = co_await ControllerClient::call(std::move(call));
  co_return response && response->status >= 200 && response->status < 300;
}

bool WindowsReality::exitChanged(const Json& node, const WindowsRealityExit* exit, bool ignorePort, const Json* running) {
  const bool onlyReality = realityOnly(node);
  const auto fresh = newReality(node);
  const Json* trojanRef = exit ? exit->trojan() : nullptr;
  if (!exit && running && member(*running, "type") == "trojan") trojanRef = running;
  const auto port = core::field::toInt(member(node, "server_port")).value_or(0);
  const bool portMoved = ignorePort && !onlyReality && trojanRef && port >= 1 && port <= 65535 &&
                         port != core::field::toInt(member(*trojanRef, "server_port")).value_or(0);
  if (!exit) {
    if (onlyReality) return true;
    return fresh ? !portMoved : false;
  }
  if (exit->bareVless() != onlyReality) return true;
  const bool trojanChanged = exit->trojan() ? QuickConnectConfig::nodeChanged(*exit->trojan(), node, ignorePort) : false;
  if (!fresh) return portMoved ? trojanChanged : true;
  Json runningCopy = exit->reality();
  runningCopy.erase("tag");
  Json freshCopy = *fresh;
  const auto runningPort = member(exit->reality(), "server_port");
  if (portMoved && trojanRef && runningPort == member(*trojanRef, "server_port") &&
      core::field::toInt(member(freshCopy, "server_port")).value_or(0) == port)
    freshCopy["server_port"] = runningPort;
  if (!QuickConnectConfig::equivalent(runningCopy, freshCopy)) return true;
  return trojanChanged;
}

bool WindowsReality::configChanged(const std::shared_ptr<Json>& config, const Json& selectedNode, const Json& nodes) {
  const auto index = WindowsRealityExit::outbounds(config);
  const auto mainTag = WindowsRealityExit::mainTag(index);
  const auto selectedId = core::field::toInt(member(selectedNode, "node_id")).value_or(0);
  std::map<std::int64_t, const Json*> firstById;
  std::map<std::string, const Json*> usableByTag;
  if (nodes.is_array()) {
    for (const auto& node : nodes) {
      const auto id = core::field::toInt(member(node, "node_id")).value_or(0);
      if (id <= 0) continue;
      firstById.emplace(id, &node);
      const auto tag = ProxySoxConfigBuilder::buildProxyOutboundTag(node);
      if (usableByTag.count(tag)) continue;
      bool usable;
      if (realityOnly(node)) {
        usable = newReality(node).has_value();
      } else {
        const auto& server = member(node, "server_ip");
        const auto& password = member(node, "password");
        const auto port = core::field::toInt(member(node, "server_port")).value_or(0);
        usable = server.is_string() && !server.get<std::string>().empty() && password.is_string() &&
                 !password.get<std::string>().empty() && port >= 1 && port <= 65535;
      }
      if (usable) usableByTag.emplace(tag, &node);
    }
  }
  for (const auto& tag : index.tags()) {
    if (AndroidRecoveryConfig::isHiddenMember(tag)) continue;
    const auto id = ProxySoxConfigBuilder::parseNodeIdFromOutboundTag(tag);
    if (id == 0 && !(tag == "trojan-out" && tag == mainTag)) continue;
    const Json* node = nullptr;
    if (tag == mainTag && (id == 0 || id == selectedId)) {
      node = &selectedNode;
    } else if (auto usable = usableByTag.find(tag); usable != usableByTag.end()) {
      node = usable->second;
    } else if (auto byId = firstById.find(id); byId != firstById.end()) {
      node = byId->second;
    }
    if (!node) continue;
    const auto exit = WindowsRealityExit::resolve(index, tag);
    if (exitChanged(*node, exit ? &*exit : nullptr, true, index.find(tag))) return true;
  }
  return false;
}

}  // namespace zvk::psox
