// A small HTTP/1.1 pair on 127.0.0.1 for transport tests: a server that hands
// every request to one handler, and a V2Http client over plain TCP.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/async/async.h"
#include "core/transport/v2_http.h"

namespace zvk::standins {

using core::crypto::Bytes;

struct LoopbackRequest {
  std::string method;
  std::string target;
  Bytes body;
};

struct LoopbackResponse {
  int status = 200;
  Bytes body;
  // Close the connection without answering.
  bool hangUp = false;
};

class LoopbackHttpServer {
 public:
  using Handler = std::function<LoopbackResponse(const LoopbackRequest&)>;

  // Listens on 127.0.0.1 at a free port; serves on the io_context's thread.
  LoopbackHttpServer(asio::io_context& io, Handler handler);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:<port>"
  std::string baseUrl() const;
  void stop();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// GET and POST to "http://127.0.0.1:<port>/..." with a per-request time-out.
class LoopbackV2Http final : public core::V2Http {
 public:
  explicit LoopbackV2Http(std::chrono::milliseconds timeout = std::chrono::seconds(5)) : timeout_(timeout) {}
  Task<core::V2HttpResult> get(std::string url) override;
  Task<core::V2HttpResult> postBytes(std::string url, Bytes body) override;

 private:
  Task<core::V2HttpResult> send(bool post, std::string url, Bytes body);
  std::chrono::milliseconds timeout_;
};

}  // namespace zvk::standins
