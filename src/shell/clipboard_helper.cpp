#include "shell/clipboard_helper.h"

#include "appdata/toasts.h"
#include "core/async/cancel_token.h"
#include "core/log/logger.h"
#include "runner/plugins.h"
#include "shell/tools.h"

namespace zvk::shell {

Task<bool> ClipboardHelper::copy(std::string text, CopyOptions options) {
  runner::ClipboardPlugin clipboard;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    auto pending = clipboard.setText(text);
    const auto result = co_await std::move(pending);
    if (result.ok() && result.value() != Json(false)) {
      if (options.privateTip) {
        appdata::Toasts::showPrivate(options.successTip);
      } else if (!options.successTip.empty()) {
        Tools::showToast(options.successTip);
      }
      if (options.onSuccess) options.onSuccess();
      co_return true;
    }
    // The text itself is never logged: it may be a link with a token.
    core::Logger::get("/common/ClipboardHelper").log("复制失败(" + std::to_string(attempt) + "): " + result.describe());
    // The platform refused (the clipboard is held by another program): worth another try.
    const bool platformError = result.status() == runner::CallResult::Status::error || result.ok();
    if (!platformError || attempt == kAttempts) break;
    const core::CancelToken never;
    co_await core::Clock::current().sleep(kRetryWait, never);
  }
  Tools::showToast("复制失败，请重试");
  co_return false;
}

}  // namespace zvk::shell
