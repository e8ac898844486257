// Windows has no signal a program can send another: the runner ends the core
// by its job, and a person ends it with Ctrl+C in its console.
#include "platform/stop_request.h"

#include <windows.h>

#include <thread>

#include "core/win32/unique_handle.h"

namespace zvk::standins {

namespace {

// The console's handler is a plain function: it reaches the waiting thread
// through this event, made once by the one call of watchStopRequests.
HANDLE& stopEvent() {
  static HANDLE event = nullptr;
  return event;
}

BOOL WINAPI onConsoleEvent(DWORD kind) {
  if (kind != CTRL_C_EVENT && kind != CTRL_BREAK_EVENT && kind != CTRL_CLOSE_EVENT) return FALSE;
  SetEvent(stopEvent());
  return TRUE;
}

}  // namespace

void watchStopRequests(std::function<void()> onStop) {
  stopEvent() = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!stopEvent()) return;
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
  std::thread([onStop = std::move(onStop)] {
    WaitForSingleObject(stopEvent(), INFINITE);
    onStop();
  }).detach();
}

}  // namespace zvk::standins
