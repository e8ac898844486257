// The development entry of the desktop builds here: the stand-in service's
// roots and trust come from the environment. Windows builds have none.
#pragma once

namespace zvk::app {

// Reads ZVK_STANDIN_TRUST (the stand-in service's trust file) and
// ZVK_STANDIN_ROOT (its API root); false when a named file is unusable.
bool applyStandinEnvironment();

}  // namespace zvk::app
