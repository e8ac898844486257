// A program the runner starts (the core, a probe core): its standard output
// and error go into one pipe the runner reads, and it holds no other handle or
// descriptor of the runner's (the page's sockets, the app's files). It ends
// with the runner: on posix by its parent-death signal in a process group of
// its own, on Windows by a job that kills it when the runner's handle to the
// job closes, however the runner ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/async/async.h"

namespace zvk::standin {

class ChildProcess {
 public:
  // Starts `program` with `arguments` in `workDir`. 0 and the child in
  // `started`, else the system's error number (errno, or the Win32 error).
  static int start(asio::any_io_executor executor, const std::string& program,
                   const std::vector<std::string>& arguments, const std::string& workDir,
                   std::unique_ptr<ChildProcess>& started);
  // Kills a child still running and waits until it is gone.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next piece of its output; empty once the pipe ends. A read pending
  // when the child is destroyed ends empty and touches nothing of it.
  Task<std::string> read();
  bool alive();
  // Asks it to end (SIGTERM to its group). Windows has no such request for a
  // program without a console of its own: there it is the same as kill().
  void askToEnd();
  // Ends it and its group or job at once, and waits until it is gone: a core
  // started after this returns never meets the one before on its ports.
  void kill();
  std::int64_t id() const;

  struct Impl;

 private:
  explicit ChildProcess(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zvk::standin
