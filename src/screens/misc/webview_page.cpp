/*
 * Asks the installed factory for a web view when the page starts, keeps the controller in the
 * state and draws its view, or an error view with a retry. Reports from the web view come in as
 * actions and reach the state through the reducers, while toolbar taps run effects that call the
 * controller. Copies of the state share two objects, the cover over the window and the last built
 * view, which is why the view function can write its cache through a const state. Leaving the page
 * closes the first and empties the second.
 */
#include "screens/misc/webview_page.h"

#include <stdexcept>

#include "api/api.h"
#include "core/async/clock.h"
#include "core/log/logger.h"
#include "shell/routes/navigation.h"
#include "shell/theme.h"
#include "shell/tools.h"
#include "shell/widgets/screen_pieces.h"
#include "shell/widgets/static_widget.h"

namespace zvk::screens::misc {

using namespace ui;
using shell::Look;
using S = WebviewState;
using Ctx = Context<S>;
namespace A = WebviewAction;

namespace {

constexpr const char* kProtected = "[受保护链接]";

// The local static is made on first use, so install works even during the start-up of other static
// objects. It is empty until then, and create throws while it is.
WebviewPlatform::Factory& factory() {
  static WebviewPlatform::Factory f;
  return f;
}

core::Logger& viewLog() { return core::Logger::get("/misc/webview/view"); }
core::Logger& reducerLog() { return core::Logger::get("/misc/webview/reducer"); }

// Takes a plain string or the first entry of a list, so ["a", "b"] gives "a". An empty list or a
// value that is not a string gives nullopt, while an empty string is kept as a present value.
std::optional<std::string> first(const Json& params, const char* key) {
  const Json v = params.is_object() ? params.value(key, Json()) : Json();
  if (v.is_array() && !v.empty() && v[0].is_string()) return v[0].get<std::string>();
  if (v.is_string()) return v.get<std::string>();
  return std::nullopt;
}

S initState(const Json& params) {
  S s;
  s.title = first(params, "title");
  s.url = first(params, "url");
  // A missing parameter compares unequal to "1", and so does "true"; nothing but the exact text
  // "1" marks the address as protected.
  s.isSensitiveUrl = first(params, "sensitive_url") == "1";
  // The dump would contain the address, so the flag has to be read before this line chooses what
  // to log.
  core::Logger::get("/misc/webview/state").log(s.isSensitiveUrl ? "initState: 受保护页面" : "initState, 参数: " + params.dump());
  return s;
}

// Makes the web view; where none can be made the loading stage ends, so the
// error view is seen rather than hidden under the cover.
void createController(const Ctx& ctx) {
  // A copy, so the address and the flag stay as read while the dispatches below change the page's
  // state.
  const S s = ctx.state();
  viewLog().log("开始初始化WebView控制器，URL: " + s.diagnosticUrl());
  try {
    // The page's address gets no API headers: they are the API's, not the page's.
    // The controller sits in the state: its events hold the page weakly.
    auto send = [page = std::weak_ptr<MountedPage>(ctx.page())](const Action& action) {
      // A report that arrives after the page is gone or unmounted is dropped here.
      if (auto p = page.lock(); p && p->mounted()) p->dispatch(action);
    };
    WebviewEvents events{.navigated = [send](bool back, bool forward) {
                           send(A::navigationStateUpdated(Json{{"canGoBack", back}, {"canGoForward", forward}}));
                         },
                         .firstLoadEnded = [send] { send(A::removeLoadingStage()); }};
    // When this throws, neither dispatch below has run, and the handler sets the error state. A
    // missing address is passed on as an empty string.
    auto controller = WebviewPlatform::create(s.url.value_or(""), std::move(events));
    // Clears the error of an earlier attempt; content tests that flag first and would go on
    // showing the error over a new controller.
    ctx.dispatch(A::initFailed(false));
    ctx.dispatch(A::webviewControllerInited(controller));
  } catch (const std::exception& e) {
    // The exception's text comes from the factory and may quote the address, so a protected page
    // logs a fixed line instead.
    viewLog().log(s.isSensitiveUrl ? "受保护网页初始化失败" : std::string("WebView初始化失败(PlatformException): ") + e.what());
    // The failure is set before the loading stage ends, so there is no state in between that shows
    // neither the cover nor the error.
    ctx.dispatch(A::initFailed(true));
    ctx.dispatch(A::removeLoadingStage());
  }
}

// The fixed 32 by 32 box keeps the buttons aligned although their icons are 20 or 22 in size.
Element toolbarButton(const char* iconName, const char* tooltip, double size, std::function<void()> onTap, Color color) {
  return sizedBox(32, 32, center(iconButton(iconName, std::move(onTap), size, color, tooltip)));
}

core::Logger& pageLog() { return core::Logger::get("/misc/webview/page"); }

const char* flag(bool on) { return on ? "true" : "false"; }

Element errorView(const std::string& message, const Ctx& ctx, const Look& look) {
  return center(column({text(message, {.size = 16, .color = look.bodyLarge, .align = "center"}), gap(16),
                        shell::StaticWidget::gradientCupertinoButton(
                            "重新加载", {.onPressed = [ctx] { ctx.dispatch(A::retry()); }, .width = 160, .look = ctx.runtime()})},
                       {.shrinkWrap = true}))
      .withKey("webview_error");
}

Element content(const S& s, const Ctx& ctx, const Look& look) {
  viewLog().log(std::string("WebViewWidget stage状态: controller=") + flag(s.controller != nullptr) +
                ", isLoading=" + flag(s.isLoading) + ", canGoBack=" + flag(s.canGoBack) + ", canGoForward=" + flag(s.canGoForward));
  // Tested before the controller, because a failed creation leaves no controller either and the
  // next line would then draw an empty box.
  if (s.initFailed) return errorView("网页组件初始化失败，请更新「Android System WebView / Chrome」后重试", ctx, look);
  if (!s.controller) return sizedBox(0, 0);
  if (!ctx.mounted()) {
    viewLog().log("WebView页面正在退出，跳过平台视图创建");
    return sizedBox(0, 0);
  }
  // view may throw by contract. The controller then stays in the state with initFailed unset, and
  // the retry button of the error view replaces it.
  try {
    return s.controller->view().withKey("webview_view");
  } catch (const std::exception& e) {
    viewLog().log(s.isSensitiveUrl ? "受保护网页创建失败" : std::string("WebView创建错误: ") + e.what());
    return errorView("WebView加载出错", ctx, look);
  }
}

// Runs only when the filter in view finds a change, so its log line marks a real build.
Element buildView(const S& s, const Ctx& ctx, const Look& look) {
  if (s.isSensitiveUrl) {
    viewLog().log("重构: 受保护网页");
  } else {
    std::string names;
    const Json headers = api::Api::getHttpRequestHeader();
    // The names alone are joined, as in "A,B"; the header values are not logged.
    for (const auto& [name, value] : headers.items()) names += (names.empty() ? "" : ",") + name;
    viewLog().log("重构: webview, url: " + s.url.value_or("") + ", headerNames: " + names);
  }
  Elements column_;
  if (s.title && !s.title->empty()) {
    const Color idle = withOpacity(look.dark ? kWhite : kBlack, look.dark ? 0.24 : 0.26);
    Elements right;
    // Both step buttons appear as soon as one direction is possible. With canGoBack alone, the
    // forward button is drawn in the idle colour with an empty handler.
    if (s.canGoBack || s.canGoForward) {
      right.push_back(toolbarButton("back", "上一页", 22,
                                    s.canGoBack && s.controller ? [ctx] { ctx.dispatch(A::tapBack()); } : std::function<void()>(),
                                    s.canGoBack ? look.appBarForeground : idle));
      right.push_back(toolbarButton("forward", "下一页", 22,
                                    s.canGoForward && s.controller ? [ctx] { ctx.dispatch(A::tapForward()); } : std::function<void()>(),
                                    s.canGoForward ? look.appBarForeground : idle));
    }
    right.push_back(toolbarButton("refresh", "刷新页面", 20, [ctx] { ctx.dispatch(A::tapReload()); }, look.appBarForeground));
    column_.push_back(container({.height = 52, .padding = Insets::symmetric(4, 0), .fill = look.appBarBackground},
                                expanded(row({iconButton("back", [ctx] {
                                       pageLog().log("用户点击关闭页面");
                                       shell::RouteNavigator::back(ctx.navigator());
                                     }, 22, look.appBarForeground, "关闭页面")
                                         .withKey("webview_close"),
                                     expanded(text(*s.title, {.size = 17, .weight = 600, .color = look.appBarForeground,
                                                              .maxLines = 1, .ellipsis = true, .align = "center"})),
                                     row(std::move(right), {.shrinkWrap = true})})))
                          .withKey("webview_bar"));
  } else {
    // Without a title there is no bar, and so no close, refresh or step button, just this gap.
    column_.push_back(gap(22));
  }
  // The content goes in first so that the loading cover lies above it. It is built even while
  // covered.
  Elements layers{content(s, ctx, look)};
  if (s.isLoading) {
    layers.push_back(positioned({.left = 0, .top = 0, .right = 0, .bottom = 0},
                                container({.fill = look.scaffoldBackground},
                                          center(shell::StaticWidget::centerLoadingWidget({.loadingText = "加载中"}))))
                         .withKey("webview_loading"));
  }
  column_.push_back(expanded(stack(std::move(layers), Align::stretch)));
  return container({.fill = look.scaffoldBackground}, expanded(column(std::move(column_), {.cross = Align::stretch})))
      .withKey("webview");
}

// The rebuild filter: the view is built again only for another controller, a
// change of the loading stage or of a navigation flag (and of the error view
// or the theme, which this page's view also shows).
Element view(const S& s, const Ctx& ctx, ViewService<S>&) {
  const Look& look = shell::UiTheme::of(ctx.runtime());
  auto& b = *s.built;
  // Compares pointers, so a new controller for the same address still counts as a change.
  const bool controllerChanged = b.controller != s.controller;
  const bool loadingChanged = b.isLoading != s.isLoading;
  const bool navigationChanged = b.canGoBack != s.canGoBack || b.canGoForward != s.canGoForward;
  // An empty b.view means that nothing has been built yet, or that dispose dropped it. Title and
  // address are not compared because no reducer here changes them; a new field that the view shows
  // must be added to Built and to this test.
  if (b.view && !controllerChanged && !loadingChanged && !navigationChanged && b.initFailed == s.initFailed &&
      b.dark == look.dark) {
    pageLog().log("WebView组件避免了不必要的重建");
    return *b.view;
  }
  if (b.view) {
    pageLog().log(std::string("WebView组件将重建: controllerChanged=") + flag(controllerChanged) +
                  ", loadingChanged=" + flag(loadingChanged) + ", navigationChanged=" + flag(navigationChanged));
  }
  // The new view is built before the record is assigned, so if the build throws, the old record
  // stays whole.
  b = S::Built{s.controller, s.isLoading, s.canGoBack, s.canGoForward, s.initFailed, look.dark, buildView(s, ctx, look)};
  return *b.view;
}

// The cover over the window while the web view reloads or steps, for 3 s;
// only the latest cover's timer closes it.
void cover(const Ctx& ctx, const char* label) {
  const auto cover = ctx.state().cover;
  // Closing first lets a second tap replace the label, for example "加载中" by "刷新中".
  cover->overlay.close();
  cover->overlay.show(ctx.runtime(), label, "webview_overlay");
  // The values go in as parameters, which the coroutine keeps in its own frame; captures would die
  // with the temporary lambda at the first suspension. The weak pointer keeps the timer from
  // holding the cover alive.
  ctx.spawn([](std::weak_ptr<S::Cover> weak, int shown) -> Task<void> {
    co_await core::Clock::current().sleep(std::chrono::seconds(3));
    // Taps at 0 s and 2 s number their covers 1 and 2. At 3 s the first timer finds 2 and does
    // nothing; at 5 s the second closes the cover.
    if (auto c = weak.lock(); c && c->shown == shown) c->overlay.close();
  }(cover, ++cover->shown), "webview.cover");
}

// A step back or forward in the page's history, under the "加载中" cover.
void step(const Ctx& ctx, const char* logged, void (WebviewController::*move)()) {
  pageLog().log(logged);
  // The local copy keeps the controller alive during the call. Without a controller the tap is
  // logged and no cover is shown.
  if (const auto c = ctx.state().controller) {
    cover(ctx, "加载中");
    ((*c).*move)();
  }
}

}  // namespace

// Replaces the factory for later creations; pages already open keep the controller they have. An
// empty function takes the web view away again.
void WebviewPlatform::install(Factory f) { factory() = std::move(f); }

std::shared_ptr<WebviewController> WebviewPlatform::create(const std::string& url, WebviewEvents events) {
  // Calling an empty std::function would throw std::bad_function_call; this message names the
  // cause instead.
  if (!factory()) throw std::runtime_error("no web view on this platform");
  return factory()(url, std::move(events));
}

std::string WebviewState::diagnosticUrl() const { return isSensitiveUrl ? kProtected : url.value_or(""); }

std::shared_ptr<const PageDef<S>> MiscWebviewPage::def() {
  static const auto d = [] {
    auto def = std::make_shared<PageDef<S>>();
    def->initState = initState;
    def->reducer
        .on(A::webviewControllerInited, [](S s, const std::shared_ptr<WebviewController>& c) {
          if (s.controller && c && s.controller == c) {
            return s;
          }
          s.controller = c;
          // Without a controller there is no history to step through, so the flags go too. A new
          // controller does not clear them itself, which is why the retry passes through null
          // first.
          if (!c) s.canGoBack = s.canGoForward = false;
          return s;
        })
        .on(A::navigationStateUpdated, [](S s, const Json& flags) {
          // A missing flag, or one that is not exactly true, counts as false.
          const bool back = flags.is_object() && flags.value("canGoBack", Json()) == true;
          const bool forward = flags.is_object() && flags.value("canGoForward", Json()) == true;
          if (back == s.canGoBack && forward == s.canGoForward) return s;
          s.canGoBack = back;
          s.canGoForward = forward;
          return s;
        })
        .on(A::removeLoadingStage, [](S s) {
          // No reducer sets this back to true, so the loading layer belongs to the page's first
          // load; a later reload uses the window cover.
          s.isLoading = false;
          return s;
        })
        .on(A::initFailed, [](S s, bool failed) {
          s.initFailed = failed;
          return s;
        });
    def->effect
        // What the page logs as it takes each value.
        // Before the reducer: the state is the one the value arrives at.
        .then(A::webviewControllerInited,
              [](const std::shared_ptr<WebviewController>& c, const Ctx& ctx) {
                const auto& current = ctx.state().controller;
                // The same test as in the reducer, so the log tells what the reducer is about to
                // do. The two have to be changed together, as do the flag comparisons below.
                if (current && c && current == c) {
                  reducerLog().log("_onWebviewControllerInitedAction: 控制器相同，跳过更新");
                } else {
                  reducerLog().log(std::string("_onWebviewControllerInitedAction: ") +
                                   (c ? "设置新控制器" : "重置控制器"));
                }
              })
        .then(A::navigationStateUpdated,
              [](const Json& flags, const Ctx& ctx) {
                const bool back = flags.is_object() && flags.value("canGoBack", Json()) == true;
                const bool forward = flags.is_object() && flags.value("canGoForward", Json()) == true;
                reducerLog().log(std::string("_onNavigationStateUpdatedAction: canGoBack=") + flag(back) +
                                 ", canGoForward=" + flag(forward));
                if (back == ctx.state().canGoBack && forward == ctx.state().canGoForward) {
                  reducerLog().log("导航状态未变化，跳过更新");
                }
              })
        .then(A::removeLoadingStage,
              [](const Ctx& ctx) {
                reducerLog().log("_onRemoveLoadingStageAction");
                if (!ctx.state().isLoading) reducerLog().log("已经是非加载状态，跳过更新");
              })
        .consume(lifecycle::init, [](const Action&, const Ctx& ctx) { createController(ctx); })
        .consume(A::retry,
                 [](const Ctx& ctx) {
                   // Drops the old controller and its navigation flags first, so if creation fails
                   // again nothing of the earlier web view remains in the state.
                   ctx.dispatch(A::webviewControllerInited(nullptr));
                   createController(ctx);
                 })
        .consume(lifecycle::willPop,
                 [](const Action&, const Ctx& ctx) {
                   pageLog().log("系统返回触发页内回退");
                   try {
                     // Exceptions end here, and the log gets the type's name rather than the
                     // message.
                     if (const auto c = ctx.state().controller) c->goBack();
                   } catch (const std::exception& e) {
                     pageLog().log(std::string("系统返回触发页内回退失败: ") + typeid(e).name());
                   }
                 })
        .consume(A::tapReload,
                 [](const Ctx& ctx) {
                   pageLog().log("用户点击刷新按钮");
                   const auto controller = ctx.state().controller;
                   // Returns before the cover is shown, so a tap without a web view gives just the
                   // toast.
                   if (!controller) {
                     shell::Tools::showToast("无法刷新，WebView尚未初始化");
                     return;
                   }
                   cover(ctx, "刷新中");
                   controller->reload();
                 })
        .consume(A::tapBack, [](const Ctx& ctx) { step(ctx, "用户点击上一页", &WebviewController::goBack); })
        .consume(A::tapForward, [](const Ctx& ctx) { step(ctx, "用户点击下一页", &WebviewController::goForward); })
        .consume(lifecycle::dispose, [](const Action&, const Ctx& ctx) {
          core::Logger::get("/misc/webview/effect").log("_onDisposeAction");
          // The state may already be gone at this point, hence the check.
          if (const auto s = ctx.current()) {
            // The cover is shown through the runtime and is not among the page's own elements, so
            // it has to be closed explicitly.
            s->cover->overlay.close();
            // The kept view's taps hold this page: drop it, or the two keep each other alive.
            *s->built = {};
          }
        });
    // The system back steps back inside the page while it can.
    def->mayPop = [](const S& s) { return !(s.controller && s.canGoBack); };
    def->view = view;
    return def;
  }();
  return d;
}

PagePtr MiscWebviewPage::make(const Json& params) { return pageFactory<S>(def())(params); }

}  // namespace zvk::screens::misc
