// Handles, time, the stop event and the service control manager's status.
#include "coresvc/platform/win32/win32_platform.h"

#include <cstdio>
#include <vector>

namespace zvk::coresvc {

Win32Platform::Win32Platform(Win32Options options) : options_(std::move(options)) {
  stop_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));  // manual reset: every later wait sees it
}

Win32Platform::~Win32Platform() { closePipe(); }

void Win32Platform::closeHandle(Handle h) {
  if (h > 0) CloseHandle(fromHandle(h));
}

uint64_t Win32Platform::tickCount() { return GetTickCount64(); }

bool Win32Platform::stopSet() { return !stop_.held() || WaitForSingleObject(stop_.get(), 0) == WAIT_OBJECT_0; }

void Win32Platform::setStop() {
  if (stop_.held()) SetEvent(stop_.get());
}

bool Win32Platform::waitStop(uint32_t ms) {
  return !stop_.held() || WaitForSingleObject(stop_.get(), ms) == WAIT_OBJECT_0;
}

void Win32Platform::sleepMs(uint32_t ms) { Sleep(ms); }

void Win32Platform::reportStatus(ServiceState state, uint32_t exitCode) {
  static const DWORD states[] = {SERVICE_START_PENDING, SERVICE_RUNNING, SERVICE_STOP_PENDING, SERVICE_STOPPED};
  if (!options_.statusHandle) {
    static const char* names[] = {"start_pending", "running", "stop_pending", "stopped"};
    std::fprintf(stderr, "service %s %u\n", names[static_cast<int>(state)], exitCode);
    std::fflush(stderr);
    return;
  }
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = states[static_cast<int>(state)];
  status.dwControlsAccepted = state == ServiceState::running ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  status.dwWin32ExitCode = exitCode;
  bool pending = state == ServiceState::startPending || state == ServiceState::stopPending;
  status.dwCheckPoint = pending ? 1 : 0;
  status.dwWaitHint = pending ? 15000 : 0;
  SetServiceStatus(options_.statusHandle, &status);
}

std::optional<std::u16string> Win32Platform::moduleFileName() {
  // Room for more than 260 characters, so that a long path is seen as long, not cut.
  std::vector<wchar_t> buf(1024);
  DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  if (n == 0 || n >= buf.size()) return std::nullopt;
  return win32::narrowWide(buf.data(), n);
}

}  // namespace zvk::coresvc
