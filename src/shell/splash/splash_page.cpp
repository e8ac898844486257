#include "shell/splash/splash_page.h"

#include <chrono>

#include "api/api.h"
#include "core/async/clock.h"
#include "core/log/logger.h"
#include "shell/global.h"
#include "shell/routes/navigation.h"
#include "shell/shell_services.h"
#include "shell/theme.h"
#include "shell/tools.h"

namespace zvk::shell {

using namespace ui;

namespace {

core::Logger& log() { return core::Logger::get("/home/splash"); }

constexpr auto kTick = std::chrono::milliseconds(500);

void jump(const Context<SplashState>& ctx) {
  RouteNavigator::pushReplacementNamed(ctx.navigator(),
                                       Global::shouldShowGuidePage() ? "/home/guide" : "/home/scaffold");
  ShellServices::updateTray(ctx.runtime());
}

// Ticks every 500 ms: two for the logo, then until the first data request
// succeeded, at most five more.
Task<void> countDownJump(Action, Context<SplashState> ctx) {
  int logoWait = 2;
  int apiWait = 5;
  for (;;) {
    co_await core::Clock::current().sleep(kTick);
    if (!ctx.mounted()) co_return;
    if (logoWait >= 1) {
      --logoWait;
      log().log("logo等待中, 剩余: " + std::to_string(logoWait));
      continue;
    }
    if (api::Api::apiSuccess) {
      log().log("✅ API完成，进入下一页");
      jump(ctx);
      co_return;
    }
    if (apiWait > 0) {
      --apiWait;
      log().log("API等待中, 剩余: " + std::to_string(apiWait));
      continue;
    }
    log().log("❌ API暂未返回，先进入下一页");
    jump(ctx);
    co_return;
  }
}

void onBuild(const Action&, const Context<SplashState>&) {
  if (!Global::startupDegraded) return;
  // Shown once: the flag goes with the notice.
  Global::startupDegraded = false;
  const std::string message = Global::startupDegradedMessage.empty() ? "检测到本地缓存异常，已进入恢复模式。"
                                                                     : Global::startupDegradedMessage;
  Tools::showToast(message, 3200);
}

}  // namespace

Element HomeSplashPage::artwork(bool dark) {
  const Look& look = UiTheme::forDark(dark);
  const Gradient sky = look.splashSky;
  const Color title = look.splashTitle;
  const Color sub = look.splashSubtitle;
  auto mark = container({.width = 112, .height = 112, .gradient = look.brandGradient, .circle = true,
                         .shadow = Shadow{withOpacity(look.brandAccent, 0.45), 36, 0, 14}, .align = Align::center},
                        icon("shield", 56, look.onAccent));
  auto halo = container({.width = 168, .height = 168, .border = Border{withOpacity(look.brandAccent, dark ? 0.28 : 0.22), 2},
                         .circle = true, .align = Align::center},
                        mark);
  return container({.gradient = sky, .align = Align::center},
                   column({gap(0), halo, gap(34), text("泽卡罗", {.size = 34, .weight = 700, .color = title,
                                                                 .align = "center", .wordSpacing = 6}),
                           gap(8), text("ZEVKARO", {.size = 13, .weight = 600, .color = sub, .align = "center",
                                                     .wordSpacing = 8}),
                           gap(26), text("安全 · 私密 · 稳定", {.size = 14, .color = sub, .align = "center"})},
                          {.main = Align::center, .cross = Align::center}));
}

Element HomeSplashPage::screen(bool dark, double width, double height) {
  Elements layers{image({ImageSource::asset(kPicture)},
                        {.width = width, .height = height, .fit = Fit::cover, .placeholder = artwork(dark)})};
  if (dark) layers.push_back(container({.fill = UiTheme::dark().scrim}));
  return stack(std::move(layers), Align::stretch).withKey("splash");
}

std::shared_ptr<const PageDef<SplashState>> HomeSplashPage::def() {
  static const auto d = [] {
    auto def = std::make_shared<PageDef<SplashState>>();
    def->initState = [](const Json&) { return SplashState{}; };
    def->effect.on(lifecycle::init, countDownJump).consume(lifecycle::build, onBuild);
    def->view = [](const SplashState&, const Context<SplashState>& ctx, ViewService<SplashState>&) {
      log().log("重构: 闪屏页");
      const auto metrics = ctx.metrics();
      return screen(UiTheme::of(ctx.runtime()).dark, metrics ? metrics->width : 480, metrics ? metrics->height : 680);
    };
    return def;
  }();
  return d;
}

PagePtr HomeSplashPage::make(const Json& params) { return pageFactory<SplashState>(def())(params); }

}  // namespace zvk::shell
