// The command-line bridge's door: a Unix socket in the run directory through
// which `zevkaro-runner cli` hands one command to the app and prints its
// answer. Only peers of the runner's own user are served (SO_PEERCRED; on
// Windows the run directory under the user's profile keeps others out); no
// argument or answer is logged.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/local/stream_protocol.hpp>

#include "core/async/async.h"
#include "runner/channels.h"

namespace zvk::standin {

// One request line: {"method": text, "argument": any}; one answer line:
// {"ok": true, "reply": any} or {"ok": false, "error": text}.
class CliServer {
 public:
  using Handler = std::function<Task<runner::CallResult>(std::string method, Json argument)>;
  static constexpr std::size_t kMaxLine = 1 << 20;

  CliServer(asio::any_io_executor executor, std::string path, Handler handler);
  ~CliServer();
  const std::string& path() const { return path_; }

  // The peer check: the connecting process runs as this user.
  static bool admits(std::int64_t peer, std::int64_t own) { return peer == own; }

 private:
  Task<void> acceptLoop();
  Task<void> serve(asio::local::stream_protocol::socket socket);

  std::string path_;
  Handler handler_;
  asio::local::stream_protocol::acceptor acceptor_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The front end: sends one command and gives the answer line; throws
// std::runtime_error when the runner cannot be reached.
Json cliCall(const std::string& socketPath, const std::string& method, const Json& argument);

}  // namespace zvk::standin
