// The stand-in proxy core: checks a configuration, opens its mixed inbounds and
// its local controller, and relays traffic itself. Runs on an io_context of its
// own thread, so tests can start it in-process and the program is a thin main.
#pragma once

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "core_config.h"
#include "faults.h"

namespace zvk::standins {

class StandinCore {
 public:
  // `faultsEnv`: the faults text from the environment; the faults file lies in `configDir`.
  StandinCore(CoreConfig config, std::ostream& logOut, std::filesystem::path configDir, std::string faultsEnv = {});
  ~StandinCore();
  StandinCore(const StandinCore&) = delete;
  StandinCore& operator=(const StandinCore&) = delete;

  // Binds every listener and starts serving; the error text is the core's when
  // something cannot be opened (empty on success).
  std::string start();
  void stop();
  // Asks the loop to end (any thread, signal handlers' thread included); wait() then returns.
  void requestStop();
  // A stop signal came (the signal thread): asks the loop to end, after the scripted stop delay.
  void signalled();
  // Blocks until stop() or a scripted exit.
  void wait();

  // The bound ports (a configured port of 0 is not valid, so these equal the configuration's).
  int controllerPort() const;
  Faults& faults();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace zvk::standins
