// zevkarocoresvc.exe: the service control manager's dispatcher runs the
// service on its own thread; the handler reports a stop as pending and sets
// the stop event. Started from a command prompt, the dispatcher fails: exit 1.
#include "coresvc/platform/win32/win32_platform.h"
#include "coresvc/service/names.h"
#include "coresvc/service/service_main.h"

namespace {

using zvk::coresvc::ServiceState;
using zvk::coresvc::Win32Platform;

DWORD WINAPI onServiceControl(DWORD control, DWORD, void*, void* context) {
  if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
    auto* platform = static_cast<Win32Platform*>(context);
    platform->reportStatus(ServiceState::stopPending, 0);
    platform->setStop();
  }
  return NO_ERROR;
}

void WINAPI serviceMain(DWORD, LPWSTR*) {
  Win32Platform platform;
  SERVICE_STATUS_HANDLE status = RegisterServiceCtrlHandlerExW(
      reinterpret_cast<const wchar_t*>(zvk::coresvc::kServiceName), onServiceControl, &platform);
  if (!status) return;
  platform.setStatusHandle(status);
  if (!platform.ready()) {
    platform.reportStatus(ServiceState::startPending, 0);
    platform.reportStatus(ServiceState::stopped, ERROR_ACCESS_DENIED);
    return;
  }
  zvk::coresvc::service_main(platform);
}

}  // namespace

int main() {
  std::u16string name = zvk::coresvc::kServiceName;
  SERVICE_TABLE_ENTRYW table[] = {{reinterpret_cast<wchar_t*>(name.data()), serviceMain}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
