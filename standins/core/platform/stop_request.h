// The request to end the core from outside: SIGINT or SIGTERM on posix, a
// console control event (Ctrl+C, Ctrl+Break, the console closing) on Windows.
#pragma once

#include <functional>

namespace zvk::standins {

// Call before any thread starts. `onStop` runs on a thread of its own, once.
void watchStopRequests(std::function<void()> onStop);

}  // namespace zvk::standins
