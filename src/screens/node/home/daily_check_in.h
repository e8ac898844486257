// The footer's daily check-in: the button coloured by today's check-in, the
// request behind a loading overlay, and the sheet that tells the result.
#pragma once

#include "core/async/async.h"
#include "shell/theme.h"
#include "ui/element/widgets.h"
#include "ui/page/runtime.h"

namespace zvk::screens::node {

ui::Element dailyCheckInButton(const shell::Look& look, ui::Runtime* runtime);

// The press: the sheet when already checked in, else the check-in itself.
Task<void> pressDailyCheckIn(ui::Runtime* runtime);

}  // namespace zvk::screens::node
