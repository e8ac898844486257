// Debian's `trojan` server, run on a configuration file for as long as this
// object lives. On posix it is a child of the test process that dies with it
// (its parent-death signal). Under wine it stays the Linux program: wine
// starts an ELF given to CreateProcessW detached, with no process handle and
// its standard streams on /dev/null, so the Windows side cannot end, pause or
// watch it. There a Debian helper (zvk-standin-trojan-host, of the dev build)
// runs the server and takes its orders over a loopback connection to the test
// process; when that connection closes, however the test ends, it ends the
// server.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace zvk::standins {

class TrojanServer {
 public:
  // Starts it with `-c config -l log`, its standard output and error into
  // `output`. Throws std::runtime_error when it cannot be started.
  TrojanServer(const std::filesystem::path& config, const std::filesystem::path& log,
               const std::filesystem::path& output);
  // Ends it (a paused one too) and waits until it is gone.
  ~TrojanServer();
  TrojanServer(const TrojanServer&) = delete;
  TrojanServer& operator=(const TrojanServer&) = delete;

  // Whether it ended of itself (it could not bind its port).
  bool ended();
  // Its process id (a Linux one under wine too).
  std::int64_t pid() const;
  // SIGSTOP and SIGCONT.
  void pause();
  void resume();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The path as the server, a Linux program, reads it (in its configuration).
std::string serverPath(const std::filesystem::path& path);

}  // namespace zvk::standins
