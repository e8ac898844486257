/*
 * Each named maker only pairs a platform fix with its texts, flags and target; make turns that
 * into a DiagFix whose apply starts the repair later. The platform's fix is called only inside the
 * task that apply returns. For a bound target, the repair revision read in make travels with the
 * fix, and the task compares it again before acting.
 */
#include "troubleshoot/checks/fix_maker.h"

namespace zvk::troubleshoot::checks {

// Takes shown by value so that its texts can move into the new DiagFix, which callers get back as
// const.
std::shared_ptr<const DiagFix> FixMaker::make(WindowsFix fix, DiagFix shown, FixTarget target) const {
  // The revision is taken now, when the check judges, and compared at apply.
  std::optional<RepairRevision> revision;
  // Unbound fixes leave the revision empty, which also switches off the comparison in the task.
  if (target.bound) revision = platform_->repairRevision();
  auto out = std::make_shared<DiagFix>(std::move(shown));
  out->action = std::string(fixName(fix));
  // The task takes its own copies: the fix that holds apply may be dropped while it runs.
  out->apply = [platform = platform_, fix, revision, target] {
    // The inner lambda captures nothing on purpose: a coroutine copies its parameters into its own
    // frame, while captures would stay in this temporary closure and dangle after the first
    // suspension.
    return [](std::shared_ptr<WindowsDiagPlatform> platform, WindowsFix fix, std::optional<RepairRevision> revision,
              FixTarget target) -> Task<std::optional<DiagChange>> {
      // An empty result means nothing was attempted, because the session or node is no longer the
      // one judged.
      if (revision && platform->repairRevision() != *revision) co_return std::nullopt;
      co_return co_await platform->fix(fix, target.cleanupTicket, target.replacement);
    }(platform, fix, revision, target);
  };
  return out;
}

std::shared_ptr<const DiagFix> FixMaker::time() const {
  return make(WindowsFix::time, {.title = "打开日期和时间设置"}, {});
}

std::shared_ptr<const DiagFix> FixMaker::reinstall() const {
  return make(WindowsFix::reinstall, {.title = "一键重新安装"}, {.bound = true});
}

// The title comes from the caller; the confirmation warns of the computer restart before anything
// runs.
std::shared_ptr<const DiagFix> FixMaker::resetNetwork(std::string title) const {
  return make(WindowsFix::winsock,
              {.title = std::move(title),
               .confirmation = "请先保存工作。按 Windows 提示确认网络重置，完成后需要重启电脑。",
               .interrupts = true},
              {.bound = true});
}

// Unbound, so it still applies after the session or node has changed.
std::shared_ptr<const DiagFix> FixMaker::port() const {
  return make(WindowsFix::port,
              {.title = "一键换端口", .interrupts = true, .reconnect = true, .reconnectOnUndo = true, .recheckAfterReconnect = true},
              {});
}

std::shared_ptr<const DiagFix> FixMaker::proxy() const {
  // Undoing only puts the Windows setting back: nothing to reconnect.
  return make(WindowsFix::proxy,
              {.title = "一键修复 Windows 代理",
               .confirmation = "会更改当前 Windows 用户的代理设置。需要时可以在本页撤销。",
               .reconnect = true},
              {});
}

// The caller decides on binding; openIssue passes true.
std::shared_ptr<const DiagFix> FixMaker::smartMode(bool bound) const {
  return make(WindowsFix::smartMode,
              {.title = "一键切回智能代理", .interrupts = true, .reconnect = true, .reconnectOnUndo = true},
              {.bound = bound});
}

std::shared_ptr<const DiagFix> FixMaker::reconnect() const {
  return make(WindowsFix::reconnect,
              {.title = "一键重连",
               .reconnect = true,
               .reconnectOnUndo = true,
               .recheckAfterReconnect = true,
               .relatedRechecks = {"W6", "W12"}},
              {.bound = true});
}

// The ticket reaches the platform unchanged and names which residual process the finding was
// about.
std::shared_ptr<const DiagFix> FixMaker::residualCore(std::int64_t ticket) const {
  return make(WindowsFix::residualCore,
              {.title = "一键结束残留进程",
               .confirmation = "将结束检测到的本应用残留加速进程，再试一次连接。",
               .interrupts = true,
               .reconnect = true,
               .reconnectOnUndo = true},
              {.bound = true, .cleanupTicket = ticket});
}

std::shared_ptr<const DiagFix> FixMaker::restart() const {
  return make(WindowsFix::restart,
              {.title = "一键重启加速", .interrupts = true, .reconnect = true, .reconnectOnUndo = true, .recheckAfterReconnect = true},
              {.bound = true});
}

// Bound, so a node the user picks in the meantime is not overridden by this replacement.
std::shared_ptr<const DiagFix> FixMaker::node(std::int64_t replacement) const {
  return make(WindowsFix::node,
              {.title = "一键换节点",
               .interrupts = true,
               .reconnect = true,
               .reconnectOnUndo = true,
               .recheckAfterReconnect = true,
               .relatedRechecks = {"W12"}},
              {.bound = true, .replacement = replacement});
}

}  // namespace zvk::troubleshoot::checks
