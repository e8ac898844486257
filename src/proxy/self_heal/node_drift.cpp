#include "proxy/self_heal/node_drift.h"

#include "appdata/app_data.h"
#include "core/fs/file_system.h"
#include "core/rules/node_data_provider.h"
#include "core/util/json_fields.h"
#include "core/util/regex.h"
#include "core/util/text.h"
#include "diag/net_diagnostic_log.h"
#include "proxy/exit_verify/exit_verification.h"
#include "proxy/proxy_service_internal.h"
#include "psox/quick_connect_config.h"
#include "proxy/self_heal/failover_candidates.h"
#include "proxy/self_heal/self_heal.h"
#include "proxy/self_heal/self_heal_log.h"
#include "psox/android_recovery_config.h"
#include "psox/config_builder.h"
#include "psox/exit/self_heal_targets.h"

namespace zvk::proxy {

namespace {

// Connected, not in a transition, and the user did not stop.
bool steady() {
  return Machine::current() == State::connected && !Machine::isTransitioning() && !ProxyService::manualDisconnectRequested();
}

std::optional<Json> freshNode(std::int64_t id) { return core::NodeGroupListProvider(appdata::AppData::nodeGroupList).findNodeById(id); }

// The first outbound of the running configuration whose node moved on the server, as drift text.
std::optional<std::string> scan(const Json& config) {
  const auto outbounds = config.find("outbounds");
  if (outbounds == config.end() || !outbounds->is_array()) return std::nullopt;
  const auto active = Machine::activeNode();
  const std::int64_t activeId = active ? core::field::integer(*active, "node_id") : 0;
  const std::string activeTag = active ? psox::ProxySoxConfigBuilder::buildProxyOutboundTag(*active) : std::string();
  for (const auto& outbound : psox::SelfHealTargets::activeOutbounds(config, activeId, true)) {
    if (!outbound.is_object() || core::text::trim(core::field::text(outbound, "type")) != "trojan") continue;
    const auto tag = core::text::trim(core::field::text(outbound, "tag"));
    auto nodeId = psox::ProxySoxConfigBuilder::parseNodeIdFromOutboundTag(tag);
    if (tag == "trojan-out" && nodeId < 1) nodeId = activeId;
    if (nodeId < 1) continue;
    if (FailoverCandidates::normalizeIp(outbound.value("server", Json())).empty()) continue;
    const auto node = freshNode(nodeId);
    if (!node) continue;
    const auto address = FailoverCandidates::normalizeIp(node->value("server_ip", Json()));
    if (address.empty() || !psox::AndroidRecoveryConfig::validIp(address)) continue;
    const auto fields = psox::QuickConnectConfig::changedNodeFields(outbound, *node, true);
    if (fields.empty()) continue;
    // The selected node's own outbound is the main exit too: the main selector only points at it.
    const bool main = tag == "trojan-out" || (!activeTag.empty() && tag == activeTag);
    return NodeDrift::driftText(nodeId, tag, main, fields);
  }
  return std::nullopt;
}

}  // namespace

std::string NodeDrift::driftText(std::int64_t nodeId, const std::string& tag, bool main, const std::vector<std::string>& fields) {
  static const core::Regex plainTag("^[A-Za-z0-9_-]{1,128}$");
  return "source=backend_refresh, node_id=" + std::to_string(nodeId) + ", outbound=" + (plainTag.search(tag) ? tag : "custom") +
         ", role=" + (main ? "main" : "rule") + ", fields=" + core::text::join(fields, ",");
}

Task<std::shared_ptr<Json>> NodeDrift::loadRuntimePsoxConfig() {
  if (auto held = ProxyService::runningConfig(); held && !held->empty()) co_return held;
  try {
    const auto path = ProxyService::configPath();
    auto& files = core::fs::FileSystem::system();
    if (!files.exists(path)) co_return nullptr;
    const auto bytes = co_await files.readFile(path);
    auto config = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (config.is_discarded()) {
      selfHealLog("load runtime config error: psox_config.json is not valid JSON");
      co_return nullptr;
    }
    if (config.is_object()) co_return std::make_shared<Json>(std::move(config));
  } catch (const std::exception& error) {
    selfHealLog(std::string("load runtime config error: ") + error.what());
  }
  co_return nullptr;
}

Task<void> NodeDrift::handleBackendNodeIpChanges() {
  try {
    if (!steady()) co_return;
    const auto attemptId = ProxyService::currentAttemptId();
    const auto config = co_await loadRuntimePsoxConfig();
    if (ProxyService::currentAttemptId() != attemptId || !steady() || !config || config->empty()) co_return;

    bool withdrawn = false;
    if (const auto routeId = Machine::routeNodeId()) {
      const auto node = freshNode(*routeId);
      withdrawn = !node || node->value("connect_status", Json()) != "NORMAL";
    }
    if (withdrawn || ExitVerification::desktopRealityConfigChanged(config)) {
      selfHealLog(std::string("backend-node-drift: ") + (withdrawn ? "route node withdrawn" : "REALITY exit changed") + ", reloading");
      if (steady()) co_await ProxyService::reloadProxy(ProxyReloadSource::configSync);
      co_return;
    }
    if (!SelfHeal::isEnabled()) co_return;

    std::optional<std::string> drift;
    try {
      drift = scan(*config);
    } catch (const std::exception&) {
      selfHealLog("backend-node-drift: scan failed");
      co_return;
    }
    if (!drift || !steady()) co_return;
    selfHealLog("backend-ip-drift detected: " + *drift + ", triggering restart");
    diag::NetDiagnosticLog::logInfo("node_drift: " + *drift + ", action=request_restart");
    co_await ProxyService::reloadProxy(ProxyReloadSource::configSync);
  } catch (const std::exception& error) {
    selfHealLog(std::string("backend-node-drift error: ") + error.what());
  }
}

}  // namespace zvk::proxy
