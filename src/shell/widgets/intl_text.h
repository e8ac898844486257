// Short texts the screens share, looked up in the window's locale.
#pragma once

#include <string>

#include "ui/l10n/trans_localizations.h"
#include "ui/page/runtime.h"

namespace zvk::shell {

class IntlText {
 public:
  // The tap word in front of a hint: "点击" + "查看未读消息".
  static std::string tapOrClick(const ui::Runtime* runtime) {
    return ui::TransLocalizations::of(runtime).message("tapOrClick", "点击");
  }
};

}  // namespace zvk::shell
