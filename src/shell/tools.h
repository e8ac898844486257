// The shell's small helpers that screens and services call: toasts, link
// opening, page links, server times and the runner's directory.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "appdata/run_directory.h"
#include "core/async/async.h"
#include "ui/nav/builder_page.h"
#include "ui/page/runtime.h"

namespace zvk::shell {

struct ToastRequest {
  std::string text;
  std::int64_t autoHideMs = 2000;
  // The toast's own content; a toast with one also takes the input events.
  ui::BuilderPage::Builder builder;
};

class Tools {
 public:
  // Where toasts go: the UI installs one; until then they are only logged.
  using ToastSink = std::function<void(const ToastRequest& toast)>;
  static ToastSink setToastSink(ToastSink sink);
  // The runner's URL-opening plug-in: true when the external application opened it.
  using UrlOpener = std::function<Task<bool>(std::string url)>;
  static UrlOpener setUrlOpener(UrlOpener opener);

  // Logs and shows the text; false for an empty text. Never throws.
  static bool showToast(const std::string& text, std::int64_t autoHideMs = 2000, ui::BuilderPage::Builder builder = {});

  // Shows a toast request on the window: plain, or its own content (which
  // takes the taps) for its time.
  static void presentToast(ui::Runtime& runtime, const ToastRequest& toast);

  // Opens an http or https URL in the external application; anything else,
  // or a failed open, gives false. A sensitive URL never reaches the log.
  static Task<bool> safeOpenUrl(std::string url, bool sensitive = false);

  // An absolute http(s) link as it is, else the page links' "base_url" in front.
  static std::string resolvePageLinkUrl(const std::string& link);

  // "2026/01/01 08:01" in local time.
  static std::string formatDateTimeYmdHm(std::int64_t unixMs);
  // "刚刚", "5分钟前", "3小时后", "2天前", ...
  static std::string formatRelativeFromNow(std::int64_t unixMs);
  // The server time for display, the trimmed text when unreadable, the fallback when blank.
  static std::string formatServerTimeDisplay(std::string_view text, const std::string& fallback, bool withRelative = false);
};

using appdata::windowsRunDirectory;

}  // namespace zvk::shell
