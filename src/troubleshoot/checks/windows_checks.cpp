/*
 * Connects each check's platform call to the function that judges the answer. Each coroutine
 * awaits at most one platform operation, hands the answer to its judge, with the fix maker or
 * earlier results where these are needed, and returns the DiagResult; some can settle the result
 * without asking the platform. windowsChecks binds the coroutines to ids, titles and dependencies,
 * and its entries share one platform, one fix maker and one set of connection facts.
 */
#include "troubleshoot/checks/windows_checks.h"

#include "proxy/connection_state_machine.h"
#include "proxy/proxy_service.h"
#include "troubleshoot/checks/computer_checks.h"
#include "troubleshoot/checks/core_checks.h"
#include "troubleshoot/checks/fix_maker.h"
#include "troubleshoot/checks/node_check.h"
#include "troubleshoot/checks/startup_check.h"

namespace zvk::troubleshoot::checks {

namespace {

using Platform = std::shared_ptr<WindowsDiagPlatform>;
using Fixes = std::shared_ptr<const FixMaker>;
using Facts = std::shared_ptr<const ConnectionFacts>;

// The pointers are taken by value here and in the coroutines below, so the coroutine frame owns
// them. With references, a task that is suspended could outlive what its caller held.
Task<DiagResult> internet(Platform p, DiagContextPtr c) { co_return judgeInternet(co_await p->internet(c)); }

Task<DiagResult> backend(Platform p, DiagContextPtr c) { co_return judgeBackend(co_await p->backend(c)); }

Task<DiagResult> clock(Platform p, Fixes f, DiagContextPtr c) {
  // A recheck asks the service again, also when W2 could not reach it at first.
  if (c->isRecheck()) co_return judgeClock((co_await p->backend(c)).offsetSeconds, *f);
  // A first run takes the offset from W2's result in the context, which is why W3 depends on W2
  // and makes no request of its own.
  co_return judgeClock(backendClockOffset(*c), *f);
}

Task<DiagResult> startup(Platform p, Fixes f, Facts facts, DiagContextPtr c) {
  // The facts are read after this wait, so the judgement uses the connection and the TUN setting
  // as they are once the answer is in.
  auto answer = co_await p->startup();
  co_return judgeStartup(answer,
                         {.afterReconnect = c->afterReconnect(), .connected = facts->connected(),
                          .tunEnabledBySettings = facts->tunEnabledBySettings()},
                         *f);
}

Task<DiagResult> coreFile(Platform p, Fixes f, DiagContextPtr) { co_return judgeCoreFile(co_await p->core(), *f); }

Task<DiagResult> loopback(Platform p, Fixes f, DiagContextPtr) { co_return judgeLoopback(co_await p->loopback(), *f); }

Task<DiagResult> corePorts(Platform p, Fixes f, DiagContextPtr c) {
  // Earlier results can settle W6 alone, for example a W15 result that says the residue was
  // cleaned automatically. The platform is then not asked.
  if (auto early = corePortsPrecondition(*c)) co_return std::move(*early);
  co_return judgeCorePorts(co_await p->corePorts(c), *c, *f);
}

Task<DiagResult> controller(Platform p, Fixes f, DiagContextPtr c) {
  co_return judgeController(co_await p->controller(c), *c, *f);
}

Task<DiagResult> selector(Platform p, Fixes f, DiagContextPtr c) { co_return judgeSelector(co_await p->selector(c), *c, *f); }

Task<DiagResult> ports(Platform p, Fixes f, DiagContextPtr) { co_return judgePorts(co_await p->ports(), *f); }

// An unreadable list fails the check (the engine shows it skipped), never "clean".
Task<DiagResult> software(Platform p, DiagContextPtr) { co_return judgeSoftware(co_await p->software()); }

Task<DiagResult> systemProxy(Platform p, Fixes f, DiagContextPtr) {
  co_return judgeSystemProxy(co_await p->systemProxy(), *f);
}

Task<DiagResult> tun(Platform p, Fixes f, Facts facts, DiagContextPtr) {
  // The setting comes first: while TUN mode is off, a conflicting adapter is neither looked for
  // nor reported.
  if (!facts->tunEnabledBySettings()) co_return tunOffResult();
  co_return judgeTun(co_await p->tun(), *f);
}

Task<DiagResult> nodes(Platform p, Fixes f, DiagContextPtr c) {
  // An abnormal W4, for one, ends the check here, before any node is probed.
  if (auto early = nodesPrecondition(*c)) co_return std::move(*early);
  co_return judgeNodes(co_await p->nodes(c), *c, *f);
}

Task<DiagResult> external(Platform p, Facts facts, DiagContextPtr c) {
  // `facts` holds functions, not stored values, so this call and the one after the probe can
  // differ. If the connection is gone by then, the probe's answer is dropped and none of it
  // becomes evidence.
  if (!facts->connected()) co_return notConnectedResult();
  auto answer = co_await p->external(c);
  // A connection that ended meanwhile is not a fault of the outside.
  if (!facts->connected()) co_return connectionEndedResult();
  co_return judgeExternal(answer);
}

}  // namespace

// Both functions ask the proxy classes at each call, so a check run long after the list was built
// still sees the current state.
ConnectionFacts ConnectionFacts::live() {
  return {.connected = [] { return proxy::ConnectionStateMachine::isConnected(); },
          .tunEnabledBySettings = [] { return proxy::ProxyService::isTunModeEnabledBySettings(); }};
}

// The list order is not an order of dependencies: W6 stands before W7 and W8 but depends on both.
// Running the entries simply from first to last would judge W6 without those results.
std::vector<WindowsCheck> windowsChecks(std::shared_ptr<WindowsDiagPlatform> platform, ConnectionFacts facts) {
  const auto fixes = std::make_shared<const FixMaker>(platform);
  const auto knows = std::make_shared<const ConnectionFacts>(std::move(facts));
  // These references only shorten the captures below. Capturing `p` or `f` by copy copies the
  // shared pointer itself, so the run functions stay valid after this function returns.
  const auto& p = platform;
  const auto& f = fixes;
  std::vector<WindowsCheck> out;
  out.push_back({"W1", "电脑网络", {}, [p](DiagContextPtr c) { return internet(p, std::move(c)); }});
  out.push_back({"W2", "官方接口", {}, [p](DiagContextPtr c) { return backend(p, std::move(c)); }});
  out.push_back({"W3", "电脑时间", {"W2"}, [p, f](DiagContextPtr c) { return clock(p, f, std::move(c)); }});
  out.push_back({"W15", "加速程序启动错误", {}, [p, f, knows](DiagContextPtr c) { return startup(p, f, knows, std::move(c)); }});
  out.push_back({"W4", "加速程序文件", {}, [p, f](DiagContextPtr c) { return coreFile(p, f, std::move(c)); }});
  out.push_back({"W5", "电脑内部通信", {}, [p, f](DiagContextPtr c) { return loopback(p, f, std::move(c)); }});
  out.push_back({"W6", "与加速程序通信", {"W15", "W4", "W5", "W7", "W8"},
                 [p, f](DiagContextPtr c) { return corePorts(p, f, std::move(c)); }});
  out.push_back({"W13", "加速程序控制接口", {"W4", "W5", "W6", "W8"},
                 [p, f](DiagContextPtr c) { return controller(p, f, std::move(c)); }});
  out.push_back({"W14", "节点切换结果", {"W13"}, [p, f](DiagContextPtr c) { return selector(p, f, std::move(c)); }});
  out.push_back({"W7", "加速程序使用的端口", {}, [p, f](DiagContextPtr c) { return ports(p, f, std::move(c)); }});
  out.push_back({"W8", "安全软件和其他加速软件", {}, [p](DiagContextPtr c) { return software(p, std::move(c)); }});
  out.push_back({"W9", "Windows 代理设置", {}, [p, f](DiagContextPtr c) { return systemProxy(p, f, std::move(c)); }});
  out.push_back({"W10", "TUN增强模式", {}, [p, f, knows](DiagContextPtr c) { return tun(p, f, knows, std::move(c)); }});
  out.push_back({"W11", "节点与目标网站", {"W1", "W2", "W4", "W5", "W8", "W14"},
                 [p, f](DiagContextPtr c) { return nodes(p, f, std::move(c)); }});
  out.push_back({"W12", "外网访问", {}, [p, knows](DiagContextPtr c) { return external(p, knows, std::move(c)); }});
  return out;
}

}  // namespace zvk::troubleshoot::checks
