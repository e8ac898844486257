#include "shell/routes/navigation.h"

#include "core/log/logger.h"
#include "shell/tools.h"

namespace zvk::shell {

namespace {

core::Logger& log() { return core::Logger::get("/routers/RouteNavigator"); }

}  // namespace

ui::RouteResult RouteNavigator::jump(ui::RouteNavigator* nav, const std::string& path) {
  if (!nav) {
    log().log("RouteNavigator.jump 跳过: 没有 context, path=" + path);
    return ui::RouteResult::completed();
  }
  return nav->jump(path);
}

void RouteNavigator::back(ui::RouteNavigator* nav) {
  if (!nav) {
    log().log("RouteNavigator.back 跳过: 没有 context");
    return;
  }
  try {
    nav->pop();
  } catch (const std::exception& e) {
    log().log(std::string("RouteNavigator.back error: ") + e.what());
  }
}

void RouteNavigator::pushReplacementNamed(ui::RouteNavigator* nav, const std::string& path) {
  if (!nav) {
    log().log("RouteNavigator.pushReplacementNamed 跳过: 没有 context, path=" + path);
    return;
  }
  log().log("关闭并替换成新页面: " + path);
  nav->replace(path);
}

Task<void> RouteNavigator::openWebview(ui::RouteNavigator* nav, std::string url) {
  if (!nav) {
    log().log("RouteNavigator.openWebview 跳过: 没有 context");
    co_return;
  }
  // safeOpenUrl refuses every scheme but http and https.
  const bool opened = co_await Tools::safeOpenUrl(url, false);
  if (!opened) Tools::showToast("无法打开链接: " + url);
}

}  // namespace zvk::shell
