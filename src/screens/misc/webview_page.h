// "/misc/webview" (`title`, `url`, `sensitive_url`): one web address inside
// the application. This client has no web view, so the page shows its
// initialisation error, with a retry that fails the same way; a protected
// address never reaches the log. The toolbar's reload covers the window with
// "刷新中" for 3 s, a step back or forward with "加载中" as long; leaving the
// page takes any cover away.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/util/json.h"
#include "shell/widgets/loading_overlay.h"
#include "ui/element/widgets.h"
#include "ui/page/page.h"

namespace zvk::screens::misc {

// The platform's web view; none here. Tests may install one that fails differently.
class WebviewController {
 public:
  virtual ~WebviewController() = default;
  virtual void reload() = 0;
  virtual void goBack() = 0;
  virtual void goForward() = 0;
  // The element that shows the page; throws when it cannot be made.
  virtual ui::Element view() { return ui::sizedBox(0, 0); }
};
// What a web view reports to its page, on the page's loop.
struct WebviewEvents {
  std::function<void(bool canGoBack, bool canGoForward)> navigated;  // after each navigation
  std::function<void()> firstLoadEnded;
};
class WebviewPlatform {
 public:
  // Throws std::runtime_error when no web view can be made (always, on this client).
  using Factory = std::function<std::shared_ptr<WebviewController>(const std::string& url, WebviewEvents events)>;
  static void install(Factory factory);
  static std::shared_ptr<WebviewController> create(const std::string& url, WebviewEvents events);
};

struct WebviewState {
  std::optional<std::string> title;
  std::optional<std::string> url;
  bool isSensitiveUrl = false;
  bool isLoading = true;
  bool canGoBack = false;
  bool canGoForward = false;
  std::shared_ptr<WebviewController> controller;
  // The last creation failed: the error view shows.
  bool initFailed = false;
  // The toolbar's "刷新中" / "加载中" cover over the window, shared by copies.
  struct Cover {
    shell::LoadingOverlay overlay;
    int shown = 0;
  };
  std::shared_ptr<Cover> cover = std::make_shared<Cover>();
  // The last view and what it was built from: the view is built again only
  // when one of those changed (the web view is costly to rebuild).
  struct Built {
    std::shared_ptr<WebviewController> controller;
    bool isLoading = false, canGoBack = false, canGoForward = false, initFailed = false, dark = false;
    std::optional<ui::Element> view;
  };
  std::shared_ptr<Built> built = std::make_shared<Built>();

  // "[受保护链接]" for a protected address, else the address.
  std::string diagnosticUrl() const;
};

namespace WebviewAction {
inline constexpr ui::ActionType<std::shared_ptr<WebviewController>> webviewControllerInited{"WebviewAction.webviewControllerInited"};
inline constexpr ui::ActionType<Json> navigationStateUpdated{"WebviewAction.navigationStateUpdated"};
inline constexpr ui::ActionType<> removeLoadingStage{"WebviewAction.removeLoadingStage"};
inline constexpr ui::ActionType<bool> initFailed{"WebviewAction.initFailed"};
inline constexpr ui::ActionType<> retry{"WebviewAction.retry"};
inline constexpr ui::ActionType<> tapReload{"WebviewAction.tapReload"};
inline constexpr ui::ActionType<> tapBack{"WebviewAction.tapBack"};
inline constexpr ui::ActionType<> tapForward{"WebviewAction.tapForward"};
}  // namespace WebviewAction

class MiscWebviewPage {
 public:
  static std::shared_ptr<const ui::PageDef<WebviewState>> def();
  static ui::PagePtr make(const Json& params);
};

}  // namespace zvk::screens::misc
