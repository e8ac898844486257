/*
 * Draws the check-in button and runs its press as a coroutine. If AppData::localData already
 * carries today's mark, the press opens a sheet at once; otherwise it posts the check-in, hands
 * the app data found in the reply to Global::updateData and then opens the result sheet. Button
 * colour and press both read the mark from that shared data, so it has to be updated before
 * updateUI is called. A reply that is not OK ends in a toast and leaves the app data alone.
 */
#include "screens/node/home/daily_check_in.h"

#include <memory>
#include <optional>
#include <string>

#include "api/api.h"
#include "appdata/app_data.h"
#include "shell/global.h"
#include "shell/routes/navigation.h"
#include "shell/scaffold_context.h"
#include "shell/tools.h"
#include "shell/widgets/loading_overlay.h"
#include "shell/widgets/static_widget.h"
#include "ui/nav/builder_page.h"

namespace zvk::screens::node {

using namespace ui;

namespace {

// Needs a JSON true under user.is_checked_in: a missing, null or differently typed value counts as
// not checked in, as does app data that is not an object.
bool checkedIn() {
  const Json& user = appdata::AppData::localData.is_object() ? appdata::AppData::localData.value("user", Json()) : Json();
  return user.is_object() && user.value("is_checked_in", Json()) == true;
}

// Empty when the text is missing or not a string; the press then falls back to a fixed label.
std::string productBuyText() {
  const Json user = appdata::AppData::localData.is_object() ? appdata::AppData::localData.value("user", Json()) : Json();
  const Json text = user.is_object() ? user.value("product_buy_text", Json()) : Json();
  return text.is_string() ? text.get<std::string>() : std::string();
}

struct SheetButton {
  std::string text;
  std::string style;
  // Runs after the sheet closed; null: closing is all.
  std::function<void()> action;
};

// The builder holds copies of the texts and the button, since the calling coroutine ends right
// after this call. rt is held as a raw pointer and has to outlive the sheet.
void showCheckInSheet(Runtime* rt, const std::string& title, const std::string& body, SheetButton primary) {
  rt->navigator().showBottomSheet([rt, title, body, primary](const BuilderContext& sheet) -> Element {
    const shell::Look& look = shell::UiTheme::of(rt);
    // Closes first and acts second, so that a jump is not followed by the close of a sheet lying
    // under the new page.
    auto then = [sheet](std::function<void()> action) {
      return [sheet, action] {
        sheet.close();
        if (action) action();
      };
    };
    auto records = [rt] { shell::RouteNavigator::jump(&rt->navigator(), "/user/bill"); };
    return container(
               {.padding = Insets{20, 20, 20, 24}, .fill = look.card, .radius = Corners::top(shell::corner::tallSheet)},
               column({text(title, {.size = 16, .weight = 600, .color = look.bodyLarge}), gap(10),
                       text(body, {.size = 14, .color = look.bodyLarge, .lineHeight = 1.5}), gap(18),
                       shell::StaticWidget::gradientCupertinoButton(
                           primary.text, {.btnFontSize = 15, .gradientStyle = primary.style, .onPressed = then(primary.action),
                                          .look = rt}),
                       gap(10),
                       shell::StaticWidget::gradientCupertinoButton(
                           "查看权益记录", {.btnFontSize = 15, .gradientStyle = look.outlineButton,
                                            .onPressed = then(records), .look = rt})},
                      {.cross = Align::stretch}))
        .withKey("check_in_sheet");
  });
}

}  // namespace

// The colour is fixed when the element is built, so a new mark shows after the next build. With a
// null runtime the button is drawn but a press does nothing.
Element dailyCheckInButton(const shell::Look& look, Runtime* runtime) {
  return textButton("每日签到", [runtime] { if (runtime) runtime->spawn(pressDailyCheckIn(runtime), "node.home.checkIn"); },
                    {.size = 13, .color = checkedIn() ? look.brandAccent : look.successGreen})
      .withKey("daily_check_in");
}

Task<void> pressDailyCheckIn(Runtime* rt) {
  if (!rt) co_return;
  if (checkedIn()) {
    showCheckInSheet(rt, "今天已签到，明天再来吧~", "签到有概率获得时长或流量，每天只能签到一次。北京时间0点后可以重新签到。",
                     {"好的", "ORANGE", {}});
    co_return;
  }
  // Covers the request alone: both ways out of the try close it, before any toast or sheet
  // appears.
  shell::LoadingOverlay loading(rt, "签到中..");
  api::RequestOptions options;
  options.ignoreOkMessage = true;
  options.needReturnRaw = true;
  options.connectTimeout = 15000;
  Json reply;
  try {
    reply = co_await api::Api::invokeRequest("POST", "/user/activity/check-in", options);
  } catch (...) {
    loading.close();
    throw;
  }
  loading.close();
  const Json message = reply.is_object() ? reply.value("message", Json()) : Json();
  const std::string text = message.is_string() ? message.get<std::string>() : std::string();
  if (!api::Api::isResponseOk(reply)) {
    shell::Tools::showToast(text.empty() ? "签到失败，请稍后重试" : text);
    co_return;
  }
  // Comes before updateUI and productBuyText, which should see the data after the check-in.
  if (reply.contains("_api_raw_response")) shell::Global::updateData(reply["_api_raw_response"]);
  if (auto scaffold = shell::Global::scaffoldContext.lock()) scaffold->updateUI();
  // An OK reply counts as a win unless its message contains this phrase, so an empty message is a
  // win too.
  const bool obtained = text.find("没获得") == std::string::npos;
  std::string primary = "开心收下";
  std::function<void()> action;
  if (!obtained) {
    primary = productBuyText().empty() ? "好的" : productBuyText();
    action = [rt] { shell::RouteNavigator::jump(&rt->navigator(), "/product/home?from=check_in"); };
  }
  showCheckInSheet(rt, "签到成功！", text, {primary, "GREEN", std::move(action)});
}

}  // namespace zvk::screens::node
