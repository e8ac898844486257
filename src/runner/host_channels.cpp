/*
 * Connects the C function table of a runner's host with the app's coroutines. An outgoing call
 * opens an id, passes it to the host and waits; the host's answer comes back through the endpoint,
 * is posted to the executor and resolves that id. Events and calls into the app take the same
 * posted route to their handlers. The shared State outlives the channels object while a coroutine
 * holds it, so code that resumes later checks its bound flag before touching the host.
 */
#include "runner/host_channels.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>

#include <boost/asio/post.hpp>

#include "core/async/spawn.h"
#include "core/util/json_parse.h"
#include "runner/answer_codec.h"
#include "runner/pending_calls.h"

namespace zvk::runner {

namespace {

// A null pointer becomes JSON null, a valid value; text that fails to parse is told apart by
// is_discarded() where the result is used.
Json parseOrNull(const char* json) {
  if (!json) return nullptr;
  return core::parseJson(json);
}

}  // namespace

struct HostChannels::State {
  State(asio::any_io_executor e, const ZvkRunnerHost* h) : executor(e), host(h), pending(e) {}

  // Fixed once bound; read from the runner's threads.
  const asio::any_io_executor executor;
  const ZvkRunnerHost* const host;
  // Weak, so the state does not keep itself alive. It lets code that has only a State& obtain a
  // shared_ptr.
  std::weak_ptr<State> self;

  // The loop's own.
  bool bound = false;
  // One counter numbers both subscriptions and handlers; outgoing calls get their ids from
  // pending.
  std::uint64_t nextId = 0;
  PendingCalls pending;
  std::map<std::string, std::map<std::uint64_t, EventHandler>> streams;
  std::map<std::string, std::pair<std::uint64_t, CallHandler>> handlers;
  std::function<void()> quit;

  // Posts instead of calling, so the maps are touched on the executor and not on the host's
  // thread. Work still queued when the state is gone does nothing.
  template <class F>
  void onLoop(F f) {
    asio::post(executor, [weak = self, f = std::move(f)]() mutable {
      if (auto state = weak.lock()) f(*state);
    });
  }
};

// Parameters are taken by value because the coroutine may suspend in the handler, after the
// caller's copies are gone. With no handler, the initial missing-method result stands.
Task<void> HostChannels::answerCall(std::shared_ptr<State> state, CallHandler handler, std::uint64_t id,
                                    std::string method, Json argument) {
  CallResult result = CallResult::missingMethod();
  if (argument.is_discarded()) {
    result = CallResult::failure("bad_argument", "the argument is not JSON");
  } else if (handler) {
    try {
      result = co_await handler(std::move(method), std::move(argument));
    } catch (const std::exception& e) {
      result = CallResult::failure("app_failure", e.what());
    }
  }
  // The channels may have been destroyed while the handler ran; the host must not be called after
  // unbinding.
  if (!state->bound) co_return;
  const auto [kind, text] = encodeAnswer(result);
  state->host->answer_call(state->host->runner, id, kind, kind == ZVK_ANSWER_MISSING ? nullptr : text.c_str());
}

// The endpoint is filled in and bound is set before host->bind, since the host may use the
// endpoint as soon as it has it.
HostChannels::HostChannels(asio::any_io_executor executor, const ZvkRunnerHost* host) {
  if (!host || host->abi_version != ZVK_RUNNER_ABI_VERSION || !host->bind || !host->invoke || !host->cancel ||
      !host->listen || !host->answer_call) {
    throw std::invalid_argument("runner host: unknown ABI version or missing functions");
  }
  state_ = std::make_shared<State>(std::move(executor), host);
  state_->self = state_;
  endpoint_.app = state_.get();
  // The text is decoded here, before posting, so the host's pointer is not used after this call
  // returns.
  endpoint_.answer = [](void* app, std::uint64_t id, int kind, const char* json) {
    auto* state = static_cast<State*>(app);
    // A late or repeated answer finds no open call and is dropped.
    state->onLoop([id, result = decodeAnswer(kind, json)](State& s) mutable { s.pending.resolve(id, std::move(result)); });
  };
  endpoint_.event = [](void* app, const char* channel, const char* json) {
    auto* state = static_cast<State*>(app);
    state->onLoop([channel = std::string(channel ? channel : ""), event = parseOrNull(json)](State& s) {
      if (event.is_discarded()) return;  // not JSON: nothing to hand on
      const auto it = s.streams.find(channel);
      if (it == s.streams.end()) return;
      const auto handlers = it->second;  // a handler may unsubscribe itself
      for (const auto& [id, handler] : handlers) handler(event);
    });
  };
  endpoint_.call = [](void* app, std::uint64_t id, const char* channel, const char* method, const char* json) {
    auto* state = static_cast<State*>(app);
    state->onLoop([id, channel = std::string(channel ? channel : ""), method = std::string(method ? method : ""),
                   argument = parseOrNull(json)](State& s) {
      // The handler is copied out of the map, so ending its registration does not destroy it under
      // a running call.
      CallHandler handler;
      if (const auto it = s.handlers.find(channel); it != s.handlers.end()) handler = it->second.second;
      core::spawnDetached(s.executor, answerCall(s.self.lock(), std::move(handler), id, method, argument));
    });
  };
  endpoint_.quit = [](void* app) {
    static_cast<State*>(app)->onLoop([](State& s) {
      if (s.quit) s.quit();
    });
  };
  state_->bound = true;
  host->bind(host->runner, &endpoint_);
}

// The flag drops first, then the host lets go of the endpoint, then waiting calls are woken. They
// find bound false and send the host no cancel.
HostChannels::~HostChannels() {
  state_->bound = false;
  state_->host->bind(state_->host->runner, nullptr);
  state_->pending.abandonAll();
}

void HostChannels::onQuit(std::function<void()> quit) { state_->quit = std::move(quit); }

// The host hears only of the first subscriber and the last to leave: two subscribers to one
// channel cause one listen with 1 and, when both are gone, one with 0.
Subscription HostChannels::subscribe(const std::string& channel, EventHandler handler) {
  auto& list = state_->streams[channel];
  const bool first = list.empty();
  const auto id = ++state_->nextId;
  list[id] = std::move(handler);
  if (first) state_->host->listen(state_->host->runner, channel.c_str(), 1);
  return Subscription([weak = std::weak_ptr<State>(state_), channel, id] {
    auto state = weak.lock();
    if (!state) return;
    auto it = state->streams.find(channel);
    // The erase happens inside this test. It goes on only if this id was still there and the
    // channel has no other subscriber.
    if (it == state->streams.end() || !it->second.erase(id) || !it->second.empty()) return;
    state->streams.erase(it);
    if (state->bound) state->host->listen(state->host->runner, channel.c_str(), 0);
  });
}

// One handler per channel: a later one replaces the earlier. The stored id keeps the older
// Subscription, when it ends, from removing its successor.
Subscription HostChannels::handle(const std::string& channel, CallHandler handler) {
  const auto id = ++state_->nextId;
  state_->handlers[channel] = {id, std::move(handler)};
  return Subscription([weak = std::weak_ptr<State>(state_), channel, id] {
    auto state = weak.lock();
    if (!state) return;
    const auto it = state->handlers.find(channel);
    if (it != state->handlers.end() && it->second.first == id) state->handlers.erase(it);
  });
}

Task<CallResult> HostChannels::send(std::string channel, std::string method, Json argument, Ms timeout) {
  // The copy keeps the state alive if the channels are destroyed during the wait.
  auto state = state_;
  if (!state->bound) co_return CallResult::failure("unbound", "the runner is gone");
  // The id must be open before invoke, because an answer for an id that is not open is dropped.
  const auto id = state->pending.open();
  const auto text = jsonText(argument);
  // Clamped before narrowing: -5 ms becomes 0, and anything above 4294967295 ms becomes that
  // maximum instead of wrapping round.
  const auto waitMs = static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(timeout.count(), 0, std::numeric_limits<std::uint32_t>::max()));
  state->host->invoke(state->host->runner, id, channel.c_str(), method.c_str(), text.c_str(), waitMs);
  auto answer = co_await state->pending.wait(id);
  // An empty answer means the wait ended without a result. The host is then told to drop the call,
  // unless it is already unbound.
  if (answer) co_return std::move(*answer);
  if (state->bound) state->host->cancel(state->host->runner, id);
  co_return CallResult::timedOut();
}

}  // namespace zvk::runner
