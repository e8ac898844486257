#include "coresvc/supervisor/core_supervisor.h"

#include "coresvc/adapters/adapter_cleanup.h"
#include "coresvc/config/config_check.h"
#include "coresvc/log/service_log.h"
#include "coresvc/pipe/client_session.h"
#include "coresvc/protocol/request.h"
#include "coresvc/service/names.h"
#include "coresvc/util/wide_text.h"

namespace zvk::coresvc {
namespace {

std::u16string corePath(const ServiceContext& ctx) { return ctx.install_dir + u"\\" + kCoreFileName; }

void releaseStartHolds(ServiceContext& ctx) {
  ctx.rule_file_holds.clear();
  ctx.layout_holds.reset();
}

std::string waitReady(ServiceContext& ctx, const CheckedConfig& checked, const std::string& text, uint64_t clientId,
                      Handle clientProcess) {
  Platform& p = ctx.platform;
  uint64_t deadline = p.tickCount() + ctx.timings.readyMs;
  uint32_t pid = p.processId(ctx.core_process.get());
  while (p.tickCount() < deadline) {
    if (p.stopSet() || p.processEnded(clientProcess) || !p.peekAvailable()) return "cancelled";
    if (p.processEnded(ctx.core_process.get())) return "core_exit";
    if (core_is_listening(p, pid, checked.control_port, checked.mixed_port)) {
      ctx.control_port = checked.control_port;
      ctx.mixed_port = checked.mixed_port;
      ctx.config_text = text;
      claim_lease(ctx, clientId, p.tickCount());
      return "running";
    }
    p.waitProcess(ctx.core_process.get(), ctx.timings.sessionPollMs);
  }
  return "timeout";
}

}  // namespace

std::string make_controller_secret(Platform& p) {
  uint8_t bytes[32];
  if (!p.randomBytes(bytes, sizeof bytes)) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

std::u16string core_command_line(const ServiceContext& ctx) {
  return u"\"" + corePath(ctx) + u"\" run -c \"" + ctx.launch_path + u"\" -D \"" + ctx.install_dir + u"\"";
}

bool launch_core(ServiceContext& ctx) {
  Platform& p = ctx.platform;
  ctx.core_job = OwnedHandle(p, p.createJob());
  if (!ctx.core_job.held()) return false;
  Handle process = p.createProcessInJob(ctx.core_job.get(), corePath(ctx), core_command_line(ctx), ctx.install_dir);
  if (process <= 0) return false;
  ctx.core_process = OwnedHandle(p, process);
  return true;
}

bool core_is_listening(Platform& p, uint32_t pid, uint32_t controlPort, uint32_t mixedPort) {
  auto v4 = p.tcpListeners(false, pid);
  if (!v4) return false;
  bool control = false, mixed = false;
  for (const ListenerRow& row : *v4) {
    if (row.pid != pid) continue;
    if (row.port == controlPort && row.loopbackV4) control = true;
    if (row.port == mixedPort) mixed = true;
  }
  if (!control) return false;
  if (mixed) return true;
  auto v6 = p.tcpListeners(true, pid);
  if (!v6) return false;
  for (const ListenerRow& row : *v6) {
    if (row.pid == pid && row.port == mixedPort) return true;
  }
  return false;
}

bool core_process_running(ServiceContext& ctx) {
  Platform& p = ctx.platform;
  auto snapshot = p.processSnapshot();
  if (!snapshot) return true;  // unreadable: act as if a foreign core runs
  for (const ProcessEntry& e : *snapshot) {
    if (!equals_ignore_case(e.exeFile, kCoreFileName)) continue;
    OwnedHandle process(p, p.openProcess(e.pid));
    if (!process.held()) continue;
    if (process_image_is(p, process.get(), corePath(ctx))) return true;
  }
  return false;
}

void stop_core(ServiceContext& ctx) {
  Platform& p = ctx.platform;
  if (!ctx.core_process.held() && !ctx.core_job.held() && !ctx.launch_file.held()) return;
  ctx.core_job.reset();  // kill-on-close ends the core
  bool hadProcess = ctx.core_process.held();
  if (hadProcess && !p.waitProcess(ctx.core_process.get(), 2000)) {
    p.terminateProcess(ctx.core_process.get(), 1);
    p.waitProcess(ctx.core_process.get(), 1000);
  }
  ctx.core_process.reset();
  ctx.launch_file.reset();
  p.deleteFile(ctx.launch_path);
  releaseStartHolds(ctx);
  ctx.controller_secret.clear();
  ctx.config_text.clear();
  ctx.owner = 0;
  ctx.lease_deadline = 0;
  if (hadProcess && !core_process_running(ctx)) remove_adapters(p);
  log_event(ctx, "stopped");
}

void poll_core(ServiceContext& ctx) {
  Platform& p = ctx.platform;
  bool ended = ctx.core_process.held() && p.processEnded(ctx.core_process.get());
  bool expired = ctx.lease_deadline != 0 && p.tickCount() >= ctx.lease_deadline;
  if (!ended && !expired) return;
  log_event(ctx, ctx.lease_deadline != 0 ? "lease_expired" : "core_exit");
  stop_core(ctx);
}

std::string start_core(ServiceContext& ctx, JsonValue config, uint64_t clientId, Handle clientProcess) {
  Platform& p = ctx.platform;
  std::string text = json_serialize(config);
  if (ctx.core_process.held()) {
    if (ctx.owner != clientId) return "busy";
    if (ctx.config_text == text && claim_lease(ctx, clientId, p.tickCount())) return "running";
    stop_core(ctx);
  }
  if (core_process_running(ctx)) return "busy";
  ctx.layout_holds = std::make_unique<LayoutHolds>();
  if (!check_install_layout(p, *ctx.layout_holds, ctx.install_dir)) return "acl";
  ctx.controller_secret = make_controller_secret(p);
  std::u16string adapter = choose_adapter_name(p);
  CheckedConfig checked;
  if (!check_config(std::move(config), to_utf8(ctx.install_dir), to_utf8(adapter), ctx.controller_secret, checked))
    return "config";
  for (const std::string& name : checked.rule_files) {
    auto hold = std::make_unique<HeldPathCheck>();
    bool held = hold_path(p, *hold, ctx.install_dir + u"\\" + widen_ascii(name), heldFile());
    if (!held) return "rule_acl";  // the failed record is released here
    ctx.rule_file_holds.push_back(std::move(hold));
  }
  remove_adapters(p);
  ctx.launch_file = OwnedHandle(p, p.createFile(ctx.launch_path, win::kGenericWrite, win::kShareRead,
                                                Disposition::createNew, false, true));
  if (!ctx.launch_file.held()) return "storage";
  auto written = p.writeFile(ctx.launch_file.get(), checked.text);
  if (!written || *written != checked.text.size()) return "storage";
  if (!launch_core(ctx)) return "launch";
  return waitReady(ctx, checked, text, clientId, clientProcess);
}

}  // namespace zvk::coresvc
