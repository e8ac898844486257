// Plugs every screen into the shell's route table. The app calls it before
// start-up configures the routes.
#pragma once

namespace zvk::screens {

// Plugs the shell's own pages, the node and user tabs and a placeholder for
// every path whose screen is not built yet, then checks the table.
void installRoutes();

}  // namespace zvk::screens
