/*
 * Runs the payment page: a countdown that also polls the order until it is paid or time runs out.
 * Init dispatches countDown, whose handler spawns a tick for the next second and, on every third
 * value, a poll; the tick dispatches countDown again, so the chain drives itself. A paid order
 * goes through payingSucceed, which closes the page and shows the success dialog, or stores the
 * answer if another view is on top. checkPayingResult later replays that stored answer. The page
 * exists in two forms, plain and as a dialog with buttons, which share state, reducer and effects.
 */
#include "screens/product/paying_page.h"

#include <chrono>

#include "api/api.h"
#include "api/global_data/data_update_policy.h"
#include "core/async/clock.h"
#include "core/log/logger.h"
#include "core/util/json_fields.h"
#include "core/util/tools.h"
#include "proxy/connection_state_machine.h"
#include "screens/user/asset_names.h"
#include "shell/global.h"
#include "shell/routes/navigation.h"
#include "shell/shell_services.h"
#include "shell/theme.h"
#include "shell/tools.h"
#include "shell/widgets/dialogs.h"
#include "ui/element/widgets.h"

namespace zvk::screens::product {

using namespace ui;
using namespace std::chrono_literals;
using Ctx = Context<PayingState>;
namespace A = PayingAction;

namespace {

core::Logger& log() { return core::Logger::get("/product/paying/effect"); }

// A parameter may come as a list, of which the first entry counts: ["A1", "A2"] gives "A1" and an
// empty list gives an empty text. The entry is wrapped in an object because core::field::text
// reads a member by key.
std::string firstText(const Json& params, const char* key) {
  const Json& v = core::field::member(params, key);
  if (v.is_array()) return v.empty() ? std::string() : core::field::text(Json{{"v", v[0]}}, "v");
  return core::field::text(params, key);
}

}  // namespace

// The keys must match those fromJson reads, since makeDialog sends its parameters through both.
Json PayingParams::toJson() const {
  return Json{{"order_number", orderNumber}, {"pay_in_minutes", payInMinutes}, {"jump_target", jumpTarget},
              {"qrcode_target", qrcodeTarget}, {"qr_embed_name", qrEmbedName}};
}

PayingParams PayingParams::fromJson(const Json& params) {
  PayingParams p;
  p.orderNumber = firstText(params, "order_number");
  const std::string minutes = firstText(params, "pay_in_minutes");
  const auto m = core::field::number(Json{{"m", minutes}}, "m");
  // A missing, unreadable, zero or negative time falls back to 15 minutes, which makes a countdown
  // of 900 seconds.
  p.payInMinutes = m && *m > 0 ? static_cast<std::int64_t>(*m) : 15;
  p.jumpTarget = firstText(params, "jump_target");
  p.qrcodeTarget = firstText(params, "qrcode_target");
  p.qrEmbedName = firstText(params, "qr_embed_name");
  return p;
}

PayingState initialPayingState(const PayingParams& p) {
  PayingState s;
  s.payInSeconds = p.payInMinutes * 60;
  s.countdownText = core::Tools::secondsCountDown(s.payInSeconds);
  // Without a QR code the text only says that the payment is being checked. With one, "wxpay"
  // selects the WeChat text, any other non-empty name the Alipay text, and an empty name a neutral
  // one.
  if (p.qrcodeTarget.empty()) {
    s.descriptionText = "请稍候，正在查询支付状态..";
  } else if (p.qrEmbedName == "wxpay") {
    s.descriptionText = "手机微信扫一扫，完成支付";
  } else if (!p.qrEmbedName.empty()) {
    s.descriptionText = "手机支付宝扫一扫，完成支付";
  } else {
    s.descriptionText = "手机扫一扫，完成支付";
  }
  s.orderNumber = p.orderNumber;
  s.jumpTarget = p.jumpTarget;
  s.qrcodeTarget = p.qrcodeTarget;
  s.qrEmbedName = p.qrEmbedName;
  return s;
}

// Sets the remaining seconds and the text derived from them together, so the two never disagree.
// Below 1 the title and description also turn to the timeout wording; a negative n is shown as
// zero.
PayingState reduceSetPayInSeconds(PayingState s, std::int64_t n) {
  s.payInSeconds = n;
  s.countdownText = core::Tools::secondsCountDown(std::max<std::int64_t>(n, 0));
  if (n < 1) {
    s.payingTitle = "已超时";
    s.descriptionText = "订单支付超时，请重新发起支付";
  }
  return s;
}

namespace {

// One step of the countdown. It waits 995 ms, a little under a second, so 900 steps take at least
// 895.5 seconds. It has no stop condition of its own: the countDown handler decides whether
// another step follows.
Task<void> tick(Ctx ctx, std::int64_t next) {
  co_await core::Clock::current().sleep(995ms);
  ctx.dispatch(A::countDown(next));
  ctx.dispatch(A::setPayInSeconds(next));
}

// Asks once for the order's state, without showing the service's messages; n serves only the log.
// An answer that shows no payment ends this poll silently, and the countdown starts the next one.
Task<void> poll(Ctx ctx, std::int64_t n) {
  api::RequestOptions options;
  options.ignoreOkMessage = true;
  options.ignoreErrorMessage = true;
  options.params = Json{{"order_number", ctx.state().orderNumber}};
  const Json answer = co_await api::Api::invokeRequest("GET", "/user/order/detail", std::move(options));
  log().log("_onCountDownAction, " + std::to_string(n) + ", 查询支付结果: " + answer.dump());
  // A payment time above 0 is the sign that the order is paid.
  if (core::field::integer(core::field::member(answer, "data"), "time_pay_succeed") <= 0) co_return;
  // Checked after the await, because the page can be closed while the request is running.
  if (!ctx.mounted()) {
    log().log("_onPayingSucceedAction, 页面上下文不存在，跳过.");
    co_return;
  }
  ctx.dispatch(A::payingSucceed(answer));
}

// Expects the paying page to be closed already: the button goes back twice, and with that page
// still open the second step would close it and not the plan page.
void showSuccess(Runtime* runtime, const std::string& message) {
  if (!runtime) return;
  auto* nav = &runtime->navigator();
  shell::NoticeDialogOptions o;
  o.customHeader = shell::StaticDialog::diyHead("check", "GREEN");
  o.headerAnimationLoop = false;
  o.body = shell::StaticDialog::titleAndBody("支付成功！", message, 14, runtime);
  o.btnOk = shell::StaticDialog::yesNoButton(
      "返回", nav,
      [nav] {
        shell::RouteNavigator::back(nav);  // the success dialog
        shell::RouteNavigator::back(nav);  // the plan page
      },
      {}, runtime);
  shell::NoticeDialog(*runtime, std::move(o)).show();
}

void succeeded(const Json& answer, const Ctx& ctx) {
  if (!ctx.mounted()) {
    log().log("_onPayingSucceedAction, 页面上下文不存在，跳过.");
    return;
  }
  api::DataUpdatePolicy::markExpiredByPermissionUpdate();
  // Fetched before ctx.close(), since the success dialog is shown on this runtime after the page
  // is gone.
  auto* runtime = ctx.runtime();
  shell::ShellServices::startUpdateGlobalData(runtime, true);
  // With another view on top the page stays open and only a toast appears. The stored answer stops
  // the countdown and waits for checkPayingResult, which sends it through here again.
  if (!ctx.isActiveRoute()) {
    shell::Tools::showToast("支付成功，请返回查看");
    log().log("_onPayingSucceedAction, 页面当前在其他视图中，仅显示toast.");
    ctx.dispatch(A::storePaid(answer));
    return;
  }
  ctx.close();
  showSuccess(runtime, core::field::text(answer, "message"));
  // With no live connection the chosen node is cleared and the scaffold redrawn; a connected proxy
  // keeps its node. The scaffold may no longer exist, hence the lock.
  if (proxy::ConnectionStateMachine::current() != proxy::ProxyConnectionState::connected) {
    shell::Global::localData["selectedNode"] = Json::object();
    if (auto scaffold = shell::Global::scaffoldContext.lock()) scaffold->updateUI();
  }
}

// Takes the link by value, so the coroutine owns its copy while it waits for the browser.
Task<void> reopen(std::string link) {
  // Only an http(s) link with a host is opened.
  if (!co_await shell::Tools::safeOpenUrl(link)) shell::Tools::showToast("无法打开浏览器，请检查系统默认浏览器设置");
}

// The content both forms of the page share: title, countdown, the QR code if there is one, and the
// description.
Element body(const PayingState& s, const Ctx& ctx) {
  const shell::Look& look = shell::UiTheme::of(ctx.runtime());
  Elements items{text(s.payingTitle, {.size = 22, .weight = 600, .color = look.dialogTitle, .align = "center"})
                     .withKey("paying_title"),
                 gap(6),
                 text(s.countdownText, {.size = 16, .weight = 600, .color = look.dialogContent, .align = "center"})
                     .withKey("paying_countdown"),
                 gap(12)};
  if (!s.qrcodeTarget.empty()) {
    Elements qr{qrCode(s.qrcodeTarget, 150)};
    if (auto embed = assetPath("assets/images/payments/", s.qrEmbedName, "_bgwhite.png")) {
      // The 24-wide logo is centred on the 150-wide code: (150 - 24) / 2 = 63. A name without an
      // asset leaves the code plain.
      qr.push_back(positioned({.left = 63, .top = 63}, image(ImageSource::asset(*embed), {.width = 24, .height = 24})));
    }
    // The fill is white in both themes, which keeps a light margin of 8 around the code on a dark
    // dialog too.
    items.push_back(center(container({.padding = Insets::all(8), .fill = kWhite, .radius = Corners::all(10)},
                                     sizedBox(150, 150, stack(std::move(qr))))
                               .withKey("paying_qr")));
    items.push_back(gap(10));
  }
  items.push_back(text(s.descriptionText, {.size = 13, .color = look.mutedGrey, .align = "center"}).withKey("paying_desc"));
  // Without a code to scan, the payment happens on the page behind the jump link, so the user gets
  // a way to open it again.
  if (s.qrcodeTarget.empty()) {
    items.push_back(gap(6));
    items.push_back(center(textButton("未打开支付页面？重新打开",
                                      [ctx, link = s.jumpTarget] { ctx.spawn(reopen(link), "paying.reopen"); },
                                      {.size = 13, .color = look.successGreen})));
  }
  return column(std::move(items), {.cross = Align::stretch, .shrinkWrap = true});
}

}  // namespace

// Built on the first call and then shared by every page made from it, so it holds no data of a
// single order; that belongs in PayingState.
std::shared_ptr<const PageDef<PayingState>> ProductPayingPage::def() {
  static const auto d = [] {
    auto def = std::make_shared<PageDef<PayingState>>();
    def->initState = [](const Json& params) {
      core::Logger::get("/product/paying/state").log("initState, 参数: " + params.dump());
      return initialPayingState(PayingParams::fromJson(params));
    };
    def->reducer.on(A::setPayInSeconds, reduceSetPayInSeconds)
        .on(A::storePaid, [](PayingState s, const Json& answer) {
          s.paidResult = answer;
          return s;
        });
    def->effect
        // What the page logs as it takes each value.
        .then(A::storePaid,
              [](const Json&, const Ctx&) {
                core::Logger::get("/product/paying/reducer").log("_onPayingSucceedAction");
              })
        .consume(lifecycle::init,
                 [](const Action&, const Ctx& ctx) {
                   log().log("_onInitStateAction, 开启倒计时并检查是否支付");
                   // Dispatched without a wait, so the first poll goes out as soon as the page
                   // opens.
                   ctx.dispatch(A::countDown(ctx.state().payInSeconds));
                 })
        .consume(lifecycle::dispose, [](const Action&, const Ctx&) { log().log("_onDisposeAction"); })
        .consume(A::countDown,
                 [](std::int64_t n, const Ctx& ctx) {
                   // Here the chain ends: once the page is gone or a paid answer is stored,
                   // neither a tick nor a poll is started.
                   if (!ctx.mounted() || !ctx.state().paidResult.is_null()) return;
                   if (n <= 0) {
                     ctx.dispatch(A::payingTimeout());
                     return;
                   }
                   // The tick is started before the poll: a slow poll never slows the countdown.
                   ctx.spawn(tick(ctx, n - 1), "paying.tick");
                   // The start value is a multiple of 60, so the first pass polls at once: 900,
                   // 897, 894 and so on down to 3, about every three seconds.
                   if (n % 3 == 0) ctx.spawn(poll(ctx, n), "paying.poll");
                 })
        .consume(A::payingTimeout,
                 [](const Ctx& ctx) {
                   shell::Tools::showToast("订单支付超时，请重新发起支付");
                   ctx.dispatch(A::setPayInSeconds(0));
                 })
        .consume(A::payingSucceed, [](const Json& answer, const Ctx& ctx) { succeeded(answer, ctx); })
        .on(A::checkPayingResult, [](Ctx ctx) -> Task<void> {
          // A null paidResult means no payment was stored while the page was covered, so there is
          // nothing to replay.
          if (ctx.state().paidResult.is_null()) {
            log().log("_onCheckPayingResultAction, 未支付，跳过");
            co_return;
          }
          co_await core::Clock::current().sleep(1001ms);
          // Both conditions are checked again, since the page can close during the wait.
          if (!ctx.mounted() || ctx.state().paidResult.is_null()) co_return;
          log().log("_onCheckPayingResultAction, 已支付，重新发送已支付事件");
          ctx.dispatch(A::payingSucceed(ctx.state().paidResult));
        });
    def->view = [](const PayingState& s, const Ctx& ctx, ViewService<PayingState>&) {
      return container({.width = 320, .padding = Insets::all(20),
                        .fill = shell::StaticDialog::dialogBackgroundColor(ctx.runtime()), .radius = Corners::all(16)},
                       body(s, ctx))
          .withKey("paying_page");
    };
    return def;
  }();
  return d;
}

PagePtr ProductPayingPage::make(const Json& params) { return pageFactory<PayingState>(def())(params); }

// The dialog form: the page's content with a clock head above it and the caller's two buttons
// below.
PagePtr ProductPayingPage::makeDialog(const PayingParams& params, PayingButtons buttons) {
  // A copy of the shared definition, so that replacing the view leaves the plain page's view
  // untouched.
  auto dialog = std::make_shared<PageDef<PayingState>>(*def());
  dialog->view = [buttons = std::move(buttons)](const PayingState& s, const Ctx& ctx, ViewService<PayingState>&) {
    auto* runtime = ctx.runtime();
    // Copied and not moved out of buttons, because the view runs again on each countdown change
    // and needs the labels and handlers every time.
    auto main = buttons.main;
    auto second = buttons.second;
    const shell::Look& look = shell::UiTheme::of(runtime);
    // A smaller head than the dialogs' own: the page and its buttons fit a short window.
    auto head = container({.width = 64, .height = 64, .gradient = look.brandGradient, .circle = true, .align = Align::center},
                          icon("clock", 38, look.onAccent));
    Elements items{center(std::move(head)), gap(12), body(s, ctx), gap(16),
                   shell::StaticDialog::yesNoButton(
                       main.label, ctx.navigator(), [main, runtime] { main.onPress(runtime); },
                       {.onPressedNo = [second, runtime] { second.onPress(runtime); }, .textNo = second.label},
                       runtime)};
    return container({.width = 320, .padding = Insets::all(20),
                      .fill = shell::StaticDialog::dialogBackgroundColor(runtime), .radius = Corners::all(16)},
                     column(std::move(items), {.cross = Align::stretch, .shrinkWrap = true}))
        .withKey("paying_page");
  };
  // The factory takes JSON, so the parameters are encoded here and decoded again by fromJson in
  // initState, with the same fallback of 15 minutes.
  return pageFactory<PayingState>(dialog)(params.toJson());
}

}  // namespace zvk::screens::product
