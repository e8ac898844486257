#include "shell/splash/guide_page.h"

#include <array>

#include "core/log/logger.h"
#include "shell/global.h"
#include "shell/routes/navigation.h"
#include "shell/shell_services.h"
#include "shell/theme.h"
#include "shell/widgets/css.h"
#include "shell/widgets/static_widget.h"
#include "ui/l10n/trans_localizations.h"

namespace zvk::shell {

using namespace ui;

namespace {

core::Logger& log() { return core::Logger::get("/home/guide"); }

struct GuideSlide {
  const char* title;
  const char* subtitle;
  const char* picture;
  const char* icon;
  Color Look::*tint;
};

constexpr std::array<GuideSlide, 3> kSlides{{
    {"突破封锁", "获取信息不受限", "assets/images/lead1.png", "globe", &Look::infoBlue},
    {"加密访问", "安全私密无日志", "assets/images/lead2.png", "lock", &Look::successGreen},
    {"专线加速", "稳定流畅低延迟", "assets/images/lead3.png", "zap", &Look::brandAccent},
}};

// The drawn picture of a slide: its icon in rings of its colour.
Element slideArt(const GuideSlide& slide, bool dark) {
  const Look& look = UiTheme::forDark(dark);
  const Color tint = look.*slide.tint;
  const double dim = dark ? 0.8 : 1.0;
  auto ring = [&](double size, double alpha, std::optional<Element> child) {
    return container({.width = size, .height = size, .fill = withOpacity(tint, alpha * dim), .circle = true,
                      .align = Align::center},
                     std::move(child));
  };
  auto core = container({.width = 96, .height = 96, .gradient = Gradient{withOpacity(tint, 0.85 * dim + 0.15),
                                                                         withOpacity(tint, dim)},
                         .circle = true, .shadow = Shadow{withOpacity(tint, 0.4), 28, 0, 10},
                         .align = Align::center},
                        icon(slide.icon, 48, look.onAccent));
  return container({.width = 300, .height = 220, .align = Align::center}, ring(210, 0.08, ring(150, 0.14, core)));
}

void startPressed(const Context<GuideState>& ctx) {
  Global::setShowedGuidePage();
  RouteNavigator::pushReplacementNamed(ctx.navigator(), "/home/scaffold");
}

void scrollTo(const Context<GuideState>& ctx, int page) {
  auto s = ctx.current();
  if (!s || page < 0 || page > 2 || page == s->index) return;
  s->controller->animateTo(page, 200);
  ctx.dispatch(GuideAction::slideToPage(page));
}

Element dots(const GuideState& s, const Context<GuideState>& ctx, bool dark) {
  Elements items;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) items.push_back(gap(10));
    const Color c = i == s.index ? UiTheme::forDark(dark).gold : UiTheme::forDark(dark).pageDotIdle;
    items.push_back(container({.width = 12, .height = 12, .fill = c, .circle = true}));
  }
  // A tap on the right half of the row goes on, on the left half back.
  const int index = s.index;
  // Each half has its own width: an expanded child of a row inside a positioned box
  // has none in the page, and the taps would reach nothing.
  auto halves = row({container({.width = 28, .height = 24}).onTap([ctx, index] { scrollTo(ctx, index - 1); })
                         .withKey("guide_dots_left"),
                     container({.width = 28, .height = 24}).onTap([ctx, index] { scrollTo(ctx, index + 1); })
                         .withKey("guide_dots_right")});
  return sizedBox(56, 24, stack({center(row(std::move(items), {.main = Align::center})), positioned({0, 0, 0, 0}, halves)}))
      .withKey("guide_dots");
}

}  // namespace

std::shared_ptr<const PageDef<GuideState>> HomeGuidePage::def() {
  static const auto d = [] {
    auto def = std::make_shared<PageDef<GuideState>>();
    def->initState = [](const Json&) { return GuideState{}; };
    // Every page change refreshes the data (a cached answer within its interval).
    def->effect.then(GuideAction::slideToPage, [](int, const Context<GuideState>& ctx) {
      ShellServices::startUpdateGlobalData(ctx.runtime(), false);
    });
    def->reducer.on(GuideAction::slideToPage, [](GuideState s, int page) {
      s.index = page;
      return s;
    });
    def->view = [](const GuideState& s, const Context<GuideState>& ctx, ViewService<GuideState>&) {
      log().log("重构: 引导页-" + std::to_string(s.index));
      const Look& look = UiTheme::of(ctx.runtime());
      const double h = ctx.metrics() ? ctx.metrics()->height : 680;
      const double w = ctx.metrics() ? ctx.metrics()->width : 480;
      Elements pages;
      for (const auto& slide : kSlides) {
        pages.push_back(column(
            {gap(h * 0.2),
             sizedBox(std::nullopt, 40,
                      center(text(slide.title, {.size = 32, .weight = 700, .color = look.displayLarge,
                                                .align = "center", .wordSpacing = 3.6}))),
             gap(5),
             sizedBox(std::nullopt, 40,
                      center(text(slide.subtitle, {.size = 20, .color = look.titleMedium, .align = "center",
                                                   .wordSpacing = 3.3}))),
             gap(h * 0.07),
             image({ImageSource::asset(slide.picture)},
                   {.width = 300,
                    .height = 220,
                    .brightness = look.dark ? std::optional<double>(0.8) : std::nullopt,
                    .placeholder = slideArt(slide, look.dark)})},
            {.cross = Align::center}));
      }
      const auto l10n = TransLocalizations::of(ctx.runtime());
      auto start = StaticWidget::gradientCupertinoButton(
          l10n.message("experience", "立即体验"),
          {.onPressed = [ctx] { startPressed(ctx); }, .width = w * 0.56, .look = ctx.runtime()});
      auto bottom = column({start.withKey("guide_start"), gap(15), dots(s, ctx, look.dark)},
                           {.main = Align::end, .cross = Align::center});
      return container({.fill = look.card},
                       expanded(stack(
                           {positioned({0, 0, 0, 0},
                                       pageView(s.controller, std::move(pages),
                                                [ctx](int page) {
                                                  ctx.dispatch(GuideAction::slideToPage(page));
                                                })
                                           .withKey("guide_pages")),
                            positioned({.left = 0, .right = 0, .bottom = h * 0.1}, center(bottom))})))
          .withKey("guide");
    };
    return def;
  }();
  return d;
}

PagePtr HomeGuidePage::make(const Json& params) { return pageFactory<GuideState>(def())(params); }

}  // namespace zvk::shell
