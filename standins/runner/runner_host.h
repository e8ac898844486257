// The stand-in runner's side of the C boundary: the host the app binds to.
// Calls from the app are served on the runner's own loop by the methods
// registered per channel, shaped by the faults a test asked for.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "runner/channels.h"
#include "runner/fault.h"
#include "runner/pending_calls.h"
#include "runner/runner_abi.h"

namespace zvk::standin {

using runner::CallResult;

class RunnerHost {
 public:
  using Ms = runner::Channels::Ms;
  using Method = std::function<Task<CallResult>(Json argument)>;
  // What the method's result means when the app gave up on the call (its time-out) before it ended.
  using Abandoned = std::function<void(const CallResult& result)>;

  // Serves on `loop`, which the caller runs on a thread of its own.
  explicit RunnerHost(asio::io_context& loop);
  ~RunnerHost();
  RunnerHost(const RunnerHost&) = delete;
  RunnerHost& operator=(const RunnerHost&) = delete;

  const ZvkRunnerHost* host() const { return &host_; }
  asio::io_context& loop() { return loop_; }

  // Registration happens before the app starts.
  void method(const std::string& channel, const std::string& name, Method method, Abandoned abandoned = {});
  void setFaults(runner::FaultTable faults);

  // On the loop: an event for a stream the app listens to (dropped otherwise).
  void emit(const std::string& channel, const Json& event);
  bool listening(const std::string& channel) const { return listening_.count(channel) > 0; }
  // Runs when the app starts or stops listening to a stream (every listener, in order).
  void onListen(std::function<void(const std::string& channel, bool on)> f) { onListen_.push_back(std::move(f)); }

  // On the loop: a call into the app, answered within the time-out.
  Task<CallResult> callApp(std::string channel, std::string method, Json argument, Ms timeout);
  // Asks the app to end its entry point (any thread).
  void quitApp();
  bool bound() const;

 private:
  static RunnerHost& self(void* runner) { return *static_cast<RunnerHost*>(runner); }
  void serve(std::uint64_t id, std::string channel, std::string method, Json argument);
  static Task<CallResult> run(Method method, Json argument);
  Task<void> respond(std::uint64_t id, std::string channel, std::string name, Method method, Json argument);
  // Hands an answer to the app unless it unbound or cancelled the call.
  void answer(std::uint64_t id, const CallResult& result);

  asio::io_context& loop_;
  ZvkRunnerHost host_{};
  std::map<std::pair<std::string, std::string>, Method> methods_;
  std::map<std::pair<std::string, std::string>, Abandoned> abandoned_;
  runner::FaultTable faults_;
  std::set<std::uint64_t> cancelled_;
  std::set<std::string> listening_;
  std::vector<std::function<void(const std::string&, bool)>> onListen_;
  runner::PendingCalls appCalls_;

  mutable std::mutex endpointMutex_;  // bind(NULL) waits for a call into the app in flight
  const ZvkAppEndpoint* endpoint_ = nullptr;
};

}  // namespace zvk::standin
