// The runner in-process, for unit tests: replies, faults per method, event
// streams and calls into the app, all on the test's loop and clock.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runner/channels.h"
#include "runner/fault.h"

namespace zvk::runner {

class FakeChannels final : public Channels {
 public:
  using Responder = std::function<Task<CallResult>(const Json& argument)>;

  struct Call {
    std::string channel;
    std::string method;
    Json argument;
    Ms timeout;
  };

  FakeChannels();

  // A method without a reply, a responder or a fault is missing.
  void reply(const std::string& channel, const std::string& method, Json value);
  void respond(const std::string& channel, const std::string& method, std::function<Json(const Json&)> answer);
  void respondAsync(const std::string& channel, const std::string& method, Responder responder);
  void fault(const std::string& channel, const std::string& method, MethodFault fault);
  void clearFaults() { faults_.clear(); }

  // Every call so far, in order, also those that timed out.
  const std::vector<Call>& calls() const { return calls_; }
  std::vector<Call> callsOf(const std::string& method) const;

  // Sends an event to the channel's subscribers.
  void emit(const std::string& channel, const Json& event);
  std::size_t subscribers(const std::string& channel) const;

  // A call the runner makes into the app; missing without a handler.
  Task<CallResult> callApp(std::string channel, std::string method, Json argument);

  Subscription subscribe(const std::string& channel, EventHandler handler) override;
  Subscription handle(const std::string& channel, CallHandler handler) override;

 protected:
  Task<CallResult> send(std::string channel, std::string method, Json argument, Ms timeout) override;

 private:
  static Task<CallResult> answer(Responder responder, Json argument);
  struct Streams {
    std::uint64_t next = 0;
    std::map<std::string, std::map<std::uint64_t, EventHandler>> byChannel;
    std::map<std::string, std::pair<std::uint64_t, CallHandler>> handlers;
  };
  std::map<std::pair<std::string, std::string>, Responder> responders_;
  FaultTable faults_;
  std::vector<Call> calls_;
  std::shared_ptr<Streams> streams_;
};

}  // namespace zvk::runner
