// Puts a text on the desktop's clipboard through the runner: up to three
// tries, the toast of success or of failure.
#pragma once

#include <functional>
#include <string>

#include "core/async/async.h"
#include "core/async/clock.h"

namespace zvk::shell {

struct CopyOptions {
  std::function<void()> onSuccess;
  // Shown as a toast after a copy, unless empty.
  std::string successTip;
  // The tip names a secret (a subscription link): shown, not logged.
  bool privateTip = false;
};

class ClipboardHelper {
 public:
  static constexpr int kAttempts = 3;
  static constexpr core::Clock::Ms kRetryWait{80};

  // True when the text is on the clipboard. A platform error is tried again
  // after 80 ms; any other failure, or a third error, toasts "复制失败，请重试".
  // Never throws.
  static Task<bool> copy(std::string text, CopyOptions options = {});
};

}  // namespace zvk::shell
