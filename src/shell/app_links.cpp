/*
 * Decides whether a link may leave the app and hands it to the runner's URL plugin. Both
 * coroutines check the link first, so one that fails never reaches the plugin. open then turns the
 * plugin's answer into an AppLinkOpen and logs the outcome by scheme.
 */
#include "shell/app_links.h"

#include <algorithm>

#include "core/log/logger.h"
#include "core/util/text.h"
#include "runner/plugins.h"

namespace zvk::shell {

namespace {

core::Logger& logger() { return core::Logger::get("/common/AppLinks"); }

// The link's scheme in lower case when it is one of the list, else empty.
std::string allowedScheme(std::string_view link) {
  const auto colon = link.find(':');
  if (colon == std::string_view::npos) return {};
  const auto scheme = core::text::toLower(link.substr(0, colon));
  const bool listed = std::find(AppLinks::kSchemes.begin(), AppLinks::kSchemes.end(), scheme) != AppLinks::kSchemes.end();
  // Looks at the whole link, not just the scheme. The cast matters where char is signed: UTF-8
  // bytes from 0x80 up would be negative and count as blanks.
  const bool plain = std::none_of(link.begin(), link.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7f;
  });
  return listed && plain ? scheme : std::string();
}

}  // namespace

bool AppLinks::allowed(std::string_view link) { return !allowedScheme(link).empty(); }

Task<bool> AppLinks::canOpen(std::string link) {
  if (!allowed(link)) co_return false;
  runner::UrlPlugin urls;
  auto pending = urls.canLaunch(std::move(link));
  co_return co_await std::move(pending);
}

Task<AppLinkOpen> AppLinks::open(std::string link) {
  // Taken before the link is moved into the plugin call, since the log lines below still need it.
  const auto scheme = allowedScheme(link);
  if (scheme.empty()) {
    logger().log("拒绝打开链接: 不支持的协议");
    co_return AppLinkOpen::refused;
  }
  runner::UrlPlugin urls;
  auto pending = urls.open(std::move(link));
  const auto launch = co_await std::move(pending);
  switch (launch) {
    case runner::UrlPlugin::Launch::opened:
      logger().log("已打开" + scheme + "链接");
      co_return AppLinkOpen::opened;
    case runner::UrlPlugin::Launch::refused:
      logger().log("系统未打开" + scheme + "链接");
      co_return AppLinkOpen::refused;
    case runner::UrlPlugin::Launch::failed:
      break;
  }
  logger().log("打开" + scheme + "链接失败");
  co_return AppLinkOpen::failed;
}

}  // namespace zvk::shell
