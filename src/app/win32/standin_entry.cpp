#include "app/standin_entry.h"

namespace zvk::app {

// A Windows build trusts only what it was built with.
bool applyStandinEnvironment() { return true; }

}  // namespace zvk::app
