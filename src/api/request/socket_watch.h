// Readiness of a socket that c-ares owns: the lookup waits on it without
// taking it over (c-ares reads, writes and closes it itself).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/system/error_code.hpp>

namespace zvk::api {

class SocketWatch {
 public:
  using Done = std::function<void(const boost::system::error_code&)>;

  SocketWatch(boost::asio::any_io_executor executor, std::intptr_t socket);
  // Ends pending waits (aborted) and leaves the socket open.
  ~SocketWatch();
  SocketWatch(const SocketWatch&) = delete;
  SocketWatch& operator=(const SocketWatch&) = delete;

  // One wait of each kind at a time; `done` runs on the executor.
  void waitReadable(Done done);
  void waitWritable(Done done);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace zvk::api
