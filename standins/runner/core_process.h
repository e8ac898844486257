// The proxy core as a child process of the runner: started with
// `run -c CONFIG -D DIR`, its output read line by line, stopped on request
// or when the runner dies.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "core/async/async.h"
#include "core/async/clock.h"
#include "platform/child_process.h"

namespace zvk::standin {

class CoreProcess {
 public:
  using LineHandler = std::function<void(const std::string& line)>;

  CoreProcess(asio::any_io_executor executor, LineHandler onLine);
  ~CoreProcess();  // kills a core still running
  CoreProcess(const CoreProcess&) = delete;
  CoreProcess& operator=(const CoreProcess&) = delete;

  // 0 once the program runs, else the errno of the failed start.
  int launch(const std::string& program, const std::string& configPath, const std::string& workDir);
  bool alive();
  // Asks the core to end, waits up to 3 s, then kills it.
  Task<void> stop();
  // The last lines of its output (at most 20).
  std::string tail() const;
  // Its first line that reads like a fatal error, if any.
  std::string errorLine() const;

 private:
  Task<void> readLines(std::shared_ptr<bool> gone);

  asio::any_io_executor executor_;
  LineHandler onLine_;
  std::unique_ptr<ChildProcess> child_;
  std::deque<std::string> tail_;
  std::string errorLine_;
  std::shared_ptr<bool> gone_ = std::make_shared<bool>(false);
};

// True once something accepts TCP connections on 127.0.0.1 at the port.
Task<bool> portListening(std::uint16_t port);

}  // namespace zvk::standin
