// The screen of a failed start: why the application cannot run, and a button
// that clears the store and ends the process.
#pragma once

#include <functional>
#include <string>

#include "ui/nav/builder_page.h"

namespace zvk::app {

// The init error's first line, trimmed, at most 180 characters (then "...").
std::string initErrorBrief(const std::string& initError);
// The screen's message: the fixed explanation, then the brief when there is one.
std::string initErrorMessage(const std::string& initError);

// `onClose` runs when "关闭应用" is pressed (once).
std::shared_ptr<ui::BuilderPage> makeInitErrorApp(std::string message, std::function<void()> onClose);

}  // namespace zvk::app
