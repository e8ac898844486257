// The one-click fixes of the troubleshooter and the reconnect after them.
// Every step re-checks the account, the transition state and the session (or
// the setting it changes), so a fix never acts on a connection the user
// changed meanwhile; a setting is rolled back only while it still holds what
// the fix wrote.
#include "troubleshoot/platform/windows_diag_platform.h"

#include "api/request/url.h"
#include "appdata/app_data.h"
#include "appdata/data_updates.h"
#include "core/log/logger.h"
#include "core/settings/settings.h"
#include "proxy/connection_state_machine.h"
#include "proxy/proxy_service.h"
#include "proxy/session_ports.h"
#include "troubleshoot/platform/probe_outbounds.h"

namespace zvk::troubleshoot {

namespace {

using proxy::ConnectionStateMachine;
using proxy::ProxyService;

core::Logger& logger() { return core::Logger::get("/troubleshoot/WindowsDiagFixes"); }

DiagChange change(std::string message, bool ok = true) {
  DiagChange out;
  out.message = std::move(message);
  out.ok = ok;
  return out;
}

// The download page to offer for a reinstall: only over https, where nobody on
// the way can hand out a forged installer.
std::optional<std::string> downloadPage() {
  const auto& links = appdata::AppData::pageLinkData;
  const Json link = links.is_object() ? links.value("downloads", Json()) : Json();
  if (!link.is_string() || link.get<std::string>().empty()) return std::nullopt;
  std::string text = link.get<std::string>();
  if (!text.starts_with("http://") && !text.starts_with("https://")) {
    const Json base = links.value("base_url", Json());
    if (!base.is_string() || base.get<std::string>().empty()) return std::nullopt;
    text = base.get<std::string>() + text;
  }
  const auto url = api::Url::parse(text);
  if (!url || !url->secure() || url->host.empty() || url->hasUserInfo) return std::nullopt;
  return text;
}

}  // namespace

Task<std::optional<DiagChange>> WindowsDiagPlatform::fix(WindowsFix fix, std::optional<std::int64_t> cleanupTicket,
                                                         std::optional<std::int64_t> replacement) {
  const auto session = sessionKey();
  if (!canRepair(session)) co_return std::nullopt;
  if (fix != WindowsFix::reinstall) {
    lastFixSession_ = session;
    switchedNodeId_.reset();
    proxyUndoTicket_.reset();
  }
  switch (fix) {
    case WindowsFix::time: {
      if (co_await invoke("diagOpenTime", nullptr, kFixWait) != true) co_return std::nullopt;
      co_return change("请同步电脑时间，再返回点击「重新检测」。");
    }
    case WindowsFix::reinstall: {
      const auto page = downloadPage();
      if (!page) co_return change("暂未取得官网下载地址。请恢复网络后重试，或从本应用官网下载安装包。", false);
      if (!openDownloadPage() || !co_await openDownloadPage()(*page))
        co_return change("未能打开官网下载页。请检查默认浏览器，或手动前往本应用官网下载。", false);
      co_return change("已打开官网下载页。请下载 Windows 安装包并覆盖安装。");
    }
    case WindowsFix::winsock: {
      // A time-out is "not done", like any other answer than the three known words.
      const Json answer = co_await invoke("diagWinsockReset", nullptr, kWinsockResetWait);
      if (answer == "ok") {
        auto out = change("Windows 网络组件已重置。请重启电脑，再回来重新检测。");
        out.requiresRestart = true;
        co_return out;
      }
      if (answer == "cancelled") co_return change("已取消管理员确认。需要时可以再次点击网络重置。", false);
      if (answer == "reopen_normally")
        co_return change("请退出客户端，从桌面正常打开，再按 Windows 提示确认网络重置。", false);
      co_return change("Windows 未完成网络重置。请确认管理员授权后重试。", false);
    }
    case WindowsFix::port:
      co_return co_await portFix(session);
    case WindowsFix::proxy:
      co_return co_await proxyFix();
    case WindowsFix::smartMode:
      co_return co_await smartModeFix(session);
    case WindowsFix::node:
      co_return co_await nodeFix(replacement);
    case WindowsFix::restart:
      // The restart itself is the reconnect the screen asks for after this fix.
      co_return change("已尝试重新启动加速。");
    case WindowsFix::reconnect:
      if (ConnectionStateMachine::isConnected()) co_return std::nullopt;
      // The runner already cleaned the left-over core; the reconnect that follows does the rest.
      if (ProxyService::windowsDiagnosticResidualCleanup()) co_return change("残留进程已清理。");
      co_return std::nullopt;
    case WindowsFix::residualCore: {
      if (ConnectionStateMachine::isConnected() || !cleanupTicket) co_return std::nullopt;
      if (co_await invoke("diagStopResidualCore", {{"ticket", *cleanupTicket}}, kFixWait) != true)
        co_return std::nullopt;
      residualStopSession_ = session;
      co_return change("已结束本应用的残留加速进程。");
    }
  }
  co_return std::nullopt;
}

Task<std::optional<DiagChange>> WindowsDiagPlatform::portFix(SessionKey session) {
  const Json previous = core::Settings::getNode("nodeCustomMixedPort");
  const int custom = proxy::SessionPorts::getCustomMixedPort();
  const Json answer = co_await invoke("diagFreePort",
                                      {{"mixed", custom >= 1 ? custom : proxy::SessionPorts::kDefaultMixedPort},
                                       {"control", proxy::SessionPorts::controllerPort()}},
                                      kFixWait);
  if (!answer.is_number_integer()) co_return std::nullopt;
  const int port = answer.get<int>();
  if (!canRepair(session) || port < 1 || port > 65535 || core::Settings::getNode("nodeCustomMixedPort") != previous)
    co_return std::nullopt;
  co_await ProxyService::saveWindowsDiagnosticMixedPort(port);
  auto out = change("已保存新的端口。");
  const std::optional<int> earlier =
      previous.is_number_integer() ? std::optional<int>(previous.get<int>()) : std::nullopt;
  out.undo = [this, alive = std::weak_ptr<const bool>(lifetime_), port, earlier] { return undoPort(alive, port, earlier); };
  co_return out;
}

Task<std::optional<DiagChange>> WindowsDiagPlatform::proxyFix() {
  const Json answer =
      co_await invoke("diagFixProxy", {{"mixed", activeMixedPort()}, {"expectOurs", expectsProxy()}}, kFixWait);
  if (!answer.is_number_integer() || answer.get<std::int64_t>() < 1) co_return std::nullopt;
  const auto ticket = answer.get<std::int64_t>();
  proxyUndoTicket_ = ticket;
  auto out = change("已修复 Windows 代理设置。");
  out.undo = [this, alive = std::weak_ptr<const bool>(lifetime_), ticket] { return undoProxy(alive, ticket); };
  co_return out;
}

Task<std::optional<DiagChange>> WindowsDiagPlatform::smartModeFix(SessionKey session) {
  const bool previousTun = core::Settings::getNode("nodeEnableTun") == true;
  const int previousMode = appdata::AppData::selectedProxyMode();
  const auto failure = ProxyService::windowsDiagnosticStartFailure();
  co_await saveMode(false, 1);
  using diag::WindowsStartupIssue;
  if (failure && (failure->issue == WindowsStartupIssue::elevationRequired ||
                  failure->issue == WindowsStartupIssue::elevationCancelled ||
                  failure->issue == WindowsStartupIssue::tunAdapterResidual))
    smartModeRecord_ = SmartModeRecord{failure->code, failure->issue, session};
  auto out = change("已切回智能代理。");
  out.undo = [this, alive = std::weak_ptr<const bool>(lifetime_), previousTun, previousMode] {
    return undoSmartMode(alive, previousTun, previousMode);
  };
  co_return out;
}

Task<std::optional<DiagChange>> WindowsDiagPlatform::nodeFix(std::optional<std::int64_t> replacement) {
  const auto selected = node();
  if (!selected || !nodeCandidate_ || nodeId(*selected) != nodeCandidate_->node || !replacement ||
      *replacement != nodeCandidate_->replacement)
    co_return std::nullopt;
  // The node must still exist, still be usable and still have exactly the outbounds that passed the probe.
  std::optional<Json> chosen;
  for (auto& alternative : alternatives(*selected)) {
    if (nodeId(alternative) == *replacement && candidateText(alternative) == nodeCandidate_->candidate) {
      chosen = std::move(alternative);
      break;
    }
  }
  if (!chosen) co_return std::nullopt;
  co_await select(*chosen);
  auto out = change("已选择通过预检的节点。");
  out.undo = [this, alive = std::weak_ptr<const bool>(lifetime_), chosenId = nodeId(*chosen), earlierId = nodeId(*selected)] {
    return undoNode(alive, chosenId, earlierId);
  };
  co_return out;
}

// The undos are members, not capturing lambda coroutines: the change that holds
// an undo may be dropped while it runs, and a lambda's captures die with it.
Task<bool> WindowsDiagPlatform::undoPort(std::weak_ptr<const bool> alive, int port, std::optional<int> earlier) {
  if (alive.expired() || !current() || ConnectionStateMachine::isTransitioning() ||
      core::Settings::getNode("nodeCustomMixedPort") != Json(port))
    co_return false;
  lastFixSession_ = sessionKey();
  co_await ProxyService::saveWindowsDiagnosticMixedPort(earlier);
  co_return true;
}

Task<bool> WindowsDiagPlatform::undoProxy(std::weak_ptr<const bool> alive, std::int64_t ticket) {
  if (alive.expired() || !current() || ConnectionStateMachine::isTransitioning()) co_return false;
  co_return co_await invoke("diagUndoProxy", {{"ticket", ticket}}, kFixWait) == true;
}

Task<bool> WindowsDiagPlatform::undoSmartMode(std::weak_ptr<const bool> alive, bool previousTun, int previousMode) {
  if (alive.expired() || !current() || ConnectionStateMachine::isTransitioning() ||
      core::Settings::getNode("nodeEnableTun") != false || appdata::AppData::selectedProxyModeValue() != 1)
    co_return false;
  lastFixSession_ = sessionKey();
  co_await saveMode(previousTun, previousMode);
  co_return true;
}

Task<bool> WindowsDiagPlatform::undoNode(std::weak_ptr<const bool> alive, std::int64_t chosenId, std::int64_t earlierId) {
  if (alive.expired() || !current() || ConnectionStateMachine::isTransitioning()) co_return false;
  const auto now = node();
  if (!now || nodeId(*now) != chosenId) co_return false;
  // The earlier node only while it is still usable and near the chosen one.
  for (auto& alternative : alternatives(*now)) {
    if (nodeId(alternative) != earlierId) continue;
    lastFixSession_ = sessionKey();
    co_await select(std::move(alternative));
    co_return true;
  }
  co_return false;
}

Task<void> WindowsDiagPlatform::select(Json chosen) {
  const Json previous = appdata::AppData::localData.value("selectedNode", Json());
  appdata::AppData::localData["selectedNode"] = chosen;
  std::exception_ptr failure;
  try {
    co_await appdata::DataUpdates::saveSettingsData();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (current() && appdata::AppData::localData.value("selectedNode", Json()) == chosen) {
      appdata::AppData::localData["selectedNode"] = previous;
      try {
        co_await appdata::DataUpdates::saveSettingsData();
      } catch (const std::exception& e) {
        logger().log(std::string("恢复所选节点失败: ") + e.what());
      }
    }
    std::rethrow_exception(failure);
  }
  if (!current()) co_return;
  switchedNodeId_ = nodeId(chosen);
  // The node list shows the new selection.
  if (const auto ui = ConnectionStateMachine::ui(); ui && ui->scaffoldMounted()) ui->updateNodeMainUi();
}

Task<void> WindowsDiagPlatform::saveMode(bool enableTun, int mode) {
  const Json previousMode = appdata::AppData::localData.value("selectedProxyMode", Json());
  const Json previousTun = core::Settings::getNode("nodeEnableTun");
  std::exception_ptr failure;
  try {
    appdata::AppData::localData["selectedProxyMode"] = mode;
    co_await core::Settings::setNode("nodeEnableTun", enableTun);
    co_await appdata::DataUpdates::saveSettingsData();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  if (current() && appdata::AppData::localData.value("selectedProxyMode", Json()) == mode &&
      core::Settings::getNode("nodeEnableTun") == enableTun) {
    appdata::AppData::localData["selectedProxyMode"] = previousMode;
    try {
      co_await core::Settings::setNode("nodeEnableTun", previousTun);
      co_await appdata::DataUpdates::saveSettingsData();
    } catch (const std::exception& e) {
      logger().log(std::string("恢复代理模式失败: ") + e.what());
    }
  }
  std::rethrow_exception(failure);
}

Task<bool> WindowsDiagPlatform::reconnect(bool wasConnected) {
  const auto chosen = std::exchange(switchedNodeId_, std::nullopt);
  const auto session = lastFixSession_;
  const auto ticket = std::exchange(proxyUndoTicket_, std::nullopt);
  if (!session || !canRepair(*session) || (ConnectionStateMachine::isConnected() && !wasConnected)) co_return false;
  const auto selected = node();
  if (chosen && (!selected || nodeId(*selected) != *chosen)) co_return false;
  if (!selected || selected->value("connect_status", Json()) != "NORMAL") co_return false;
  if (!ConnectionStateMachine::isConnected()) {
    ProxyService::clearManualDisconnectRequested("user_manual_connect");
    co_await ProxyService::startProxy();
  } else if (!chosen) {
    co_await ProxyService::restartProxy();
  } else if (!co_await ProxyService::switchNodeViaSelector()) {
    co_await ProxyService::reloadProxy(proxy::ProxyReloadSource::userSwitchNode);
  }
  if (current() && ConnectionStateMachine::isConnected() && ticket) {
    // A later undo of the proxy fix restores relative to the port in use now.
    try {
      co_await invoke("diagUpdateProxyUndo", {{"ticket", *ticket}, {"mixed", activeMixedPort()}}, kFixWait);
    } catch (const std::exception& e) {
      logger().log(std::string("更新代理撤销记录失败: ") + e.what());
    }
  }
  co_return current() && ConnectionStateMachine::isConnected();
}

}  // namespace zvk::troubleshoot
