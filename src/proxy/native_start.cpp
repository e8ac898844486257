// The selected node, the settings and the rules become a core configuration,
// written to the run directory and handed to the runner (startVPN, or
// reloadProxy for a hot reload); the reply is classified, a TUN adapter
// conflict retried once, a service-run core's lease taken over, and a TUN that
// cannot start on this computer falls back to the ordinary mode.
#include <cstdlib>
#include <filesystem>
#include <span>

#include "appdata/app_data.h"
#include "appdata/run_directory.h"
#include "appdata/toasts.h"
#include "core/async/spawn.h"
#include "core/async/with_timeout.h"
#include "core/crypto/digest.h"
#include "core/crypto/random.h"
#include "core/fs/file_system.h"
#include "core/rules/rule_storage.h"
#include "core/settings/settings.h"
#include "core/util/text.h"
#include "proxy/proxy_service_internal.h"
#include "psox/config_builder.h"
#include "psox/exit/windows_reality_exit.h"

namespace zvk::proxy {

namespace {

// The image name startVpnTimeoutResult looks for among the running processes.
constexpr char kCoreImage[] = "zevkarosox64.exe";
// What may follow a start within the same transition: the 3 s conflict wait,
// the 2 s lease and the 10 s readiness wait.
constexpr std::chrono::seconds kAfterStart{15};

// Returns a copy, so a start keeps working on one node even if the selection changes while it
// waits. Anything but an object becomes null, which nodeIdOf reads as 0.
Json selectedNode() {
  const Json& node = appdata::AppData::selectedNode();
  return node.is_object() ? node : Json();
}

std::int64_t nodeIdOf(const Json& node) { return node.is_object() ? asInt(node.value("node_id", Json())) : 0; }

// Forced tracing wins over the setting; configuredLogLevel itself never yields "trace".
std::string logLevel() { return ProxyService::forcedTrace() ? "trace" : NativeStart::configuredLogLevel(); }

// 32 random bytes give 64 hex characters, the same length TunLeaseReply::parse demands of a lease
// secret.
std::string randomSecret() {
  const auto bytes = core::crypto::randomBytes(32);
  return core::crypto::toHex(bytes);
}

// Writes beside and renames over, so the runner never reads half a file and
// the file, which holds node passwords, is created owner-only.
void writeOwnerOnly(const std::string& path, const std::string& text) {
  auto& fs = core::fs::FileSystem::system();
  const auto temporary = path + ".tmp";
  // A leftover from an interrupted write is removed first, because truncating an existing file
  // would keep its old permissions instead of creating it owner-only.
  if (fs.exists(temporary)) fs.remove(temporary);
  auto file = fs.open(temporary, core::fs::OpenMode::truncate);
  file->writeAt(0, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  // The data is synced before the rename, so the final name does not come to point at text still
  // unwritten. If a step up to here throws, the previous configuration stays in place and connect
  // handles the exception.
  file->sync();
  file->close();
  fs.rename(temporary, path);
}

std::optional<std::string> flagCodeOf(const Json& node) {
  const auto image = node.value("image_url", Json());
  if (!image.is_string()) return std::nullopt;
  const auto text = image.get<std::string>();
  // Short texts pass as a flag code, for example "us"; more than 9 bytes or a leading "http" means
  // an image address, which gives none.
  if (text.size() > 9 || text.rfind("http", 0) == 0) return std::nullopt;
  return text;
}

}  // namespace

// Compared with true as JSON, so an absent setting or the text "true" counts as off.
bool ProxyService::isTunModeEnabledBySettings() { return core::Settings::getNode("nodeEnableTun") == true; }
// The fallback flag overrides the setting for this run only; the user's stored choice is not
// changed.
bool ProxyService::isTunModeActive() { return isTunModeEnabledBySettings() && !s_.tunFallback; }

// connect puts the same path together on its own, so a changed file name has to be changed in both
// places.
std::string ProxyService::configPath() { return NativeStart::runDirectory() + "/psox_config.json"; }

// Only the pointer is kept: the table must outlive its use. Null brings back the system table in
// startVpnTimeoutResult.
void ProxyService::installProcessTable(ProcessTable* table) { s_.processTable = table; }

std::optional<std::string> ProxyService::controllerSecretFor(int port) {
  // A secret is given only for the controller port of the current session, so a caller still
  // holding an earlier port gets none.
  if (port <= 0 || port != SessionPorts::controllerPort()) return std::nullopt;
  // The lease secret goes first, because while it is set the controller port is the one taken over
  // from the service's core.
  if (s_.leaseSecret) return s_.leaseSecret;
  return s_.sessionSecret;
}

std::string NativeStart::runDirectory() { return appdata::windowsRunDirectory(); }

std::string NativeStart::configuredLogLevel() {
  const auto level = core::Settings::getNode("nodeLogLevel");
  const auto text = core::text::toLower(level.is_string() ? level.get<std::string>() : "warn");
  // Lowercased before the test, so "INFO" becomes "info"; anything outside the three words, and a
  // setting that is no text, becomes "warn".
  return text == "warn" || text == "info" || text == "debug" ? text : "warn";
}

std::string NativeStart::filesDirectory() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return "bin/";
  return (exe.parent_path() / "bin").string() + "/";
}

// Changes the entries in place. A node the rule storage does not know keeps what it had, and a
// field missing there is written as null.
void NativeStart::attachRuleProtocols(Json& ruleNodes) {
  for (auto& extra : ruleNodes) {
    if (!extra.is_object()) continue;
    if (const auto found = core::RuleStorage::findNodeById(asInt(extra.value("node_id", Json(0))))) {
      extra["protocols"] = found->value("protocols", Json());
      extra["reality_only"] = found->value("reality_only", Json());
    }
  }
}

// Flattens the groups in their order; a node listed in two groups appears twice. If an exception
// cuts the walk short, the nodes gathered so far are still returned.
Json NativeStart::collectAllVisibleNodes() {
  Json nodes = Json::array();
  try {
    for (const auto& group : appdata::AppData::nodeGroupList) {
      if (!group.is_object() || !group.contains("node_list") || !group["node_list"].is_array()) continue;
      for (const auto& node : group["node_list"])
        if (node.is_object()) nodes.push_back(node);
    }
  } catch (const std::exception& error) {
    serviceLog().log(std::string("_collectAllVisibleNodes error: ") + error.what());
  }
  return nodes;
}

// True means the core started, false that it was refused or the attempt was overtaken, and none
// that there was no node or an exception ended it. With a reload source it sends reloadProxy and
// returns; otherwise it starts the core and may call itself again, once for the TUN fallback or
// after picking new ports.
Task<std::optional<bool>> NativeStart::connect(std::optional<ProxyReloadSource> reloadSource) {
  auto& s = ProxyService::s_;
  const auto node = selectedNode();
  const auto nodeId = nodeIdOf(node);
  if (nodeId == 0) {
    serviceLog().log("_connectProxyNative: selectedNode 为空或 node_id=0，跳过");
    s.runningConfig.reset();
    co_return std::nullopt;
  }
  // Attempt and token are copied now, because the shared state may belong to a later press by the
  // time a wait returns.
  const auto id = s.attemptId;
  const auto token = signInToken();
  // Tested after waits, before anything shared is written. A new attempt, another account, a
  // manual disconnect, another node or a finished transition each make this start stale, and it
  // then leaves with false.
  const ProxyService::StillCurrent current = [id, token, nodeId] {
    auto& s = ProxyService::s_;
    return s.attemptId == id && signInToken() == token && !s.manualDisconnect &&
           nodeIdOf(selectedNode()) == nodeId && Machine::isTransitioning();
  };
  const int mode = [] {
    const auto value = appdata::AppData::selectedProxyModeValue();
    const auto m = asInt(value);
    // A mode outside 1 to 4 is treated as 1, so 0 and 7 both give 1.
    return m >= 1 && m <= 4 ? static_cast<int>(m) : 1;
  }();

  try {
    serviceLog().log("_connectProxyNative: 开始准备连接参数, node_id=" + std::to_string(nodeId) + ", mode=" + std::to_string(mode));
    Json rules = Json::array(), extraNodes = Json::array();
    // Compared with false, so an unset value counts as enabled and only an explicit false skips
    // the rules.
    if (core::Settings::getNode("nodeCustomRulesEnabled") != false) {
      rules = co_await core::RuleStorage::loadForRuntime(nodeId);
      if (!current()) co_return false;
      extraNodes = core::RuleStorage::collectReferencedNodes(rules, nodeId);
    }
    // Must come before the ports are read into the input below; those reads take whatever
    // SessionPorts holds at that moment.
    co_await SessionPorts::initSessionPortsForPsoxDesktop();

    const auto filesDir = NativeStart::filesDirectory();
    const auto runDir = runDirectory();
    psox::ProxySoxBuildInput input;
    input.setNode(node);
    input.applyNodeSettings(core::Settings::instance().nodeSettings());
    if (input.domesticDns.empty()) input.domesticDns = ProxyService::kDefaultDomesticDns;
    input.availableRuleSets = co_await seams().scanRuleSets(filesDir, psox::ProxySoxConfigBuilder::needsWindowsOverseasRuleSet(mode));
    input.rules = rules;
    input.tunActive = ProxyService::isTunModeActive();
    input.controllerPort = SessionPorts::controllerPort();
    input.mixedPort = SessionPorts::mixedPort();
    input.ruleSetDir = filesDir;
    input.logLevel = logLevel();
    input.logOutput = runDir + "/psox_output.log";
    input.proxyMode = mode;
    const auto sni = node.value("ssl_sni", Json(""));
    // Without a usable server name in the node, its server address takes that place.
    input.tlsServerName = sni.is_string() && !sni.get<std::string>().empty() ? sni.get<std::string>() : asString(node.value("server_ip", Json("")));
    if (const char* domain = std::getenv("USERDNSDOMAIN")) input.userDnsDomain = domain;
    input.selectorNodes = collectAllVisibleNodes();
    input.selectedNodeTag = psox::ProxySoxConfigBuilder::buildProxyOutboundTag(node);

    // Recovery entries: up to 2 extra addresses per server, 64 servers at most.
    Json recovery = Json::object();
    // The order matters under the cap of 64: the selected node comes first, then the nodes the
    // rules refer to, then the rest of the visible list.
    Json sources = Json::array({node});
    for (const auto& n : extraNodes) sources.push_back(n);
    for (const auto& n : *input.selectorNodes) sources.push_back(n);
    for (const auto& n : sources) {
      // Counts addresses recorded, not nodes seen. Nodes sharing an address fill one entry, and
      // nodes without candidates use up none.
      if (recovery.size() >= 64) break;
      if (!n.is_object()) continue;
      const auto address = core::text::trim(asString(n.value("server_ip", Json(""))));
      if (address.empty()) continue;
      auto candidates = seams().failoverCandidates(address);
      if (!candidates.is_array() || candidates.empty()) continue;
      // Cuts the tail, so the first two candidates stay in the order they were given.
      if (candidates.size() > 2) candidates.erase(candidates.begin() + 2, candidates.end());
      recovery[address] = candidates;
    }
    input.recoveryEntryIps = recovery;

    // Has to run before the next line, which copies the nodes into the input.
    attachRuleProtocols(extraNodes);
    input.ruleNodes = extraNodes;

    // The session's own controller secret; a service-run core gets the service's.
    if (!input.tunActive || mode == 4) {
      // Made once and then reused, so later starts and hot reloads keep the same secret.
      if (!s.sessionSecret) s.sessionSecret = randomSecret();
      input.controllerSecret = s.sessionSecret;
    }

    auto built = std::make_shared<Json>(psox::ProxySoxConfigBuilder::build(input));
    seams().applyDesktopProtocolHolds(built);
    // Copied after the holds were applied to the shared object, so the file, the request and the
    // running configuration all carry the same result.
    Json config = *built;
    const auto outbounds = psox::WindowsRealityExit::outbounds(std::make_shared<Json>(config));
    if (psox::WindowsRealityExit::resolve(outbounds, psox::WindowsRealityExit::mainTag(outbounds)))
      Machine::extendTransitionTimeout(std::chrono::seconds(60));
    seams().invalidateProbeTargets("switch_config_generated");
    if (!current()) co_return false;
    // Set only past the check, so an overtaken attempt cannot replace the configuration of the
    // newer one.
    s.runningConfig = std::make_shared<Json>(config);
    if (!current()) co_return false;

    // One dump serves both the file and the request, so the two cannot differ.
    const auto text = config.dump();
    const auto path = runDir + "/psox_config.json";
    writeOwnerOnly(path, text);
    if (!current()) co_return false;
    // The configuration holds node passwords, so the log gets sizes and counts: "3(120B)" would be
    // three rules in 120 bytes.
    serviceLog().log("_connectProxyNative: addr=" + asString(node.value("server_ip", Json(""))) + ":" +
                     asString(node.value("server_port", Json(""))) + ", mode=" + std::to_string(mode) +
                     ", rules=" + std::to_string(rules.size()) + "(" + std::to_string(rules.dump().size()) +
                     "B), extraNodes=" + std::to_string(extraNodes.size()) + "(" + std::to_string(extraNodes.dump().size()) +
                     "B), configSize=" + std::to_string(text.size()) + "B");
    runner::ProxyServiceChannel channel;

    if (reloadSource) {
      ReloadProxyRequest request;
      request.configPath = path;
      request.reloadSource = std::string(reloadSourceWord(*reloadSource));
      request.silent = isSilentReload(*reloadSource);
      request.configJson = text;
      request.proxyMode = mode;
      request.enableTun = ProxyService::isTunModeActive();
      request.localPort = SessionPorts::mixedPort();
      request.logLevel = input.logLevel;
      request.flagCode = flagCodeOf(node);
      request.nodeName = node.contains("name") ? asString(node["name"]) : "";
      const auto reply = co_await channel.reloadProxy(request.toJson());
      // Only the attempt number is compared here: the reply is kept even if the transition has
      // meanwhile ended, but not if a newer attempt has begun.
      if (s.attemptId != id) co_return false;
      // A failed call is passed on as null, which fromNative turns into the state "exception".
      const auto result = StartVpnResult::fromNative(reply.ok() ? reply.value() : Json());
      s.lastStartResult = result;
      serviceLog().log("_connectProxyNative: reloadProxy 结果 " + result.text());
      if (!result.ok) seams().reportNativeStartupError(node, mode);
      // A hot reload ends here, so the retries, the lease and the fallback below belong to full
      // starts alone.
      co_return result.ok;
    }

    // Mode 4 counts as an ordinary start even with TUN on, matching the condition for the session
    // secret above.
    const bool tunStart = ProxyService::isTunModeActive() && mode != 4;
    // A secret left from an earlier lease would otherwise still win over the session's own in
    // controllerSecretFor.
    s.leaseSecret.reset();
    // 90 s cover the 65 s counted for a TUN start and the 15 s of kAfterStart, 80 s together.
    if (tunStart) Machine::extendTransitionTimeout(std::chrono::seconds(90));
    const int timeoutSeconds = tunStart ? 65 : 20;
    if (!current()) co_return false;
    seams().attemptStage(id, "native");
    StartVpnRequest request{path, text, mode, ProxyService::isTunModeActive(), SessionPorts::mixedPort()};

    // NOLINTNEXTLINE(cppcoreguidelines-avoid-capturing-lambda-coroutines): a named closure awaited before this scope ends
    auto send = [&]() -> Task<std::pair<Json, StartVpnResult>> {
      // Sends one start and records its outcome, so the first try and the retry are reported
      // alike. A timed-out call gets a built reply with the reason native_timeout; any other
      // failed call leaves null. The raw reply is returned too, since later steps read fields that
      // StartVpnResult does not hold.
      const auto reply = co_await channel.startVpn(request.toJson(), tunStart);
      Json value;
      if (reply.ok())
        value = reply.value();
      else if (reply.status() == runner::CallResult::Status::timedOut)
        value = co_await startVpnTimeoutResult(timeoutSeconds);
      auto result = StartVpnResult::fromNative(value);
      s.lastStartResult = result;
      ProxyService::recordDiagnosticStartFailure(diagnosticAttemptKey(id, nodeId), result);
      seams().recordStartAttempt(value, result);
      co_return std::make_pair(std::move(value), std::move(result));
    };
    auto sent = co_await send();
    serviceLog().log("_connectProxyNative: Windows startVPN 结果 " + sent.second.text());

    // The detail is consulted only when the core left no error output.
    if (!sent.second.ok && isTunAdapterConflict(sent.second.stderrTail.empty() ? sent.second.detail : sent.second.stderrTail)) {
      serviceLog().log("检测到 TUN 网卡残留冲突，等待 3s 后自动重试一次 startVPN");
      co_await core::Clock::current().sleep(std::chrono::seconds(3));
      // The user may have disconnected or chosen another node during the 3 s.
      if (!current()) co_return false;
      // The safety time-out covers the retry and what follows it.
      Machine::extendTransitionTimeout(std::chrono::seconds(timeoutSeconds) + kAfterStart);
      seams().attemptStage(id, "retry_native");
      sent = co_await send();
      serviceLog().log("TUN 冲突重试结果 " + sent.second.text());
    }
    const auto& reply = sent.first;
    const auto& result = sent.second;
    if (result.reason == "native_timeout") {
      // The runner may still bring the core up after the client gave up: that core would have no owner.
      try {
        // Limited to 8 s, and a failing stop is swallowed, so the time-out is still reported as
        // the start's own result.
        co_await core::withTimeout(StopReload::stopNative(false, "native_timeout"), std::chrono::seconds(8));
      } catch (const std::exception&) {
      }
    }
    if (result.ok && reply.is_object() && reply.value("tun_elevation", Json("")) == "service")
      co_await restoreTunLease(current);
    if (!result.ok && tunStart && !s.tunFallback && isWindowsTunUnavailable(reply)) {
      // Set before the nested start: isTunModeActive then reads false there, so that start is an
      // ordinary one and cannot enter this branch again.
      s.tunFallback = true;
      serviceLog().log("TUN 模式启动不了（" + result.text() + "），本次运行改用普通模式连接");
      appdata::Toasts::show("TUN增强模式在这台电脑上启动不了，已自动改用普通模式连接");
      if (!current()) co_return false;
      seams().attemptStage(id, "retry_configuration");
      Machine::extendTransitionTimeout(runner::ProxyServiceChannel::kStartVpn + kAfterStart);
      co_return co_await connect(std::nullopt);
    }
    // The counter is raised before each new try and lives in SessionPorts, so the nested calls
    // share it and the recursion ends at kPortConflictRePicks.
    if (!result.ok && result.reason == "port_conflict" &&
        SessionPorts::portConflictRetries() < SessionPorts::kPortConflictRePicks && current()) {
      // A port another program holds: new ports and another start within the same press.
      SessionPorts::setPortConflictRetries(SessionPorts::portConflictRetries() + 1);
      serviceLog().log("Windows 端口冲突检测: 强制随机重选端口 (第" + std::to_string(SessionPorts::portConflictRetries()) + "次)");
      co_await SessionPorts::forceRandomSessionPorts();
      // Picking ports waits as well, so the attempt is checked once more before starting again.
      if (!current()) co_return false;
      seams().attemptStage(id, "retry_ports");
      Machine::extendTransitionTimeout(runner::ProxyServiceChannel::kStartVpn + kAfterStart);
      co_return co_await connect(reloadSource);
    }
    if (!result.ok) seams().reportNativeStartupError(node, mode);
    serviceLog().log(std::string("_connectProxyNative: 完成, nativeStarted=") + (result.ok ? "true" : "false"));
    // Only a state still at connecting is moved, so a disconnect that came in meanwhile is not
    // overwritten.
    if (!result.ok && Machine::current() == State::connecting)
      Machine::transition(State::disconnected, "connect_native_failed");
    co_return result.ok;
  } catch (const std::exception& error) {
    s.failureDetail = error.what();
    serviceLog().log(std::string("_connectProxyNative: 异常 ") + error.what());
    if (Machine::current() == State::connecting) Machine::transition(State::disconnected, "connect_native_exception");
    // None rather than false lets the caller tell an exception from a start the runner refused.
    co_return std::nullopt;
  }
}

// Takes over the secret and ports of a core run by the service. A failed call, an overtaken
// attempt or a malformed lease returns false and leaves the session's values as they were.
Task<bool> NativeStart::restoreTunLease(ProxyService::StillCurrent test) {
  const auto reply = co_await runner::ProxyServiceChannel().tunLease();
  if (!reply.ok() || !test()) co_return false;
  const auto lease = TunLeaseReply::parse(reply.value());
  if (!lease) co_return false;
  // Secret and ports change with no wait in between, so other code on the loop does not meet the
  // new secret with the old controller port.
  ProxyService::s_.leaseSecret = lease->auth;
  SessionPorts::adopt(lease->mixed, lease->control);
  co_return true;
}

// Builds the reply the runner did not send, in the shape fromNative reads. The seconds are the
// allowance and not a measurement: 65 gives elapsed_ms 65000.
Task<Json> NativeStart::startVpnTimeoutResult(int seconds) {
  auto& table = ProxyService::s_.processTable ? *ProxyService::s_.processTable : ProcessTable::system();
  std::string alive = "unknown";
  try {
    const auto running = co_await core::withTimeout(table.imageRunning(kCoreImage), std::chrono::seconds(2));
    // Both optional layers must hold a value before the answer counts. Otherwise "unknown" stays,
    // which gives process_alive false but remains visible in the detail.
    if (running && *running) alive = **running ? "1" : "0";
  } catch (const std::exception&) {
  }
  // The start-attempt report reads this snapshot (when it is built).
  (void)co_await startupTimingTail();
  co_return Json{{"state", "failed"},
                 {"reason", "native_timeout"},
                 {"process_alive", alive == "1"},
                 {"elapsed_ms", seconds * 1000},
                 {"detail", "core_process_alive=" + alive}};
}

Task<std::string> NativeStart::startupTimingTail() {
  try {
    auto& fs = core::fs::FileSystem::system();
    const auto path = runDirectory() + "/startup_timing.log";
    if (!fs.exists(path)) co_return "missing";
    auto file = fs.open(path, core::fs::OpenMode::read);
    const auto size = file->length();
    // Reads at most the last 8192 bytes: a file of 10000 bytes is read from offset 1808.
    const auto from = size > 8192 ? size - 8192 : 0;
    const auto bytes = file->readAt(from, static_cast<std::size_t>(size - from));
    file->close();
    std::string text(bytes.begin(), bytes.end());
    // Keeps the last start only, from the beginning of the line that carries its mark. Without a
    // mark the whole tail stays.
    if (const auto mark = text.rfind("[T0_start]"); mark != std::string::npos) {
      const auto line = text.rfind('\n', mark);
      text = text.substr(line == std::string::npos ? 0 : line + 1);
    }
    text = core::text::trim(text);
    // Beyond 3000 bytes the beginning is cut, since the latest steps stand at the end.
    if (text.size() > 3000) text = text.substr(text.size() - 3000);
    co_return seams().scrubAutomaticDiagnostic(text);
  } catch (const std::exception&) {
    co_return "read_error";
  }
}

}  // namespace zvk::proxy
