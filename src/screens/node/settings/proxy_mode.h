// The proxy mode setting, which the node tab, its settings and the tray change.
#pragma once

#include "core/async/async.h"

namespace zvk::screens {

// Stores the proxy mode (1 to 4) and reloads a running core. true: the mode was
// already selected; false: changed, or refused when it is not a mode.
Task<bool> handleSettingsSetProxyMode(int mode);

// Saves the local data after 300 ms, so a run of quick changes lands together.
Task<void> saveLocalDataLater();

}  // namespace zvk::screens
