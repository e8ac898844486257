// zevkarocoresvc on the posix stand-in: the service's main loop over a Unix
// domain socket, with a sandbox directory as drive C:. SIGTERM and SIGINT play
// the service control manager's stop.
#include <signal.h>
#include <sys/prctl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "coresvc/platform/posix/posix_platform.h"
#include "coresvc/service/service_main.h"

namespace {
zvk::coresvc::PosixPlatform* g_platform = nullptr;  // for the signal handler only

void onStop(int) {
  if (g_platform) g_platform->signalStop();
}

int usage() {
  std::fprintf(stderr,
               "usage: zevkarocoresvc --sandbox DIR --pipe SOCKET [--net-dir DIR] [--lease-ms N] [--ready-ms N]"
               " [--exit-with-parent 1]\n");
  return 1;
}
}  // namespace

int main(int argc, char** argv) {
  zvk::coresvc::PosixOptions options;
  zvk::coresvc::ServiceTimings timings;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc) return usage();
    std::string value = argv[++i];
    if (arg == "--sandbox") options.sandbox = value;
    else if (arg == "--pipe") options.socketPath = value;
    else if (arg == "--net-dir") options.netDir = value;
    else if (arg == "--lease-ms") timings.leaseMs = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
    else if (arg == "--exit-with-parent") prctl(PR_SET_PDEATHSIG, SIGTERM);  // tests: never outlive them
    else if (arg == "--ready-ms") timings.readyMs = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
    else return usage();
  }
  if (options.sandbox.empty() || options.socketPath.empty()) return usage();
  signal(SIGPIPE, SIG_IGN);
  zvk::coresvc::PosixPlatform platform(options);
  g_platform = &platform;
  struct sigaction sa{};
  sa.sa_handler = onStop;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  uint32_t code = zvk::coresvc::service_main(platform, timings);
  g_platform = nullptr;
  return static_cast<int>(code);
}
