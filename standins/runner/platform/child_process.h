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

#include <boost/asio/buffer.hpp>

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
  // Only start() makes one; the key lets it do so through std::make_unique.
  struct Key {
    explicit Key() = default;
  };

 public:
  ChildProcess(Key, std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

// One piece of a child's output pipe, as ChildProcess::read() gives it.
template <class Pipe>
Task<std::string> readChildOutput(Pipe& pipe) {
  std::string buffer(4096, '\0');
  auto [ec, n] = co_await pipe.async_read_some(asio::buffer(buffer), useTask);
  // Nothing of the child is touched after the wait: it may be gone.
  if (ec) co_return std::string();
  buffer.resize(n);
  co_return buffer;
}

}  // namespace zvk::standin
