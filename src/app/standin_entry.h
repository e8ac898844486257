// The development entry of the desktop builds here, Debian's and Windows'
// under wine: the stand-in service's roots and trust come from the
// environment. Unset, the app keeps what it was built with.
#pragma once

namespace zvk::app {

// Reads ZVK_STANDIN_TRUST (the stand-in service's trust file),
// ZVK_STANDIN_ROOT (its API root) and ZVK_STANDIN_TARGETS (a JSON object of
// the manifest list, IP echo, check and trace URLs and data-plane targets the
// stand-ins serve); false when a named file or the targets are unusable.
bool applyStandinEnvironment();

}  // namespace zvk::app
