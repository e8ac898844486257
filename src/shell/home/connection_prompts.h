// The developer tools' two connection prompts, drawn over a page: the
// battery-optimisation advice and the notice of a dropped background
// connection. Their buttons store through the proxy service.
#pragma once

#include "ui/page/runtime.h"

namespace zvk::shell {

// Each is false when the dialog could not be shown (logged).
bool showBatteryOptPrompt(ui::Runtime& page);
bool showHealthDropPrompt(ui::Runtime& page);

}  // namespace zvk::shell
