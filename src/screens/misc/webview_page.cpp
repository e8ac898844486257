#include "screens/misc/webview_page.h"

#include <stdexcept>

#include "api/api.h"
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

WebviewPlatform::Factory& factory() {
  static WebviewPlatform::Factory f;
  return f;
}

core::Logger& viewLog() { return core::Logger::get("/misc/webview/view"); }
core::Logger& reducerLog() { return core::Logger::get("/misc/webview/reducer"); }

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
  s.isSensitiveUrl = first(params, "sensitive_url") == "1";
  core::Logger::get("/misc/webview/state").log(s.isSensitiveUrl ? "initState: 受保护页面" : "initState, 参数: " + params.dump());
  return s;
}

// Makes the web view; where none can be made the loading stage ends, so the
// error view is seen rather than hidden under the cover.
void createController(const Ctx& ctx) {
  const S s = ctx.state();
  viewLog().log("开始初始化WebView控制器，URL: " + s.diagnosticUrl());
  try {
    // The page's address gets no API headers: they are the API's, not the page's.
    auto controller = WebviewPlatform::create(s.url.value_or(""));
    ctx.dispatch(A::initFailed(false));
    ctx.dispatch(A::webviewControllerInited(controller));
  } catch (const std::exception& e) {
    viewLog().log(s.isSensitiveUrl ? "受保护网页初始化失败" : std::string("WebView初始化失败(PlatformException): ") + e.what());
    ctx.dispatch(A::initFailed(true));
    ctx.dispatch(A::removeLoadingStage());
  }
}

Element toolbarButton(const char* iconName, const char* tooltip, double size, std::function<void()> onTap, Color color) {
  return sizedBox(32, 32, iconButton(iconName, std::move(onTap), size, color, tooltip));
}

Element view(const S& s, const Ctx& ctx, ViewService<S>&) {
  if (s.isSensitiveUrl) {
    viewLog().log("重构: 受保护网页");
  } else {
    std::string names;
    const Json headers = api::Api::getHttpRequestHeader();
    for (const auto& [name, value] : headers.items()) names += (names.empty() ? "" : ",") + name;
    viewLog().log("重构: webview, url: " + s.url.value_or("") + ", headerNames: " + names);
  }
  const Look& look = shell::UiTheme::of(ctx.runtime());
  Elements column_;
  if (s.title && !s.title->empty()) {
    std::vector<shell::AppBarAction> actions;
    const Color idle = withOpacity(look.dark ? kWhite : kBlack, look.dark ? 0.24 : 0.26);
    Elements right;
    if (s.canGoBack || s.canGoForward) {
      right.push_back(toolbarButton("back", "上一页", 22,
                                    s.canGoBack && s.controller ? [ctx] { ctx.state().controller->goBack(); } : std::function<void()>(),
                                    s.canGoBack ? look.appBarForeground : idle));
      right.push_back(toolbarButton("forward", "下一页", 22,
                                    s.canGoForward && s.controller ? [ctx] { ctx.state().controller->goForward(); } : std::function<void()>(),
                                    s.canGoForward ? look.appBarForeground : idle));
    }
    right.push_back(toolbarButton("refresh", "刷新页面", 20, [ctx] {
      core::Logger::get("/misc/webview/page").log("用户点击刷新按钮");
      const auto controller = ctx.state().controller;
      if (!controller) {
        shell::Tools::showToast("无法刷新，WebView尚未初始化");
        return;
      }
      controller->reload();
    }, look.appBarForeground));
    column_.push_back(container({.height = 52, .padding = Insets::symmetric(4, 0), .fill = look.appBarBackground},
                                row({iconButton("back", [ctx] { shell::RouteNavigator::back(ctx.navigator()); }, 22,
                                                look.appBarForeground, "关闭页面")
                                         .withKey("webview_close"),
                                     expanded(text(*s.title, {.size = 17, .weight = 600, .color = look.appBarForeground,
                                                              .maxLines = 1, .ellipsis = true, .align = "center"})),
                                     row(std::move(right), {.shrinkWrap = true})}))
                          .withKey("webview_bar"));
  } else {
    column_.push_back(gap(22));
  }
  Element content = sizedBox(0, 0);
  if (s.initFailed) {
    content = center(column({text("网页组件初始化失败，请更新「Android System WebView / Chrome」后重试",
                                  {.size = 16, .color = look.bodyLarge, .align = "center"}),
                             gap(16),
                             shell::StaticWidget::gradientCupertinoButton(
                                 "重新加载", {.onPressed = [ctx] { ctx.dispatch(A::retry()); }, .width = 160, .look = ctx.runtime()})},
                            {.shrinkWrap = true}))
                  .withKey("webview_error");
  }
  Elements layers{std::move(content)};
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

}  // namespace

void WebviewPlatform::install(Factory f) { factory() = std::move(f); }

std::shared_ptr<WebviewController> WebviewPlatform::create(const std::string& url) {
  if (!factory()) throw std::runtime_error("no web view on this platform");
  return factory()(url);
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
          if (!c) s.canGoBack = s.canGoForward = false;
          return s;
        })
        .on(A::navigationStateUpdated, [](S s, const Json& flags) {
          const bool back = flags.is_object() && flags.value("canGoBack", Json()) == true;
          const bool forward = flags.is_object() && flags.value("canGoForward", Json()) == true;
          s.canGoBack = back;
          s.canGoForward = forward;
          return s;
        })
        .on(A::removeLoadingStage, [](S s) {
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
                if (current && c && current == c) {
                  reducerLog().log("_onWebviewControllerInitedAction: 控制器相同，跳过更新");
                } else {
                  reducerLog().log(std::string("_onWebviewControllerInitedAction: ") +
                                   (c ? "设置新控制器" : "重置控制器"));
                }
              })
        .then(A::navigationStateUpdated,
              [](const Json& flags, const Ctx&) {
                const bool back = flags.is_object() && flags.value("canGoBack", Json()) == true;
                const bool forward = flags.is_object() && flags.value("canGoForward", Json()) == true;
                reducerLog().log(std::string("_onNavigationStateUpdatedAction: canGoBack=") +
                                 (back ? "true" : "false") + ", canGoForward=" + (forward ? "true" : "false"));
              })
        .then(A::removeLoadingStage, [](const Ctx&) { reducerLog().log("_onRemoveLoadingStageAction"); })
        .consume(lifecycle::init, [](const Action&, const Ctx& ctx) { createController(ctx); })
        .consume(A::retry,
                 [](const Ctx& ctx) {
                   ctx.dispatch(A::webviewControllerInited(nullptr));
                   createController(ctx);
                 })
        .consume(lifecycle::willPop,
                 [](const Action&, const Ctx& ctx) {
                   core::Logger::get("/misc/webview/page").log("系统返回触发页内回退");
                   if (const auto c = ctx.state().controller) c->goBack();
                 })
        .consume(lifecycle::dispose,
                 [](const Action&, const Ctx&) { core::Logger::get("/misc/webview/effect").log("_onDisposeAction"); });
    // The system back steps back inside the page while it can.
    def->mayPop = [](const S& s) { return !(s.controller && s.canGoBack); };
    def->view = view;
    return def;
  }();
  return d;
}

PagePtr MiscWebviewPage::make(const Json& params) { return pageFactory<S>(def())(params); }

}  // namespace zvk::screens::misc
