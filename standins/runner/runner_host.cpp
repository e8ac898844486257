/*
 * Serves the calls an app makes through a table of C callbacks, and carries events and calls back
 * to it. The invoke, cancel, listen and answer_call callbacks copy what they were given and post
 * to the loop, where the cancelled ids and listened channels are used without a lock. The endpoint
 * pointer is set straight from bind, so a mutex guards it. A served call runs from serve through
 * respond and run to answer, which sends the encoded result. callApp goes the other way: it opens
 * an id, passes it to the app and waits for answer_call to resolve it.
 */
#include "runner_host.h"

#include <boost/asio/post.hpp>

#include "core/async/spawn.h"
#include "core/async/with_timeout.h"
#include "runner/answer_codec.h"

namespace zvk::standin {

RunnerHost::RunnerHost(asio::io_context& loop) : loop_(loop), appCalls_(loop.get_executor()) {
  host_.abi_version = ZVK_RUNNER_ABI_VERSION;
  host_.runner = this;
  host_.bind = [](void* runner, const ZvkAppEndpoint* endpoint) {
    auto& host = self(runner);
    std::lock_guard lock(host.endpointMutex_);
    host.endpoint_ = endpoint;
  };
  host_.invoke = [](void* runner, std::uint64_t id, const char* channel, const char* method, const char* argument,
                    std::uint32_t) {
    auto& host = self(runner);
    // The handler owns copies, so the caller's pointers need not outlive the callback. A null
    // argument is parsed as JSON null, while malformed text gives a discarded value instead of an
    // exception, which run later reports as bad_argument.
    asio::post(host.loop_, [&host, id, channel = std::string(channel ? channel : ""),
                            method = std::string(method ? method : ""),
                            argument = Json::parse(argument ? argument : "null", nullptr, false)]() mutable {
      host.serve(id, std::move(channel), std::move(method), std::move(argument));
    });
  };
  host_.cancel = [](void* runner, std::uint64_t id) {
    auto& host = self(runner);
    asio::post(host.loop_, [&host, id] { host.cancelled_.insert(id); });
  };
  host_.listen = [](void* runner, const char* channel, int on) {
    auto& host = self(runner);
    asio::post(host.loop_, [&host, channel = std::string(channel ? channel : ""), on] {
      if (on) {
        host.listening_.insert(channel);
      } else {
        host.listening_.erase(channel);
      }
      // The set is updated first, so a listener that emits on this channel at once gets past the
      // check in emit.
      for (const auto& f : host.onListen_) f(channel, on != 0);
    });
  };
  host_.answer_call = [](void* runner, std::uint64_t id, int kind, const char* json) {
    auto& host = self(runner);
    // Decoded before the post, while the caller's text is still there to read.
    CallResult result = runner::decodeAnswer(kind, json);
    asio::post(host.loop_, [&host, id, result = std::move(result)]() mutable { host.appCalls_.resolve(id, std::move(result)); });
  };
}

RunnerHost::~RunnerHost() { appCalls_.abandonAll(); }

void RunnerHost::method(const std::string& channel, const std::string& name, Method method, Abandoned abandoned) {
  methods_[{channel, name}] = std::move(method);
  if (abandoned) abandoned_[{channel, name}] = std::move(abandoned);
}

void RunnerHost::setFaults(runner::FaultTable faults) { faults_ = std::move(faults); }

bool RunnerHost::bound() const {
  std::lock_guard lock(endpointMutex_);
  return endpoint_ != nullptr;
}

void RunnerHost::serve(std::uint64_t id, std::string channel, std::string method, Json argument) {
  const auto it = methods_.find({channel, method});
  // An unknown method goes on as an empty function instead of being answered here, so a fault set
  // for that name still applies to it.
  Method work = it == methods_.end() ? Method() : it->second;
  core::spawnDetached(loop_, respond(id, std::move(channel), std::move(method), std::move(work), std::move(argument)));
}

Task<CallResult> RunnerHost::run(Method method, Json argument) {
  if (argument.is_discarded()) co_return CallResult::failure("bad_argument", "the argument is not JSON");
  if (!method) co_return CallResult::missingMethod();
  co_return co_await method(std::move(argument));
}

Task<void> RunnerHost::respond(std::uint64_t id, std::string channel, std::string name, Method method, Json argument) {
  CallResult result = CallResult::missingMethod();
  try {
    auto work = run(std::move(method), std::move(argument));
    if (const auto* found = faults_.find(channel, name)) {
      // Copied into the coroutine frame, so no pointer into the fault table is used after the
      // suspension below.
      const runner::MethodFault fault = *found;
      result = co_await fault.apply(std::move(work));
    } else {
      result = co_await std::move(work);
    }
  } catch (const std::exception& e) {
    result = CallResult::failure("runner_failure", e.what());
  }
  // This has to come before answer, which erases the id and with it the mark that the call was
  // cancelled.
  if (cancelled_.count(id)) {
    const auto it = abandoned_.find({channel, name});
    if (it != abandoned_.end()) it->second(result);
  }
  answer(id, result);
}

void RunnerHost::answer(std::uint64_t id, const CallResult& result) {
  if (cancelled_.erase(id)) return;
  const auto [kind, json] = runner::encodeAnswer(result);
  std::lock_guard lock(endpointMutex_);
  if (endpoint_) endpoint_->answer(endpoint_->app, id, kind, kind == ZVK_ANSWER_MISSING ? nullptr : json.c_str());
}

void RunnerHost::emit(const std::string& channel, const Json& event) {
  if (!listening(channel)) return;
  const auto json = runner::jsonText(event);
  std::lock_guard lock(endpointMutex_);
  if (endpoint_) endpoint_->event(endpoint_->app, channel.c_str(), json.c_str());
}

Task<CallResult> RunnerHost::callApp(std::string channel, std::string method, Json argument, Ms timeout) {
  const auto id = appCalls_.open();
  {
    const auto json = runner::jsonText(argument);
    std::lock_guard lock(endpointMutex_);
    if (!endpoint_) co_return CallResult::failure("app_not_running", "the app is not running");
    endpoint_->call(endpoint_->app, id, channel.c_str(), method.c_str(), json.c_str());
  }
  // The block above has released the mutex. Held across this suspension, it would stop bind, and
  // with it the app's unbinding, until the answer came.
  auto answer = co_await core::withTimeout(appCalls_.wait(id), timeout);
  if (!answer) co_return CallResult::timedOut();
  // The outer optional is empty on a time-out, the inner one when the wait ended without a result.
  if (!*answer) co_return CallResult::failure("app_gone", "the app ended before it answered");
  co_return std::move(**answer);
}

void RunnerHost::quitApp() {
  std::lock_guard lock(endpointMutex_);
  if (endpoint_) endpoint_->quit(endpoint_->app);
}

}  // namespace zvk::standin
