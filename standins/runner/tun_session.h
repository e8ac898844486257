// The runner's connection to zevkarocoresvc for TUN starts: length-prefixed
// JSON frames over the service's pipe (a Unix socket in the posix stand-in).
// The core's lease lives as long as this connection.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <boost/asio/local/stream_protocol.hpp>

#include "core/async/async.h"
#include "core/async/clock.h"
#include "core/util/json.h"

namespace zvk::standin {

class TunSession {
 public:
  explicit TunSession(asio::any_io_executor executor) : socket_(std::move(executor)) {}

  // Connects (once) and exchanges one frame; nullopt when the service cannot
  // be reached, hangs up or answers no JSON within the time.
  Task<std::optional<Json>> request(std::string pipePath, std::string body, core::Clock::Ms limit);
  void close();
  bool open() const { return socket_.is_open(); }

 private:
  Task<std::optional<Json>> exchange(std::string pipePath, std::string body);
  asio::local::stream_protocol::socket socket_;
};

}  // namespace zvk::standin
