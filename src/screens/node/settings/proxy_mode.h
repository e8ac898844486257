// The proxy mode setting, which the node tab, its settings and the tray change.
#pragma once

#include "core/async/async.h"

namespace zvk::screens {

// The one way the proxy mode changes. true: the mode was already selected and
// nothing was done; false: it is stored at once, saved 300 ms later, and a
// running core reloads with it (neither waited for).
Task<bool> handleSettingsSetProxyMode(int mode);

}  // namespace zvk::screens
