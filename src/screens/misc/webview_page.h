// "/misc/webview" (`title`, `url`, `sensitive_url`): one web address inside
// the application. This client has no web view, so the page shows its
// initialisation error, with a retry that fails the same way; a protected
// address never reaches the log.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/util/json.h"
#include "ui/page/page.h"

namespace zvk::screens::misc {

// The platform's web view; none here. Tests may install one that fails differently.
class WebviewController {
 public:
  virtual ~WebviewController() = default;
  virtual void reload() = 0;
  virtual void goBack() = 0;
  virtual void goForward() = 0;
};
class WebviewPlatform {
 public:
  // Throws std::runtime_error when no web view can be made (always, on this client).
  using Factory = std::function<std::shared_ptr<WebviewController>(const std::string& url)>;
  static void install(Factory factory);
  static std::shared_ptr<WebviewController> create(const std::string& url);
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

  // "[受保护链接]" for a protected address, else the address.
  std::string diagnosticUrl() const;
};

namespace WebviewAction {
inline constexpr ui::ActionType<std::shared_ptr<WebviewController>> webviewControllerInited{"webview.controllerInited"};
inline constexpr ui::ActionType<Json> navigationStateUpdated{"webview.navigationStateUpdated"};
inline constexpr ui::ActionType<> removeLoadingStage{"webview.removeLoadingStage"};
inline constexpr ui::ActionType<bool> initFailed{"webview.initFailed"};
inline constexpr ui::ActionType<> retry{"webview.retry"};
}  // namespace WebviewAction

class MiscWebviewPage {
 public:
  static std::shared_ptr<const ui::PageDef<WebviewState>> def();
  static ui::PagePtr make(const Json& params);
};

}  // namespace zvk::screens::misc
