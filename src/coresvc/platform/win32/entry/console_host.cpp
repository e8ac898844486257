// Test builds: service_main without the service control manager. Ctrl-C, or
// the end of standard input, plays the stop control; status lines go to stderr.
//   zevkarocoresvc.exe [--pipe NAME] [--lease-ms N] [--ready-ms N]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "coresvc/platform/win32/win32_platform.h"
#include "coresvc/service/service_main.h"
#include "coresvc/util/wide_text.h"

namespace {

zvk::coresvc::Win32Platform* g_platform = nullptr;  // for the console handler only

BOOL WINAPI onConsoleControl(DWORD) {
  if (g_platform) g_platform->setStop();
  return TRUE;
}

int usage() {
  std::fprintf(stderr, "usage: zevkarocoresvc [--pipe NAME] [--lease-ms N] [--ready-ms N]\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  zvk::coresvc::Win32Options options;
  zvk::coresvc::ServiceTimings timings;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc) return usage();
    std::string value = argv[++i];
    if (arg == "--pipe") options.pipeName = zvk::coresvc::from_utf8(value);
    else if (arg == "--lease-ms") timings.leaseMs = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
    else if (arg == "--ready-ms") timings.readyMs = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
    else return usage();
  }
  zvk::coresvc::Win32Platform platform(options);
  if (!platform.ready()) return 5;
  g_platform = &platform;
  SetConsoleCtrlHandler(onConsoleControl, TRUE);
  std::thread([&platform] {
    char buf[256];
    while (std::fread(buf, 1, sizeof buf, stdin) > 0) {
    }
    platform.setStop();
  }).detach();
  uint32_t code = zvk::coresvc::service_main(platform, timings);
  // The service has released everything; ending here keeps the input thread and
  // the console handler from ever touching a platform that is gone.
  std::fflush(stderr);
  ExitProcess(code);
}
