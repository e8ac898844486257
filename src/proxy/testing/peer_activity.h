// Whether the real peers of a test (servers on threads of its own, and the
// processes it started) are still at work: a peer handling a request runs or
// waits for a CPU; a peer with nothing to do sleeps in the kernel. Loopback
// hands data over within the send, so a request on its way wakes its peer
// before the sender's call returns.
// Under wine nothing of this shows: every thread's state reads 0 there
// (NtQuerySystemInformation), and the node servers are Linux processes outside
// the test's tree; the callers' quiet period alone covers the peers.
#pragma once

#ifndef _WIN32
#include <sys/types.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <string>

namespace zvk::proxy::testing {

#ifdef _WIN32

inline bool peersWorking() { return false; }

#else

namespace peer_activity_detail {

// The state letter of /proc/.../stat, after the name in parentheses (which may hold any character).
inline char threadState(const std::filesystem::path& task) {
  std::ifstream in(task / "stat");
  std::string line;
  if (!std::getline(in, line)) return 'X';  // gone meanwhile
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : 'X';
}

inline bool working(const std::filesystem::path& process, pid_t skip) {
  std::error_code ec;
  for (std::filesystem::directory_iterator task(process / "task", ec), end; !ec && task != end; task.increment(ec)) {
    if (task->path().filename() != std::to_string(skip)) {
      // R: running or runnable; D: inside the kernel on the peer's behalf (a disk write).
      const char state = threadState(task->path());
      if (state == 'R' || state == 'D') return true;
    }
    std::ifstream children(task->path() / "children");
    for (pid_t child = 0; children >> child;)
      if (working(std::filesystem::path("/proc") / std::to_string(child), skip)) return true;
  }
  return false;
}

}  // namespace peer_activity_detail

// True while a thread of this process other than the caller, or of a process
// it started (and theirs), runs or waits to run.
inline bool peersWorking() { return peer_activity_detail::working("/proc/self", ::gettid()); }

#endif

}  // namespace zvk::proxy::testing
