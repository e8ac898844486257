#include "platform/stop_request.h"

#include <pthread.h>
#include <signal.h>

#include <thread>

namespace zvk::standins {

void watchStopRequests(std::function<void()> onStop) {
  // Blocked before any thread starts, so that only sigwait takes them.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, onStop = std::move(onStop)] {
    int signal = 0;
    sigwait(&set, &signal);
    onStop();
  }).detach();
}

}  // namespace zvk::standins
