// The channels of a real runner, over the C boundary: calls leave through the
// runner's host, answers and events come back on any thread and are handed
// to the app's loop.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "runner/channels.h"
#include "runner/runner_abi.h"

namespace zvk::runner {

class HostChannels final : public Channels {
 public:
  // Binds to the host at once and unbinds when destroyed. Throws
  // std::invalid_argument for a host of another ABI version.
  HostChannels(asio::any_io_executor executor, const ZvkRunnerHost* host);
  ~HostChannels() override;
  HostChannels(const HostChannels&) = delete;
  HostChannels& operator=(const HostChannels&) = delete;

  // What the runner's quit request does (on the loop).
  void onQuit(std::function<void()> quit);

  Subscription subscribe(const std::string& channel, EventHandler handler) override;
  Subscription handle(const std::string& channel, CallHandler handler) override;

 protected:
  Task<CallResult> send(std::string channel, std::string method, Json argument, Ms timeout) override;

 private:
  struct State;
  static Task<void> answerCall(std::shared_ptr<State> state, CallHandler handler, std::uint64_t id, std::string method,
                               Json argument);
  std::shared_ptr<State> state_;
  ZvkAppEndpoint endpoint_{};
};

}  // namespace zvk::runner
