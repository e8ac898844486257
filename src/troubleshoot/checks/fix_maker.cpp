#include "troubleshoot/checks/fix_maker.h"

namespace zvk::troubleshoot::checks {

std::shared_ptr<const DiagFix> FixMaker::make(WindowsFix fix, std::string title, FixOptions options) const {
  // The revision is taken now, when the check judges, and compared at apply.
  std::optional<RepairRevision> revision;
  if (options.bindSession) revision = platform_->repairRevision();
  auto out = std::make_shared<DiagFix>();
  out->action = std::string(fixName(fix));
  out->title = std::move(title);
  out->confirmation = std::move(options.confirmation);
  out->interrupts = options.interrupts;
  out->reconnect = options.reconnect;
  out->reconnectOnUndo = options.reconnectOnUndo;
  out->recheckAfterReconnect = options.recheckAfterReconnect;
  out->relatedRechecks = std::move(options.relatedRechecks);
  out->apply = [platform = platform_, fix, revision, ticket = options.cleanupTicket,
                replacement = options.replacement]() -> Task<std::optional<DiagChange>> {
    if (revision && platform->repairRevision() != *revision) co_return std::nullopt;
    co_return co_await platform->fix(fix, ticket, replacement);
  };
  return out;
}

std::shared_ptr<const DiagFix> FixMaker::time() const {
  return make(WindowsFix::time, "打开日期和时间设置", {.reconnect = false, .reconnectOnUndo = false});
}

std::shared_ptr<const DiagFix> FixMaker::reinstall() const {
  return make(WindowsFix::reinstall, "一键重新安装", {.bindSession = true, .reconnect = false, .reconnectOnUndo = false});
}

std::shared_ptr<const DiagFix> FixMaker::resetNetwork(std::string title) const {
  return make(WindowsFix::winsock, std::move(title),
              {.bindSession = true,
               .confirmation = "请先保存工作。按 Windows 提示确认网络重置，完成后需要重启电脑。",
               .interrupts = true,
               .reconnect = false,
               .reconnectOnUndo = false});
}

std::shared_ptr<const DiagFix> FixMaker::port() const {
  return make(WindowsFix::port, "一键换端口", {.interrupts = true, .recheckAfterReconnect = true});
}

std::shared_ptr<const DiagFix> FixMaker::proxy() const {
  return make(WindowsFix::proxy, "一键修复 Windows 代理",
              {.confirmation = "会更改当前 Windows 用户的代理设置。需要时可以在本页撤销。", .reconnectOnUndo = false});
}

std::shared_ptr<const DiagFix> FixMaker::smartMode(bool bound) const {
  return make(WindowsFix::smartMode, "一键切回智能代理", {.bindSession = bound, .interrupts = true});
}

std::shared_ptr<const DiagFix> FixMaker::reconnect() const {
  return make(WindowsFix::reconnect, "一键重连",
              {.bindSession = true, .recheckAfterReconnect = true, .relatedRechecks = {"W6", "W12"}});
}

std::shared_ptr<const DiagFix> FixMaker::residualCore(std::int64_t ticket) const {
  return make(WindowsFix::residualCore, "一键结束残留进程",
              {.bindSession = true,
               .cleanupTicket = ticket,
               .confirmation = "将结束检测到的本应用残留加速进程，再试一次连接。",
               .interrupts = true});
}

std::shared_ptr<const DiagFix> FixMaker::restart() const {
  return make(WindowsFix::restart, "一键重启加速", {.bindSession = true, .interrupts = true, .recheckAfterReconnect = true});
}

std::shared_ptr<const DiagFix> FixMaker::node(std::int64_t replacement) const {
  return make(WindowsFix::node, "一键换节点",
              {.bindSession = true,
               .interrupts = true,
               .recheckAfterReconnect = true,
               .relatedRechecks = {"W12"},
               .replacement = replacement});
}

}  // namespace zvk::troubleshoot::checks
