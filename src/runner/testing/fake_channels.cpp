/*
 * Plays the runner's part in memory: calls from the app are recorded and answered from a table of
 * responders, with an optional fault applied on top. Events and calls into the app go the other
 * way, to the handlers registered through subscribe and handle. Those handlers live in a shared
 * Streams block, which subscriptions reference weakly, so a subscription may end after the fake is
 * gone.
 */
#include "runner/testing/fake_channels.h"

namespace zvk::runner {

FakeChannels::FakeChannels() : streams_(std::make_shared<Streams>()) {}

// Gives the same value on every call, whatever the argument. It builds on respond, which in turn
// builds on respondAsync, so all three fill one table and the latest setting for a method wins.
void FakeChannels::reply(const std::string& channel, const std::string& method, Json value) {
  respond(channel, method, [value = std::move(value)](const Json&) { return value; });
}

void FakeChannels::respond(const std::string& channel, const std::string& method,
                           std::function<Json(const Json&)> answer) {
  respondAsync(channel, method, [answer = std::move(answer)](const Json& argument) {
    // The inner lambda captures nothing and takes the result as a parameter, which the coroutine
    // frame keeps; a capture would dangle once the temporary lambda is destroyed.
    return [](CallResult result) -> Task<CallResult> { co_return result; }(CallResult::reply(answer(argument)));
  });
}

void FakeChannels::respondAsync(const std::string& channel, const std::string& method, Responder responder) {
  responders_[{channel, method}] = std::move(responder);
}

void FakeChannels::fault(const std::string& channel, const std::string& method, MethodFault fault) {
  faults_.set(channel, method, std::move(fault));
}

std::vector<FakeChannels::Call> FakeChannels::callsOf(const std::string& method) const {
  std::vector<Call> out;
  for (const auto& call : calls_) {
    if (call.method == method) out.push_back(call);
  }
  return out;
}

Task<CallResult> FakeChannels::send(std::string channel, std::string method, Json argument, Ms timeout) {
  // Recorded before any answer is awaited, so calls that fail or time out are listed too.
  calls_.push_back({channel, method, argument, timeout});
  const auto it = responders_.find({channel, method});
  // Copied, so a test may replace the responder while this call waits.
  Responder responder = it == responders_.end() ? Responder() : it->second;
  if (const auto* found = faults_.find(channel, method)) {
    const MethodFault fault = *found;  // a test may change the table while this call waits
    co_return co_await fault.apply(answer(std::move(responder), std::move(argument)));
  }
  co_return co_await answer(std::move(responder), std::move(argument));
}

// Awaits the responder here instead of returning its task, because the responder gets the argument
// by reference and this frame keeps it alive.
Task<CallResult> FakeChannels::answer(Responder responder, Json argument) {
  if (!responder) co_return CallResult::missingMethod();
  co_return co_await responder(argument);
}

void FakeChannels::emit(const std::string& channel, const Json& event) {
  const auto it = streams_->byChannel.find(channel);
  if (it == streams_->byChannel.end()) return;
  // A handler may end its own subscription while it runs.
  const auto handlers = it->second;
  // Runs over the copy in order of subscription. A handler removed by an earlier one during this
  // round still gets the current event.
  for (const auto& [id, handler] : handlers) handler(event);
}

std::size_t FakeChannels::subscribers(const std::string& channel) const {
  const auto it = streams_->byChannel.find(channel);
  return it == streams_->byChannel.end() ? 0 : it->second.size();
}

Subscription FakeChannels::subscribe(const std::string& channel, EventHandler handler) {
  const auto id = ++streams_->next;
  streams_->byChannel[channel][id] = std::move(handler);
  return Subscription([weak = std::weak_ptr<Streams>(streams_), channel, id] {
    if (auto streams = weak.lock()) {
      auto& list = streams->byChannel[channel];
      list.erase(id);
      // Drops the channel's empty entry, including one that the lookup by [] may just have
      // created.
      if (list.empty()) streams->byChannel.erase(channel);
    }
  });
}

// A channel has one handler at a time, and a newer one replaces the older.
Subscription FakeChannels::handle(const std::string& channel, CallHandler handler) {
  const auto id = ++streams_->next;
  streams_->handlers[channel] = {id, std::move(handler)};
  return Subscription([weak = std::weak_ptr<Streams>(streams_), channel, id] {
    auto streams = weak.lock();
    if (!streams) return;
    const auto it = streams->handlers.find(channel);
    // The id guards a replaced handler's late end: if the first got id 1 and its successor id 2,
    // ending the first finds 2 and leaves the successor in place.
    if (it != streams->handlers.end() && it->second.first == id) streams->handlers.erase(it);
  });
}

Task<CallResult> FakeChannels::callApp(std::string channel, std::string method, Json argument) {
  const auto it = streams_->handlers.find(channel);
  if (it == streams_->handlers.end()) co_return CallResult::missingMethod();
  // Copied because the handler's subscription may end while its answer is awaited.
  auto handler = it->second.second;
  co_return co_await handler(method, std::move(argument));
}

}  // namespace zvk::runner
