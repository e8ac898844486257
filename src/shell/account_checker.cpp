/*
 * Checks the account data after it changes hands with the service and stops the proxy when VIP
 * time or cycle traffic is used up or the account is abnormal. checkAll handles the abnormal
 * account first, then both limits, and reloads the node data if a limit failed. Missing numbers in
 * Global::localData read as 0, so a failed limit counts only when isUserDataReliable agrees. For
 * an abnormal account a dialog opens while a stop runs, and its exit button waits for that stop.
 */
#include "shell/account_checker.h"

#include <cmath>
#include <vector>

#include "api/api.h"
#include "core/async/clock.h"
#include "core/log/logger.h"
#include "core/util/tools.h"
#include "proxy/connection_state_machine.h"
#include "proxy/proxy_service.h"
#include "shell/global.h"
#include "shell/tools.h"

namespace zvk::shell {

namespace {

using proxy::ConnectionStateMachine;
using proxy::ProxyConnectionState;

core::Logger& logger() { return core::Logger::get("/common/Checker"); }

// A missing or wrong-typed value reads as 0.
std::int64_t userInt(const char* key) {
  try {
    return core::Tools::getIntValue(Global::localData, {"user", key});
  } catch (const std::exception&) {
    return 0;
  }
}

// A missing rate reads as 0, which checkCycleFlow treats as a node that counts no traffic.
double selectedNodeRate() {
  try {
    return core::Tools::getDoubleValue(Global::localData, {"selectedNode", "flow_calc_rate"});
  } catch (const std::exception&) {
    return 0;
  }
}

// A stopProxy function set on Checker takes the place of the proxy service.
Task<bool> stop() {
  if (Checker::stopProxy) co_return co_await Checker::stopProxy();
  co_return co_await proxy::ProxyService::stopProxy(false);
}

void startStop(const std::shared_ptr<ScaffoldContext>& context) {
  // The lambda captures nothing: its closure is gone before the coroutine ends, and captures would
  // go with it.
  context->spawn([]() -> Task<void> { co_await stop(); }());
}

// A stop started now whose end others can wait for.
class StartedStop {
 public:
  void start(ScaffoldContext& context) {
    context.spawn(run(state_));
  }
  // Needs start to have been called, or nothing wakes it. The timer never expires by itself and
  // serves only as something to cancel.
  Task<void> wait() {
    if (state_->done) co_return;
    auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor,
                                                      asio::steady_timer::time_point::max());
    // The list holds weak pointers; the waiting coroutine owns the timer, so an abandoned wait is
    // simply skipped.
    state_->waiters.push_back(timer);
    // Woken by the stop's end (cancel); the result carries no news.
    co_await timer->async_wait(useTask);
  }

 private:
  struct State {
    bool done = false;
    std::vector<std::weak_ptr<asio::steady_timer>> waiters;
  };
  // Holds the state by shared pointer, so it can finish after the StartedStop is gone.
  static Task<void> run(std::shared_ptr<State> state) {
    try {
      co_await stop();
    } catch (const std::exception& e) {
      // A failed stop still counts as ended, otherwise the exit would wait forever.
      logger().log(std::string("账号异常断开失败: ") + e.what());
    }
    // Set before the waiters are woken, so a later wait returns at once.
    state->done = true;
    for (auto& weak : state->waiters) {
      if (auto timer = weak.lock()) timer->cancel();
    }
  }
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

struct AbnormalDialogState {
  StartedStop initialStop;
  // Blocks both dialog buttons once an exit has begun.
  bool exiting = false;
};

Task<void> exitApplication(std::shared_ptr<AbnormalDialogState> state, std::shared_ptr<ScaffoldContext> context) {
  try {
    co_await state->initialStop.wait();
    // Stops again only if the first stop left the proxy connected or it has connected since.
    if (ConnectionStateMachine::current() == ProxyConnectionState::connected) co_await stop();
    co_await core::Clock::current().sleep(Checker::kExitDelay);
    context->destroyWindow();
  } catch (...) {
    // Lets the buttons work again after a failed exit.
    state->exiting = false;
    throw;
  }
}

}  // namespace

bool Checker::isUserDataReliable() {
  const bool user = userInt("user_id") > 0;
  const bool token = !api::Api::userToken().empty();
  const bool success = api::Api::apiSuccess;
  if (user && token && success) return true;
  const auto word = [](bool b) { return std::string(b ? "true" : "false"); };
  logger().log("_isUserDataReliable=false: userId=" + word(user) + ", token=" + word(token) +
               ", apiSuccess=" + word(success));
  return false;
}

// False means the VIP time is spent, even when nothing is connected; the toast and the stop need a
// settled connection and a context.
bool Checker::checkVipTime(const std::shared_ptr<ScaffoldContext>& context) {
  if (userInt("vip_time_seconds") > 0) return true;
  if (!isUserDataReliable()) {
    logger().log("checkVipTime: 用户数据不可靠，跳过断开操作");
    return true;
  }
  if (ConnectionStateMachine::current() != ProxyConnectionState::connected) return false;
  if (!ConnectionStateMachine::isTransitioning() && context) {
    Tools::showToast("VIP时长已用完，将断开连接");
    startStop(context);
  }
  return false;
}

bool Checker::checkCycleFlow(const std::shared_ptr<ScaffoldContext>& context) {
  // Using exactly the total still passes: 100 of 100 is fine, 101 is not.
  if (userInt("flow_cycle_used") <= userInt("flow_cycle_total")) return true;
  if (!isUserDataReliable()) {
    logger().log("checkCycleFlow: 用户数据不可靠，跳过断开操作");
    return true;
  }
  if (ConnectionStateMachine::current() != ProxyConnectionState::connected) return false;
  if (ConnectionStateMachine::isTransitioning()) return false;
  // A node that counts no traffic stays usable; NaN is not greater than 0.
  if (selectedNodeRate() > 0 && context) {
    Tools::showToast("倍率流量已耗尽，将断开连接");
    startStop(context);
  }
  // Also false for a node that counts no traffic: the connection stays, but checkAll still reloads
  // the nodes.
  return false;
}

void Checker::checkAll(const std::shared_ptr<ScaffoldContext>& context) {
  checkAccountStatus(context);
  // Both results are taken before they are combined, so a failed VIP check does not skip the
  // traffic check.
  const bool vip = checkVipTime(context);
  const bool flow = checkCycleFlow(context);
  if ((!vip || !flow) && context) context->reloadNodeData(false);
}

void Checker::checkAccountStatus(const std::shared_ptr<ScaffoldContext>& context) {
  if (Global::lastAnswerCode != kAccountAbnormalCode) return;
  if (!context || !context->isCurrentRoute()) {
    logger().log("checkAccountStatus, 已有弹窗，跳过.");
    return;
  }
  auto state = std::make_shared<AbnormalDialogState>();
  // The dialog's callbacks hold the context weakly, so they do not keep it alive and do nothing
  // once it is gone.
  std::weak_ptr<ScaffoldContext> weak = context;

  AbnormalAccountDialog dialog;
  const Json body = Global::imageTextData.is_object() ? Global::imageTextData.value("account_is_abnormal_text", Json())
                                                      : Json();
  dialog.body = body.is_string() ? body.get<std::string>() : std::string();
  dialog.onExit = [state, weak] {
    auto context = weak.lock();
    if (!context || state->exiting) return;
    state->exiting = true;
    context->spawn(exitApplication(state, context));
  };
  dialog.onContinue = [state, weak] {
    auto context = weak.lock();
    if (!context || state->exiting) return;
    // The data was refreshed meanwhile and the account is fine again.
    if (Global::lastAnswerCode == 0 && userInt("user_id") > 0) {
      context->closeDialog();
      return;
    }
    Tools::showToast("正在生成全新账号..");
    Global::scaffoldContext = context;
    context->spawn([]() -> Task<void> {
      if (Checker::renewAccount) {
        co_await Checker::renewAccount();
      } else {
        co_await Global::renewAccount();
      }
    }());
    context->closeDialog();
  };
  context->showAbnormalAccountDialog(std::move(dialog));
  state->initialStop.start(*context);
}

}  // namespace zvk::shell
