// The dialog the unhandled-error prompt shows: what the user was doing, sent
// as feedback tied to the crash-report event the escaped error became.
#pragma once

#include <string>

#include "ui/page/runtime.h"

namespace zvk::app {

class FeedbackDialog {
 public:
  // Shows the dialog for the event on the window's navigator; false while no
  // screen is up yet (the prompt tries again).
  static bool show(ui::Runtime& runtime, const std::string& eventId);
};

}  // namespace zvk::app
