// The connection probe: one 204 check for the latency, three sources of the
// exit IP (the service's exit-IP tool, a plain-text echo and a CDN trace),
// each request bounded by 8 s and 4096 bytes, through the local mixed port or
// directly. close() drops every request at once; nothing is reported after it.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/async.h"
#include "core/async/cancel_token.h"
#include "core/util/json.h"

namespace zvk::screens::probe {

struct ProbeCallbacks {
  std::function<void(std::exception_ptr)> onError;
  std::function<void(const std::string& ip)> onIp;
  std::function<void(std::int64_t ms)> onLatency;
  std::function<void(const std::string& location)> onLocation;
};

class ConnectionProbe {
 public:
  static constexpr std::int64_t kTimeoutMs = 8000;
  static constexpr std::size_t kMaxBody = 4096;

  ConnectionProbe(std::optional<std::string> exitServiceUri, std::optional<int> mixedPort);
  // Runs the four requests at once; completes when all have ended. Once only.
  Task<void> run(ProbeCallbacks callbacks);
  void close();
  bool closed() const { return state_->closed; }

 private:
  struct State {
    bool closed = false;
    bool latencyGiven = false;
    bool ipGiven = false;
    core::CancelToken cancel;
    ProbeCallbacks callbacks;
  };
  using Handler = std::function<void(int status, std::int64_t ms, const std::string& body)>;
  Task<void> request(std::string url, bool head, Handler handler);
  // The service's exit-IP tool: its address, latency and location.
  Task<void> askExitService();
  void publish(std::optional<std::string> ip, std::optional<std::int64_t> latency);

  std::optional<std::string> exitServiceUri_;
  std::optional<int> mixedPort_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace zvk::screens::probe
