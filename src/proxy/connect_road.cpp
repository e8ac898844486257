// From a connect request to a confirmed connection: accept or refuse, run one
// start, confirm the local port, and decide what a failure means.
#include <boost/asio/ip/tcp.hpp>

#include "appdata/toasts.h"
#include "core/async/spawn.h"
#include "core/async/with_timeout.h"
#include "core/fs/file_system.h"
#include "core/settings/settings.h"
#include "core/util/text.h"
#include "proxy/core_watch.h"
#include "proxy/proxy_service_internal.h"

namespace zvk::proxy {

namespace {

std::string base36(std::uint64_t value) {
  static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out;
  do {
    out.insert(out.begin(), digits[value % 36]);
    value /= 36;
  } while (value > 0);
  return out;
}

// The readiness exit word of a core that closed right after its start.
constexpr std::string_view kCoreExited = "core_exited";

bool isStopping() {
  const auto state = Machine::current();
  return state == State::disconnected || state == State::disconnecting;
}

std::string stateName(State state) { return std::string(proxyConnectionStateName(state)); }

// The mixed port the user configured, else the default: a time-out there is remembered.
int configuredMixedPort() {
  const int custom = SessionPorts::getCustomMixedPort();
  return custom > 0 ? custom : SessionPorts::kDefaultMixedPort;
}

// One TCP connect to 127.0.0.1:port; nothing on success, else the socket result word.
Task<std::optional<std::string>> probeLocalPort(int port, core::Clock::Ms limit) {
  using tcp = asio::ip::tcp;
  tcp::socket socket(co_await asio::this_coro::executor);
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-capturing-lambda-coroutines): a named closure awaited before this scope ends
  auto attempt = [&]() -> Task<boost::system::error_code> {
    auto [ec] = co_await socket.async_connect(
        tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)), useTask);
    co_return ec;
  };
  const auto result = co_await core::withTimeout(attempt(), limit);
  if (!result) co_return std::string("TimeoutException");
  if (!*result) co_return std::nullopt;
  co_return "os_" + std::to_string(result->value());
}

}  // namespace

std::string ProxyService::newDiagnosticId(std::string_view prefix) {
  const auto micros = static_cast<std::uint64_t>(core::Clock::current().wallMs()) * 1000;
  return std::string(prefix) + "-" + base36(micros) + "-" + std::to_string(++s_.idSequence);
}

Task<std::optional<bool>> ProxyService::startProxy() { return ConnectRoad::start(false, false); }

void ProxyService::clearManualDisconnectRequested(const std::string& reason) {
  const bool wasSet = s_.manualDisconnect;
  if (wasSet) serviceLog().log("[self-heal] manual disconnect cleared: reason=" + reason);
  s_.manualDisconnect = false;
  if (wasSet || reason == "user_manual_connect" || reason == "tray_connect" || reason == "manual_connect") {
    seams().resetRecoveryBudget();
    seams().resetFailover();
  }
}

Task<std::optional<bool>> ConnectRoad::start(bool loopbackRetry, bool restarting) {
  if (!restarting && Machine::isTransitioning()) co_return false;
  const auto state = Machine::current();
  if (state == State::connected) co_return true;
  if (state == State::connecting || state == State::disconnecting) {
    serviceLog().log("startProxy: 跳过，当前状态=" + stateName(state));
    co_return false;
  }
  seams().networkStallBoundary("service_starting");
  auto& s = ProxyService::s_;
  const auto id = ProxyService::newDiagnosticId("connect");
  s.attemptId = id;
  std::exception_ptr error;
  std::optional<bool> result;
  try {
    result = co_await runAcceptedStart(id, loopbackRetry);
  } catch (...) {
    error = std::current_exception();
  }
  // A stop while this start ran only moved the state; a core it started must not outlive it.
  if (s.coreStartedFor == id && (s.manualDisconnect || isStopping())) {
    serviceLog().log("startProxy: 启动期间已停止，停止刚启动的核心");
    try {
      co_await core::withTimeout(StopReload::stopNative(false, "user_stop"), std::chrono::seconds(8));
    } catch (const std::exception&) {
    }
  }
  // A rotation's retry finishes the attempt itself.
  if (!loopbackRetry && (!current(id) || error)) seams().attemptFinished(id, "cancelled");
  if (error) std::rethrow_exception(error);
  co_return result;
}

Task<std::optional<bool>> ConnectRoad::runAcceptedStart(std::string id, bool loopbackRetry) {
  auto& s = ProxyService::s_;
  seams().attemptStage(id, "prepare");
  s.residualCleanup.reset();
  s.acceptedAttemptKey = diagnosticAttemptKey(id, selectedNodeId());
  const auto accountId = seams().feedbackAccountId();
  if (Machine::current() != State::reconnecting && Machine::current() != State::backgroundReload) {
    Machine::transition(State::connecting, "start_proxy");
    co_await seams().trimPsoxLogs();
  }
  seams().ensureConnectedLogTrimTimer(co_await asio::this_coro::executor);
  if (s.forcedTrace) {
    serviceLog().log("诊断模式: 临时强制开启 psox 日志 trace 级别 (连续失败" + std::to_string(s.failureCount) + "次)");
    co_await runner::ProxyServiceChannel().setLogEnabled(true, "trace");
  } else {
    co_await seams().syncLogSettingsToNative();
  }
  co_await seams().clearWindowsErrorLogs();
  co_await seams().clearProxySoxOutputLog();
  if (!current(id) || isStopping()) co_return false;

  auto& clock = core::Clock::current();
  const auto startedAt = clock.now();
  const bool everConnected = core::Settings::getNode("vpnEverConnected") == true;
  bool mayNeedAuth = false;
  if (everConnected) mayNeedAuth = co_await mayNeedUserAuthorization();
  if (!current(id)) co_return false;

  // Slow-start report: armed for this start, cancelled when the native start returns.
  const int threshold = std::max(mayNeedAuth ? 15 : 3, ProxyService::isTunModeActive() ? 17 : 12);
  core::CancelToken slowTimer;
  if (everConnected) {
    core::spawnDetached(co_await asio::this_coro::executor,
                        [](core::CancelToken token, std::string id, int threshold, bool mayNeedAuth) -> Task<void> {
                          if (!co_await core::Clock::current().sleep(std::chrono::seconds(threshold), token)) co_return;
                          auto& s = ProxyService::s_;
                          if (s.precededBySlowReport || s.attemptId != id) co_return;
                          const auto now = core::Clock::current().wallMs();
                          std::erase_if(s.slowReportTimes, [&](std::int64_t t) { return now - t > 3'600'000; });
                          if (s.slowReportTimes.size() >= 5) {
                            serviceLog().log("慢连接早期上报达小时上限(5)，本次跳过");
                            co_return;
                          }
                          s.slowReportTimes.push_back(now);
                          // The report marks the start as preceded once it is queued.
                          seams().reportPendingSlowStart(id, threshold, mayNeedAuth);
                        }(slowTimer, id, threshold, mayNeedAuth));
  }
  s.precededBySlowReport = false;
  s.failureDetail.clear();
  s.lastStartResult.reset();

  std::optional<bool> ok = co_await NativeStart::connect(std::nullopt);
  slowTimer.cancel();
  if (ok == true) s.coreStartedFor = id;
  if (ok == true) seams().attemptStage(id, "ready");
  if (s.attemptId != id) co_return false;

  // Exit verification of a REALITY main node.
  bool countsAsFailure = false;
  bool pendingReport = false;
  psox::WindowsRealityResult pending;
  const auto outbounds = psox::WindowsRealityExit::outbounds(s.runningConfig);
  const bool hasExit =
      s.runningConfig && psox::WindowsRealityExit::resolve(outbounds, psox::WindowsRealityExit::mainTag(outbounds));
  if (hasExit) {
    if (ok == true) {
      auto result = co_await seams().verifyDesktopReality("start", "main");
      if (s.attemptId != id) co_return false;
      if (!result.ok && !s.manualDisconnect)
        serviceLog().log("startProxy: 出口探测未通过，按用户选择保持连接");
      pending = result;
      pendingReport = true;
    } else {
      const bool cancelled = (s.lastStartResult && s.lastStartResult->userCancelled()) || s.manualDisconnect;
      pending = psox::WindowsRealityResult(false, "trojan", cancelled ? "cancelled" : "core_start", "none");
      pendingReport = true;
    }
  }

  // Readiness of the local port.
  if (ok == true) {
    const int port = SessionPorts::currentSocks5Port();
    ok = co_await confirmConnectedAfterPortReady(loopbackRetry);
    if (s.attemptId != id) co_return false;
    if (ok != true) {
      countsAsFailure = !(s.manualDisconnect || isStopping());
      const bool rotate = countsAsFailure && !loopbackRetry && s.readinessText.ends_with("socket=os_10060");
      if (pendingReport) {
        seams().reportWindowsReality(
            "start", psox::WindowsRealityResult(false, pending.protocol, countsAsFailure ? "local_port" : "cancelled",
                                                pending.fallbackResult));
        pendingReport = false;
      }
      if (rotate) {
        co_await failProxyReadiness(id, false);
        if (!current(id)) co_return false;
        if (port == configuredMixedPort()) {
          try {
            co_await core::Settings::setNode("windowsBlockedMixedPort", port);
          } catch (const std::exception&) {
          }
        }
        serviceLog().log("本机代理端口 " + std::to_string(port) + " 连接超时(10060)，换随机端口重连一次: " + s.readinessText);
        SessionPorts::clear();
        if (Machine::current() != State::reconnecting && Machine::current() != State::backgroundReload)
          Machine::transition(State::reconnecting, "loopback_port_rotate");
        co_return co_await start(true, true);
      }
      const bool coreExited = s.readinessText.starts_with("exit=" + std::string(kCoreExited));
      if (!co_await failProxyReadiness(id, countsAsFailure, coreExited ? "core_exited_after_start" : "proxy_port_timeout"))
        co_return false;
    }
  }
  if (pendingReport) seams().reportWindowsReality("start", pending);

  const bool userCancel = s.lastStartResult && s.lastStartResult->userCancelled();
  if (!current(id) || userCancel)
    seams().attemptFinished(id, "cancelled");
  else if (ok == true)
    seams().attemptFinished(id, "successes");
  else
    seams().attemptFinished(id, "failed");
  const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - startedAt).count();

  if (ok != true) {
    const auto state = Machine::current();
    if (state == State::connecting || state == State::reconnecting || state == State::backgroundReload)
      Machine::forceTransition(State::disconnected, "windows_start_failed");
  }
  if (ok == true) {
    if (s.failureCount > 0) serviceLog().log("连接成功, 重置连续失败计数 (之前" + std::to_string(s.failureCount) + "次)");
    s.failureCount = 0;
    if (core::Settings::getNode("vpnEverConnected") != true) {
      try {
        co_await core::Settings::setNode("vpnEverConnected", true);
      } catch (const std::exception&) {
      }
    }
    if (s.forcedTrace) {
      s.forcedTrace = false;
      co_await seams().syncLogSettingsToNative();
    }
  } else {
    const bool cancelled = userCancel;
    if (!cancelled) ++s.failureCount;
    std::string reason = s.failureDetail == "proxy_traffic_unverified" ? "proxy_traffic_unverified"
                         : countsAsFailure                             ? "readiness_timeout"
                         : !ok                                         ? "exception"
                                                                       : "native_false";
    if (!cancelled && !s.manualDisconnect && !countsAsFailure && seams().feedbackAccountId() == accountId) {
      static const std::set<std::string> kWords = {"core_missing",         "process_create_failed", "process_died",
                                                   "port_conflict",        "tun_adapter_conflict",  "control_api_pending",
                                                   "native_timeout"};
      const auto category = s.lastStartResult ? s.lastStartResult->failureCategory() : std::string();
      seams().rememberFeedbackFailure("native_start", kWords.count(category) ? category : !ok ? "exception" : "native_false");
    }
    serviceLog().log("连接失败 (reason=" + reason + "), 连续第" + std::to_string(s.failureCount) + "次, 耗时" +
                     std::to_string(elapsedMs) + "ms");
    std::string errorContext = s.failureDetail;
    if (ok && !countsAsFailure) errorContext = co_await seams().collectNativeErrorContext();
    if (cancelled) {
      serviceLog().log("连接已取消: 管理员授权被用户取消");
    } else if (selectedNodeId() == 0 && !ok && elapsedMs <= 99) {
      serviceLog().log("跳过诊断上报: 无有效节点 (node_id 为空, elapsed<100ms)");
    } else {
      const auto now = clock.wallMs();
      if (!s.lastDiagnosticsReportMs || now - *s.lastDiagnosticsReportMs >= 60'000) {
        s.lastDiagnosticsReportMs = now;
        seams().reportConnectionDiagnostics(errorContext, reason, elapsedMs);
      } else {
        serviceLog().log("跳过诊断上报: 60 秒冷却中");
      }
    }
    if (!cancelled && s.failureCount == 1) {
      s.forcedTrace = true;
      serviceLog().log("首次连接失败, 下次将强制开启 psox 日志用于诊断");
    }
  }

  // A conflict the runner confirmed was re-picked within the start; one found in the
  // core's log re-picks the ports for the next start. Three times at most, then the toast.
  if (ok == false) {
    bool conflict = false;
    if (!countsAsFailure) {
      if (s.lastStartResult && s.lastStartResult->reason == "port_conflict") {
        serviceLog().log("原生层已确认端口冲突（start_reason=port_conflict），直接递增端口");
        conflict = true;
      } else {
        conflict = co_await isPortConflictFromLogs();
      }
    }
    if (conflict && SessionPorts::portConflictRetries() < SessionPorts::kPortConflictRePicks) {
      SessionPorts::setPortConflictRetries(SessionPorts::portConflictRetries() + 1);
      serviceLog().log("Windows 端口冲突检测: 强制随机重选端口 (第" + std::to_string(SessionPorts::portConflictRetries()) + "次)");
      core::spawnDetached(co_await asio::this_coro::executor, SessionPorts::forceRandomSessionPorts());
    } else if (conflict) {
      serviceLog().log("Windows 端口冲突: 达到上限(3次)，当前会话端口=" + std::to_string(SessionPorts::mixedPort()));
      appdata::Toasts::show("多次连接失败，请检查是否有其他程序占用端口，或尝试重启应用");
    }
  }

  if (current(id)) {
    if (ok == true) {
      seams().startHealthCheck();
      seams().startSelfHeal();
      seams().triggerSelfHealImmediate("connect_success");
      seams().verifyWindowsRuleExits();
    } else {
      seams().stopSelfHeal("connect_fail");
      if (!userCancel) {
        std::string hint = "连接失败，可以检查电脑和连接设置。";
        if (s.failureDetail == "core_exited_after_start") {
          hint = "加速核心启动后随即退出，连接没有建立。请重新连接；仍不行请打开连接排障。";
        } else if (s.failureDetail == "proxy_port_timeout") {
          hint = loopbackRetry && s.readinessText.ends_with("socket=os_10060")
                     ? "电脑上的安全软件（如腾讯电脑管家）拦住了泽卡罗的本机代理端口，换端口也不通。请在安全软件里放行泽卡罗，或在设置里开启TUN增强模式后再连接。"
                     : "连接超时，客户端未能连上这台电脑的加速端口。请打开连接排障。";
        }
        seams().showClientDiagnosticsFailure(hint, id);
      }
    }
  }
  co_return ok;
}

Task<bool> ConnectRoad::confirmConnectedAfterPortReady(bool loopbackRetry) {
  auto& s = ProxyService::s_;
  auto& clock = core::Clock::current();
  const auto id = s.attemptId;
  const int port = SessionPorts::currentSocks5Port();
  s.readinessText.clear();
  s.readinessAttemptId = id;
  s.coreVerifiedPort.reset();
  std::string lastSocket;
  const auto began = clock.now();
  constexpr std::chrono::milliseconds kLimit{10000};
  auto waited = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - began); };
  auto readiness = [&](const std::string& exit) {
    return "exit=" + exit + " waited_ms=" + std::to_string(waited().count()) +
           " state=" + stateName(Machine::current()) + " socket=" + lastSocket;
  };
  while (waited() < kLimit) {
    if (!current(id) || isStopping()) co_return false;
    if (Machine::current() == State::connected) co_return true;
    const auto left = kLimit - waited();
    const auto failure = co_await probeLocalPort(port, std::min<core::Clock::Ms>(std::chrono::milliseconds(2000), left));
    if (!failure) {
      if (current(id) && !isStopping()) co_return Machine::transition(State::connected, "port_ready");
      co_return false;
    }
    lastSocket = *failure;
    if (!current(id)) {
      s.readinessText = readiness("not_current");
      co_return false;
    }
    // A port that refuses while the runner says the core no longer runs: the core closed
    // right after its start, and waiting out the limit would only hide why.
    if (*failure != "TimeoutException" && co_await CoreWatch::runnerSaysCoreGone()) {
      if (!current(id) || isStopping()) co_return false;
      s.readinessText = readiness(std::string(kCoreExited));
      serviceLog().log("代理端口拒绝连接，核心已退出，本次启动未就绪: " + s.readinessText);
      co_return false;
    }
    co_await clock.sleep(std::min<core::Clock::Ms>(std::chrono::milliseconds(100), kLimit - std::min(kLimit, waited())));
  }
  if (current(id) && !isStopping()) {
    if (Machine::current() == State::connected) co_return true;
    if (loopbackRetry && lastSocket == "os_10060") {
      const bool verified = co_await seams().windowsCoreVerifiesTraffic();
      if (s.attemptId != id || s.manualDisconnect || isStopping()) co_return false;
      if (Machine::current() == State::connected) co_return true;
      if (verified) {
        s.coreVerifiedPort = port;
        s.readinessText = readiness("core_verified");
        serviceLog().log("换端口后仍连接超时，核心实测出网正常: " + s.readinessText);
        co_return Machine::transition(State::connected, "core_verified");
      }
    }
    s.readinessText = readiness("timeout");
    serviceLog().log("代理端口等待超时 (10000ms)，本次启动未就绪: " + s.readinessText);
  }
  co_return false;
}

Task<bool> ConnectRoad::failProxyReadiness(std::string id, bool counts, std::string reason) {
  auto& s = ProxyService::s_;
  if (!current(id)) co_return false;
  const auto accountId = seams().feedbackAccountId();
  try {
    const auto stopped = co_await core::withTimeout(StopReload::stopNative(counts, "app_stop"), std::chrono::seconds(8));
    if (!stopped) serviceLog().log("启动未就绪，原生停止回执超时");
  } catch (const std::exception&) {
  }
  if (current(id) && counts) {
    s.failureDetail = reason;
    if (seams().feedbackAccountId() == accountId) {
      if (reason == "proxy_traffic_unverified")
        seams().rememberFeedbackFailure("traffic_probe", "proxy_traffic_unverified");
      else if (reason == "core_exited_after_start")
        seams().rememberFeedbackFailure("native_start", "process_died");
      else
        seams().rememberFeedbackFailure("control_port", "readiness_timeout");
    }
    Machine::forceTransition(State::disconnected, reason);
    co_return true;
  }
  co_return false;
}

Task<bool> ConnectRoad::mayNeedUserAuthorization() {
  if (!ProxyService::isTunModeActive()) co_return false;
  if (co_await checkIsProcessAdmin()) co_return false;
  serviceLog().log("Windows TUN 首次使用或服务不可用时可能需要授权");
  co_return true;
}

Task<bool> ConnectRoad::checkIsProcessAdmin() {
  auto& s = ProxyService::s_;
  if (s.isAdmin) co_return *s.isAdmin;
  const auto reply = co_await runner::ProxyServiceChannel().isCurrentProcessAdmin();
  if (!reply.ok()) {
    serviceLog().log("isCurrentProcessAdmin error: " + reply.describe());
    s.isAdmin = false;
    co_return false;
  }
  s.isAdmin = reply.boolValue().value_or(false);
  serviceLog().log(std::string("isCurrentProcessAdmin: ") + (*s.isAdmin ? "true" : "false"));
  co_return *s.isAdmin;
}

Task<bool> ConnectRoad::isPortConflictFromLogs() {
  try {
    const auto dir = NativeStart::runDirectory();
    auto& fs = core::fs::FileSystem::system();
    for (const char* name : {"sox_stderr.log", "sox_last_error.log"}) {
      const auto path = dir + "/" + name;
      if (!fs.exists(path)) continue;
      const auto bytes = co_await fs.readFile(path);
      const auto lower = core::text::toLower(std::string(bytes.begin(), bytes.end()));
      if (lower.empty()) continue;
      bool hit = (lower.find("bind") != std::string::npos && lower.find("failed") != std::string::npos);
      for (const char* mark : {"address already in use", "only one usage of each socket", "wsaeaddrinuse",
                               "forbidden by its access permissions", "access permissions", "wsaeacces", "端口冲突"})
        hit = hit || lower.find(mark) != std::string::npos;
      if (hit) {
        serviceLog().log(std::string("检测到端口冲突，来源: ") + name);
        co_return true;
      }
    }
    serviceLog().log("启动失败但非端口冲突，跳过端口递增");
  } catch (const std::exception& error) {
    serviceLog().log(std::string("_isPortConflictFromLogs error: ") + error.what());
  }
  co_return false;
}

}  // namespace zvk::proxy
