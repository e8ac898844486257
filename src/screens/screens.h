// Plugs every screen into the shell's route table. The app calls it before
// start-up configures the routes.
#pragma once

namespace zvk::screens {

// Plugs the shell's own pages and every screen, then checks the table
// (std::logic_error naming the first path without a page).
void installRoutes();

}  // namespace zvk::screens
