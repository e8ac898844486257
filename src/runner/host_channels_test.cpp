/*
 * Drives the channels against a fake host that records every request in plain lists. Calls out of
 * the app are answered from separate threads, or left unanswered to reach their time-out on a
 * virtual clock; events and calls into the app are made straight through the bound endpoint. Since
 * endpoint calls only post work, a test must run the io_context before it checks their effects.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "core/async/clock.h"
#include "core/async/spawn.h"
#include "runner/host_channels.h"

namespace zvk::runner {
namespace {

using namespace std::chrono_literals;
using Status = CallResult::Status;

// A runner host that records what the app asks and answers from its own thread.
struct RecordingHost {
  // Owns copies of the strings, because the host receives only pointers that belong to the sender.
  struct Invoke {
    std::uint64_t id;
    std::string channel, method, argument;
    std::uint32_t timeoutMs;
  };
  std::mutex mutex;
  const ZvkAppEndpoint* endpoint = nullptr;
  std::vector<Invoke> invokes;
  std::vector<std::uint64_t> cancelled;
  std::vector<std::pair<std::string, int>> listens;
  std::vector<std::pair<int, std::string>> answers;
  // Runs inside invoke, after the call is recorded. Left empty, the call gets no answer.
  std::function<void(RecordingHost&, const Invoke&)> onInvoke;
  ZvkRunnerHost host{};

  // The callbacks capture nothing, so they convert to C function pointers; each finds its object
  // again through the runner pointer. Unbinding passes null, which clears the endpoint, and a null
  // answer text is recorded as "".
  RecordingHost() {
    host.abi_version = ZVK_RUNNER_ABI_VERSION;
    host.runner = this;
    host.bind = [](void* r, const ZvkAppEndpoint* e) { self(r).endpoint = e; };
    host.invoke = [](void* r, std::uint64_t id, const char* c, const char* m, const char* a, std::uint32_t t) {
      auto& h = self(r);
      Invoke call{id, c, m, a, t};
      h.invokes.push_back(call);
      if (h.onInvoke) h.onInvoke(h, call);
    };
    host.cancel = [](void* r, std::uint64_t id) { self(r).cancelled.push_back(id); };
    host.listen = [](void* r, const char* c, int on) { self(r).listens.emplace_back(c, on); };
    host.answer_call = [](void* r, std::uint64_t, int kind, const char* json) {
      self(r).answers.emplace_back(kind, json ? json : "");
    };
  }
  static RecordingHost& self(void* r) { return *static_cast<RecordingHost*>(r); }

  // Answers from another thread, as a real runner does.
  void answerLater(std::uint64_t id, int kind, std::string json) {
    threads.emplace_back([this, id, kind, json] { endpoint->answer(endpoint->app, id, kind, json.c_str()); });
  }
  // Declared last, so it is destroyed first: the jthreads join while the members they use still
  // exist.
  std::vector<std::jthread> threads;
};

// Answers come from other threads in real time; time-outs run on the virtual clock.
class HostChannelsTest : public ::testing::Test {
 protected:
  // Each test creates its channels as a local, so they unbind while this context and the fake host
  // are still alive.
  asio::io_context io;
  RecordingHost runner;
};

// Each case makes one full trip: invoke records the call, a new thread answers it, and the posted
// answer resolves the waiting coroutine.
TEST_F(HostChannelsTest, AnswersFromTheRunnersThreadsReachTheWaitingCall) {
  HostChannels channels(io.get_executor(), &runner.host);
  ASSERT_NE(runner.endpoint, nullptr);
  struct Case {
    const char* name;
    int kind;
    std::string json;
    Status status;
    Json value;
  };
  // Only a well-formed reply carries a value; the others are expected to hold null. Broken reply
  // text and the unknown kind 9 must come out as errors, not as exceptions or calls that never
  // end.
  const Case cases[] = {
      {"reply", ZVK_ANSWER_REPLY, R"({"state":"ready","localPort":10793})", Status::reply,
       {{"state", "ready"}, {"localPort", 10793}}},
      {"error", ZVK_ANSWER_ERROR, R"({"code":"E","message":"no core"})", Status::error, nullptr},
      {"missing", ZVK_ANSWER_MISSING, "", Status::missingMethod, nullptr},
      {"not JSON", ZVK_ANSWER_REPLY, "{oops", Status::error, nullptr},
      {"unknown kind", 9, "{}", Status::error, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Holds the current case by reference, so it is replaced on every pass of the loop.
    runner.onInvoke = [&](RecordingHost& h, const RecordingHost::Invoke& call) {
      h.answerLater(call.id, c.kind, c.json);
    };
    const auto result = core::runToEnd(io, channels.invoke(kProxyServiceChannel, "startVPN", {{"configPath", "p"}}, 20s));
    EXPECT_EQ(result.status(), c.status) << result.describe();
    EXPECT_EQ(result.value(), c.value);
  }
  EXPECT_EQ(runner.invokes.back().argument, R"({"configPath":"p"})");
  // The 20s limit reaches the host in milliseconds. The empty cancel list shows that an answered
  // call is not cancelled as well.
  EXPECT_EQ(runner.invokes.back().timeoutMs, 20000u);
  EXPECT_TRUE(runner.cancelled.empty());
}

TEST_F(HostChannelsTest, ATimedOutCallIsCancelledAndItsLateAnswerDropped) {
  core::VirtualClock clock;
  core::ScopedClock scoped(clock);
  HostChannels channels(io.get_executor(), &runner.host);
  // No onInvoke is set, so nothing answers, and the two seconds pass on the virtual clock. The
  // nullptr argument must reach the host as the text "null".
  const auto result = clock.run(io, channels.invoke(kProxyServiceChannel, "tunLease", nullptr, 2s));
  EXPECT_EQ(result.status(), Status::timedOut);
  ASSERT_EQ(runner.cancelled.size(), 1u);
  EXPECT_EQ(runner.cancelled[0], runner.invokes[0].id);
  EXPECT_EQ(runner.invokes[0].argument, "null");
  // The late answer finds no call; nothing breaks.
  runner.endpoint->answer(runner.endpoint->app, runner.invokes[0].id, ZVK_ANSWER_REPLY, "{}");
  // An io_context that ran out of work stays stopped, and poll() would run nothing until it is
  // restarted.
  io.restart();
  io.poll();
}

// The nested scopes set the order of endings: first the subscriptions, then the handler, then the
// channels.
TEST_F(HostChannelsTest, StreamsListenWhileSubscribedAndCallsIntoTheAppAreAnswered) {
  std::vector<Json> lines;
  {
    HostChannels channels(io.get_executor(), &runner.host);
    auto handler = channels.handle(kCliBridgeChannel, [](std::string method, Json arg) -> Task<CallResult> {
      if (method == "fail") throw std::runtime_error("no");
      co_return CallResult::reply({{"method", method}, {"arg", arg}});
    });
    {
      auto a = channels.subscribe(kLogStreamChannel, [&](const Json& e) { lines.push_back(e); });
      // A second subscriber on the same stream, there to show that the host still gets a single
      // listen with 1 and a single one with 0.
      auto b = channels.subscribe(kLogStreamChannel, [](const Json&) {});
      // These six calls only queue work; the poll below runs it while both subscriptions and the
      // handler are still in place.
      runner.endpoint->event(runner.endpoint->app, kLogStreamChannel, R"("INFO started")");
      runner.endpoint->event(runner.endpoint->app, kLogStreamChannel, "not json");
      runner.endpoint->call(runner.endpoint->app, 1, kCliBridgeChannel, "status", R"({"v":1})");
      runner.endpoint->call(runner.endpoint->app, 2, kCliBridgeChannel, "fail", "null");
      runner.endpoint->call(runner.endpoint->app, 3, kQuickConnectChannel, "takeRequest", "null");
      runner.endpoint->call(runner.endpoint->app, 4, kCliBridgeChannel, "status", "{bad");
      io.restart();
      io.poll();
    }
    io.restart();
    io.poll();
  }
  // The event that was not JSON reached no subscriber.
  EXPECT_EQ(lines, std::vector<Json>{"INFO started"});
  EXPECT_EQ(runner.listens, (std::vector<std::pair<std::string, int>>{{kLogStreamChannel, 1}, {kLogStreamChannel, 0}}));
  ASSERT_EQ(runner.answers.size(), 4u);
  EXPECT_EQ(runner.answers[0], (std::pair<int, std::string>{ZVK_ANSWER_REPLY, R"({"method":"status","arg":{"v":1}})"}));
  // A handler that throws still yields an answer, with the exception's text as its message.
  EXPECT_EQ(runner.answers[1].first, ZVK_ANSWER_ERROR);
  EXPECT_EQ(Json::parse(runner.answers[1].second)["message"], "no");
  // Call 3 names a channel without a handler, so it is missing; call 4 has one, but its argument
  // does not parse, so it is an error.
  EXPECT_EQ(runner.answers[2].first, ZVK_ANSWER_MISSING);
  EXPECT_EQ(runner.answers[3].first, ZVK_ANSWER_ERROR);
  EXPECT_EQ(runner.endpoint, nullptr);  // unbound when the channels end
}

// Both hosts must be refused in the constructor: a version one too high, and no host.
TEST_F(HostChannelsTest, AHostOfAnotherVersionIsRefused) {
  runner.host.abi_version = ZVK_RUNNER_ABI_VERSION + 1;
  EXPECT_THROW(HostChannels(io.get_executor(), &runner.host), std::invalid_argument);
  EXPECT_THROW(HostChannels(io.get_executor(), nullptr), std::invalid_argument);
}

}  // namespace
}  // namespace zvk::runner
