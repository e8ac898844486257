// V2Client::call end to end: real sockets on 127.0.0.1, the stand-in service's
// transport behind a small HTTP server.
#include <gtest/gtest.h>

#include "core/async/spawn.h"
#include "service/transport/test_service.h"

namespace zvk::standins::testing {
namespace {

using namespace core;

// Declaration order matters here, since members are built from top to bottom: the service needs
// now, the server's handler calls into the service, and the client takes the service's root key
// and first manifest. The client therefore starts with a manifest in hand, and service.gets counts
// just the later fetches.
class LoopbackRoundTrip : public ::testing::Test {
 protected:
  asio::io_context io;
  const std::int64_t now = Clock::current().wallMs() / 1000;
  TestService service{now};
  LoopbackHttpServer server{io, [this](const LoopbackRequest& r) { return service.handle(r); }};
  std::shared_ptr<LoopbackV2Http> http = std::make_shared<LoopbackV2Http>();
  std::shared_ptr<MemoryStateStore> store = std::make_shared<MemoryStateStore>();
  V2Client client{kMerchant, service.keys.rootPublicKey(), service.manifest, http, store};

  // Runs one step of the scenario on the loop, bounded in real time.
  template <class T>
  T run(Task<T> task) {
    // Both locals are captured by reference in the completion handler, and the loop below polls
    // them to learn that the task has ended.
    std::optional<T> result;
    std::exception_ptr error;
    asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T value) {
      error = e;
      if (!e) result.emplace(std::move(value));
    });
    // An io_context that ran out of work stays stopped, and run_one_for would then return 0 at
    // once. Restarting clears that state before each step.
    io.restart();
    // Handlers run one at a time, so the loop can leave as soon as the task ends although the
    // server still has an accept pending. The 10 seconds bound the wait for each single handler,
    // not the whole step.
    while (!result && !error && io.run_one_for(std::chrono::seconds(10)) > 0) {
    }
    if (error) std::rethrow_exception(error);
    if (!result) throw std::runtime_error("the step did not finish");
    return std::move(*result);
  }
  V2CallResult call(std::string path = "/user/app", std::string body = "{}") {
    return run(client.call(server.baseUrl(), "POST", std::move(path), R"({"X-Client":"t"})", std::move(body)));
  }
  // Gives the failure word of a call that must fail. A call that succeeds yields "(none)", which
  // matches no expected word; exceptions of other types pass through and fail the test.
  std::string failure() {
    try {
      call();
      return "(none)";
    } catch (const V2TransportFailure& e) {
      return e.word();
    }
  }
  void SetUp() override { run(init()); }
  // run() stores the task's value in an optional, so this wraps the client's init in a task that
  // has a value.
  Task<bool> init() {
    co_await client.init();
    co_return true;
  }
};

TEST_F(LoopbackRoundTrip, RotatedKeysSkewedClockAndReplayAreHandled) {
  // The service rotated its transport key after the client's bootstrap and
  // runs ten minutes ahead.
  service.keys.removeTransportKey(1);
  // Ids are not reused: the service's constructor took 1, so this key gets 2 while the client
  // still seals for 1. The manifest is a snapshot, so publish() has to follow the key and seq
  // changes.
  const auto fresh = service.keys.addTransportKey(1, 0, now + kDay);
  service.issue.seq = 2;
  service.publish();
  service.skewMs = 600000;

  auto result = call("/user/app", R"({"q":"中文~"})");
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(Json::parse(result.body)["path"], "/user/app");
  EXPECT_EQ(Json::parse(Json::parse(result.body)["body"].get<std::string>())["q"], "中文~");
  EXPECT_EQ(service.gets, 1);
  // Post 1 names the removed key and gets 0xE1, which leads to the one GET. Post 2 opens, but its
  // clock is 600000 ms behind with 300000 allowed, so it gets status 1 and the server time. Post 3
  // is served.
  EXPECT_EQ(service.posts, 3);  // unknown key, then clock correction, then the answer
  EXPECT_EQ(client.manifest()->seq, 2);
  EXPECT_EQ(service.seen.back().keyId, fresh);
  const auto offset = client.state()["offsetMs"].get<std::int64_t>();
  EXPECT_NEAR(static_cast<double>(offset), 600000.0, 5000.0);

  // Status 2 is what a repeated request id gets. The client sends again by itself, so this one
  // call adds two posts: 3 + 2 = 5.
  service.script = {TestService::status(2)};
  EXPECT_EQ(call().code, 0);
  EXPECT_EQ(service.posts, 5);
}

TEST_F(LoopbackRoundTrip, OperationIdsAndBothSuites) {
  service.script = {TestService::status(6)};
  EXPECT_EQ(call("/user/order/create", R"({"plan":3})").code, 6);
  // The same call after status 6 must carry the same operation id, so that a repeat can be
  // recognised. Once it is answered with 0, the next identical call is a new operation with a new
  // id.
  const auto op = service.seen.back().inner.operationId;
  EXPECT_NE(op, Bytes(16, 0));
  EXPECT_EQ(call("/user/order/create", R"({"plan":3})").code, 0);
  EXPECT_EQ(service.seen.back().inner.operationId, op);
  EXPECT_EQ(call("/user/order/create", R"({"plan":3})").code, 0);
  EXPECT_NE(service.seen.back().inner.operationId, op);

  for (int suite : {2, 1}) {
    // Offering a single suite forces the client's choice. The seq rises with each round, 2 for
    // suite 2 and 3 for suite 1, so each manifest is newer than the one the client holds.
    service.issue.suites = {suite};
    ++service.issue.seq;
    service.publish();
    ASSERT_TRUE(run(client.refreshManifest(server.baseUrl(), nullptr, true)));
    EXPECT_EQ(call().code, 0);
    EXPECT_EQ(service.seen.back().suite, suite);
  }
}

TEST_F(LoopbackRoundTrip, TamperedAndTruncatedAnswersAreRefused) {
  struct Case {
    const char* name;
    TestService::Scripted answer;
    const char* word;
  };
  // A sealed answer is 1 marker byte, 12 nonce bytes, the ciphertext and a 16-byte tag, so 29 is
  // the least length. Index 3 lies in the nonce and the last byte in the tag. Cutting one byte
  // still leaves more than 29, so that case reaches authentication, while 20 bytes fail on length.
  const Case cases[] = {
      {"flipped tag bit", TestService::altered([](Bytes& b) { b.back() ^= 1; }), "response auth"},
      {"flipped nonce bit", TestService::altered([](Bytes& b) { b[3] ^= 0x40; }), "response auth"},
      {"last byte cut", TestService::altered([](Bytes& b) { b.pop_back(); }), "response auth"},
      {"cut below 29 bytes", TestService::altered([](Bytes& b) { b.resize(20); }), "response format"},
      {"empty", TestService::raw({}), "response format"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.script = {c.answer};
    EXPECT_EQ(failure(), c.word);
  }
  // Outer failures: a refresh is tried once, then the word stands.
  service.manifestStatus = 503;
  service.script = {TestService::raw({0xE2})};
  EXPECT_EQ(failure(), "suite");
  service.postStatus = 502;
  EXPECT_EQ(failure(), "http 502");
  service.postStatus = 200;
  server.stop();
  EXPECT_EQ(failure(), "network");
}

}  // namespace
}  // namespace zvk::standins::testing

namespace zvk::standins::testing {
namespace {

TEST_F(LoopbackRoundTrip, AnswersArriveInEveryCompressionMode) {
  const auto dictionary = crypto::toBytes(std::string(R"({"code":0,"method":"POST","path":"/user/app","body":)") +
                                          std::string(2000, 'n'));
  // Both sides hold the dictionary under id 5: the service to compress with it, the client to
  // announce it and to decompress.
  service.transport.addDictionary(5, dictionary);
  client.useDictionaries({{5, dictionary}});
  const Json body = {{"nodes", std::string(50000, 'n')}, {"名称", "节点"}};
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    service.transport.compression = mode;
    auto result = call("/user/app", body.dump());
    ASSERT_EQ(result.code, 0);
    EXPECT_EQ(Json::parse(Json::parse(result.body)["body"].get<std::string>()), body);
  }
  // A dictionary the client never announced.
  service.script = {[](const OpenedRequest& r, TestService& s) {
    StandinAnswer answer;
    answer.body = crypto::toBytes("{}");
    answer.compression = 2;
    answer.dictionaryId = 6;
    // The service must hold dictionary 6, or seal() would throw before any answer left. The client
    // knows just 5, so the refusal tested here is its own.
    s.transport.addDictionary(6, Bytes(100, 'd'));
    return s.transport.seal(r, answer);
  }};
  try {
    call();
    ADD_FAILURE();
  } catch (const V2Error& e) {
    EXPECT_EQ(e.message(), "服务端用了未声明的字典");
  }
}

}  // namespace
}  // namespace zvk::standins::testing
