#include "coresvc/service/service_main.h"

#include "coresvc/adapters/adapter_cleanup.h"
#include "coresvc/log/service_log.h"
#include "coresvc/paths/data_dir.h"
#include "coresvc/pipe/client_session.h"
#include "coresvc/service/names.h"
#include "coresvc/supervisor/core_supervisor.h"
#include "coresvc/util/wide_text.h"

namespace zvk::coresvc {

std::u16string service_exe_path(const std::u16string& dir) { return dir + u"\\" + kServiceName + u".exe"; }

ServiceContext::~ServiceContext() {
  stop_core(*this);
  rule_file_holds.clear();
  layout_holds.reset();
  core_process.reset();
  core_job.reset();
  launch_file.reset();
  for (auto& hold : data_dir_holds) release_holds(hold);
}

std::u16string resolve_install_dir(Platform& p) {
  auto self = p.moduleFileName();
  if (!self || self->empty() || self->size() >= 260) return {};
  std::size_t slash = self->rfind(u'\\');
  std::u16string dir = slash == std::u16string::npos ? *self : self->substr(0, slash);
  return equals_ignore_case(service_exe_path(dir), *self) ? dir : std::u16string{};
}

bool init_context(ServiceContext& ctx) {
  Platform& p = ctx.platform;
  if (ctx.install_dir.empty()) return false;
  if (!prepare_data_dir(p, ctx.data_dir, ctx.data_dir_holds)) return false;
  ctx.launch_path = ctx.data_dir + u"\\launch.json";
  // A launch file left behind means the last run ended without a clean stop.
  if (p.fileExists(ctx.launch_path)) {
    p.deleteFile(ctx.launch_path);
    if (!core_process_running(ctx)) remove_adapters(p);
  }
  return true;
}

namespace {

// One turn per client connection; returns nullopt to go on, else the exit code.
std::optional<uint32_t> loopTurn(ServiceContext& ctx) {
  Platform& p = ctx.platform;
  poll_core(ctx);
  bool serve = false;
  switch (p.beginConnect()) {
    case ConnectStart::connected:
      serve = true;
      break;
    case ConnectStart::noData:
      break;
    case ConnectStart::failed:
      return p.connectError();
    case ConnectStart::pending:
      for (;;) {
        std::optional<uint32_t> timeout;
        if (ctx.lease_deadline != 0) timeout = ctx.timings.loopPollMs;
        WaitOutcome w = p.waitConnect(timeout);
        if (w == WaitOutcome::timedOut) {
          poll_core(ctx);
          continue;
        }
        if (w == WaitOutcome::signalled) serve = true;
        if (w == WaitOutcome::stopped) p.cancelConnect();
        if (w == WaitOutcome::failed) return p.connectError();
        break;
      }
      break;
  }
  if (serve) serve_client(ctx);
  p.disconnectPipe();
  if (p.stopSet()) return 0u;
  return std::nullopt;
}

}  // namespace

uint32_t service_main(Platform& p, const ServiceTimings& timings) {
  p.reportStatus(ServiceState::startPending, 0);
  ServiceContext ctx(p);
  ctx.timings = timings;
  ctx.install_dir = resolve_install_dir(p);
  if (!init_context(ctx)) {
    p.reportStatus(ServiceState::stopped, win::kErrorAccessDenied);
    return win::kErrorAccessDenied;
  }
  if (!p.createPipe()) {
    log_event(ctx, "pipe_failed");
    p.reportStatus(ServiceState::stopped, win::kErrorOpenFailed);
    return win::kErrorOpenFailed;
  }
  p.reportStatus(ServiceState::running, 0);
  log_event(ctx, "online");
  uint32_t exitCode = 0;
  while (!p.stopSet()) {
    if (auto code = loopTurn(ctx)) {
      exitCode = *code;
      break;
    }
  }
  stop_core(ctx);
  log_event(ctx, "offline");
  p.closePipe();
  p.reportStatus(ServiceState::stopped, exitCode);
  return exitCode;
}

}  // namespace zvk::coresvc
