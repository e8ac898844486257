#include "shell/widgets/home_empty_notice.h"

#include <chrono>

#include "diag/home_empty_telemetry.h"
#include "shell/shell_services.h"
#include "shell/theme.h"
#include "shell/tools.h"
#include "shell/widgets/static_widget.h"
#include "ui/l10n/trans_localizations.h"

namespace zvk::shell {

using namespace ui;
using api::HomeEmptyReason;
using api::HomeLoadStatus;

namespace {
// Recorded a frame later, and only while the section still shows this issue.
Task<void> recordShownIssue(api::HomeSection section, api::HomeLoadResult shown) {
  auto executor = co_await asio::this_coro::executor;
  co_await asio::post(executor, useTask);
  if (HomeLoadStatus::instance().issueFor(section) != shown) co_return;
  std::optional<int> code;
  if (shown.code) code = static_cast<int>(*shown.code);
  diag::HomeEmptyTelemetry::instance().record(std::string(api::homeEmptyReasonCode(shown.reason)), code);
}
}  // namespace

std::string HomeEmptyNotice::message(const Runtime* runtime, api::HomeSection section) {
  const auto l10n = TransLocalizations::of(runtime);
  const auto issue = HomeLoadStatus::instance().issueFor(section);
  if (!issue) return l10n.message("homeEmptyLoading", "正在加载数据…");
  switch (issue->reason) {
    case HomeEmptyReason::apiFailure:
      if (issue->code) return l10n.homeEmptyApiCode(*issue->code);
      return l10n.message("homeEmptyApiFailure", "网络或接口异常，请重试");
    case HomeEmptyReason::loginRequired:
      return l10n.message("homeEmptyLoginRequired", "登录已失效，请重新登录");
    case HomeEmptyReason::planExpired:
      return l10n.message("homeEmptyPlanExpired", "套餐已过期");
    case HomeEmptyReason::permissionDenied:
      return l10n.message("homeEmptyPermissionDenied", "当前账号没有访问权限");
    case HomeEmptyReason::accountRestricted:
      return l10n.message("homeEmptyAccountRestricted", "账号受限，暂不可用");
    case HomeEmptyReason::empty:
      break;
  }
  return section == api::HomeSection::nodes ? l10n.message("homeEmptyNoNodes", "暂无可用节点")
                                             : l10n.message("homeEmptyNoAccount", "暂无个人资料");
}

Element HomeEmptyNotice::page(Runtime* runtime, api::HomeSection section, std::function<void()> loginAction) {
  const auto& status = HomeLoadStatus::instance();
  const auto l10n = TransLocalizations::of(runtime);
  const Look& look = UiTheme::of(runtime);
  const auto issue = status.issueFor(section);
  if (issue && runtime && !diag::HomeEmptyTelemetry::instance().reported(std::string(api::homeEmptyReasonCode(issue->reason)))) {
    runtime->spawn(recordShownIssue(section, *issue));
  }
  Elements items{icon(section == api::HomeSection::nodes ? "server" : "me", 36, tone::emptyIcon), gap(12),
                 text(message(runtime, section), {.size = 14, .weight = 500, .color = look.displayMedium,
                                                  .align = "center"})};
  if (issue && issue->reason == HomeEmptyReason::apiFailure) {
    std::string when = l10n.message("homeEmptyNeverUpdated", "上次成功更新时间：暂无记录");
    if (auto last = status.lastSuccessFor(section)) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(last->time_since_epoch()).count();
      when = l10n.homeEmptyLastUpdated(Tools::formatDateTimeYmdHm(ms));
    }
    items.push_back(gap(6));
    items.push_back(text(when, {.size = 12, .color = look.bodySmall, .align = "center"}));
  }
  items.push_back(gap(10));
  const bool retrying = status.retrying();
  std::function<void()> retry = [runtime] {
    if (!runtime) return;
    auto reload = []() -> Task<void> { co_await ShellServices::refresh(true); };
    auto run = [](std::function<Task<void>()> action) -> Task<void> {
      try {
        co_await HomeLoadStatus::instance().retry(std::move(action));
      } catch (const std::exception&) {
        // The reload's failure shows in the status itself.
      }
    };
    runtime->spawn(run(reload));
  };
  Elements buttons{sizedBox(124, std::nullopt,
                            StaticWidget::gradientCupertinoButton(
                                l10n.message("homeEmptyRetry", "重试"),
                                {.height = 40, .isLoading = retrying, .onPressed = retry, .look = runtime}))
                       .withKey("home_empty_retry")};
  if (issue && issue->reason == HomeEmptyReason::loginRequired) {
    buttons.push_back(gap(8));
    buttons.push_back(sizedBox(124, std::nullopt,
                               StaticWidget::gradientCupertinoButton(
                                   l10n.message("homeEmptyLogin", "重新登录"),
                                   {.gradientStyle = "WHITE_OUTLINE", .height = 40,
                                    .onPressed = retrying ? std::function<void()>() : loginAction, .look = runtime}))
                          .withKey("home_empty_login"));
  }
  items.push_back(row(std::move(buttons), {.main = Align::center, .shrinkWrap = true}));
  return scroll(padding({24, 48, 24, 24}, column(std::move(items), {.cross = Align::center})))
      .withKey(section == api::HomeSection::nodes ? "home_empty_nodes" : "home_empty_account");
}

HomeEmptyNotice::Watch::Watch(Runtime* runtime) {
  id_ = HomeLoadStatus::instance().addListener([runtime] {
    if (runtime) runtime->markDirty();
  });
}

HomeEmptyNotice::Watch::~Watch() { HomeLoadStatus::instance().removeListener(id_); }

}  // namespace zvk::shell
