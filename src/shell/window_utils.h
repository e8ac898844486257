// The two window operations the runner performs natively for the shell:
// bringing the main window back from the tray and colouring the title bar.
#pragma once

#include "core/async/async.h"

namespace zvk::shell {

class WindowUtils {
 public:
  // Asks the runner to restore and focus the window; returns within about 2 s and never fails.
  static Task<void> showWindowOnTop();
  // Never fails; the runner's answer is ignored.
  static Task<void> setTitleBarDarkMode(bool isDark);
};

}  // namespace zvk::shell
