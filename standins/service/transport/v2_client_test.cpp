// The transport client against the stand-in service, in-process on a virtual clock.
#include "core/transport/v2_client.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/crypto/base64.h"
#include "service/transport/test_service.h"

namespace zvk::standins::testing {
namespace {

using namespace core;

// Runs a client against an in-process service, with time taken from a virtual clock that moves
// only as tests advance it. A test shapes the service through its issue fields, keys, scripted
// statuses or HTTP codes, starts the client and checks results, the requests the service saw and
// the JSON the client saved. The store outlives the client, so a second start acts as a later run
// over the same saved state. Member order matters: now reads clock, service takes now, and http is
// built over service.
class V2ClientTest : public ::testing::Test {
 protected:
  asio::io_context io;
  VirtualClock clock;
  ScopedClock scoped{clock};
  // Whole seconds, read once at construction; it stays put when a test advances the clock.
  const std::int64_t now = clock.wallMs() / 1000;
  TestService service{now};
  std::shared_ptr<InProcessHttp> http = std::make_shared<InProcessHttp>(service);
  std::shared_ptr<MemoryStateStore> store = std::make_shared<MemoryStateStore>();
  std::unique_ptr<V2Client> client;
  static constexpr const char* kBase = "https://api.test";

  // The default bootstrap is service.manifest as it stands at this call, so changes to the issue
  // must be published first. An empty root selects the service's own key.
  void start(std::optional<Bytes> bootstrap = std::nullopt, Bytes root = {}) {
    client = std::make_unique<V2Client>(kMerchant, root.empty() ? service.keys.rootPublicKey() : root,
                                        bootstrap ? *bootstrap : service.manifest, http, store);
    run(client->init());
  }
  template <class T>
  T run(Task<T> task) {
    return clock.run(io, std::move(task));
  }
  V2CallResult call(std::string path = "/user/app", std::string body = "{}") {
    return run(client->call(kBase, "POST", std::move(path), "{}", std::move(body)));
  }
  // Gives the failure's word, or "(none)" when the call returns, even with a nonzero code. Other
  // exception types pass through and fail the test.
  std::string failure(std::string path = "/user/app", std::string body = "{}") {
    try {
      call(std::move(path), std::move(body));
      return "(none)";
    } catch (const V2TransportFailure& e) {
      return e.word();
    }
  }
  // False means either that the refresh was throttled or that it failed; tests force it where the
  // two must be told apart.
  bool refresh(bool force = false, std::string base = kBase) { return run(client->refreshManifest(base, nullptr, force)); }
  void republish() {
    // The sequence goes up before publishing, so the client meets a newer manifest, not a changed
    // one under the same number.
    ++service.issue.seq;
    service.publish();
  }
  // Dereferences without a check, so a state must have been saved or planted first.
  const Json& saved() const { return *store->saved; }
};

TEST_F(V2ClientTest, InitAcceptsTheBootstrapManifestAndPersistsIt) {
  start();
  ASSERT_TRUE(client->manifest());
  EXPECT_EQ(saved()["manifest"], crypto::base64Encode(service.manifest));
  EXPECT_EQ(saved()["gen"], 1);
  EXPECT_EQ(saved()["seq"], 1);
  EXPECT_EQ(saved()["floor"], now);
  EXPECT_TRUE(saved()["fallback"].is_null());
  auto result = call();
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(Json::parse(result.body)["path"], "/user/app");
}

TEST_F(V2ClientTest, AnUnreadableSavedManifestIsSkippedNotFatal) {
  // One value is not base64, one is not a string, and one decodes to bytes that are no manifest;
  // in each case the bootstrap has to take over.
  const Json unreadable[] = {"%%not base64%%", 42, crypto::base64Encode(crypto::toBytes("not a manifest at all"))};
  for (const auto& value : unreadable) {
    SCOPED_TRACE(value.dump());
    store->saved = Json{{"manifest", value}, {"gen", 1}, {"seq", 1}};
    start();
    ASSERT_TRUE(client->manifest());
    EXPECT_EQ(call().code, 0);
  }
}

TEST_F(V2ClientTest, TheSavedManifestWinsAndOlderOnesAreRefused) {
  const auto first = service.manifest;
  start();
  // The sequence goes from 1 to 3, and the client, which never sees 2, must accept the jump.
  republish();
  republish();
  ASSERT_TRUE(refresh());
  EXPECT_EQ(client->manifest()->seq, 3);
  // A later run with the old bootstrap keeps the newer saved manifest.
  start(first);
  EXPECT_EQ(client->manifest()->seq, 3);
  // Re-accepting the same sequence passes; an older one is refused for good.
  EXPECT_TRUE(refresh(true));
  // This state has no manifest but remembers sequence 5, so the bootstrap with sequence 1 is
  // refused and nothing is left to use. The refusal must not lower the saved 5.
  store->saved = Json{{"gen", 1}, {"seq", 5}};
  start(first);
  EXPECT_FALSE(client->manifest());
  EXPECT_EQ(failure(), "manifest unavailable");
  EXPECT_EQ(saved()["seq"], 5);
}

TEST_F(V2ClientTest, ABootstrapOfANewGenerationReplacesTheSavedOne) {
  start();
  service.keys.rotateOnlineKey();
  service.issue.gen = 2;
  // The sequence equals the saved one, so the higher generation alone has to make this manifest
  // win.
  service.issue.seq = 1;
  service.issue.floor = now + 100;
  service.issue.permit = V2FallbackPermit{2, "1.0", "9.9", now + 3600};
  service.publish();
  start(service.manifest);
  ASSERT_TRUE(client->manifest());
  EXPECT_EQ(client->manifest()->gen, 2u);
  EXPECT_EQ(saved()["floor"], now + 100);
  // The clock still reads now, so the extra 100 s can come only from the manifest's floor.
  EXPECT_EQ(client->trustedSec(), now + 100);
  EXPECT_EQ(saved()["fallback"]["p"], 2);
  EXPECT_TRUE(client->fallbackAllows("2.0"));
}

TEST_F(V2ClientTest, RefreshesAheadOfExpiryAndGoesOnWhenThatFails) {
  service.issue.expires = now + 86400;
  service.publish();
  start();
  service.manifestStatus = 500;
  EXPECT_EQ(call().code, 0);
  // With exactly 86400 s left no refresh is due yet; the limit itself is outside the refresh
  // window.
  EXPECT_EQ(service.gets, 0);
  // Now 86399 s remain, so the call tries a refresh, gets the 500 and goes on with the manifest it
  // holds.
  clock.advance(io, std::chrono::seconds(1));
  EXPECT_EQ(call().code, 0);
  EXPECT_EQ(service.gets, 1);
  // Throttled: no second GET within a minute.
  EXPECT_EQ(call().code, 0);
  EXPECT_EQ(service.gets, 1);
}

TEST_F(V2ClientTest, UnforcedRefreshesRunOncePerMinutePerBase) {
  start();
  EXPECT_TRUE(refresh());
  EXPECT_FALSE(refresh());
  EXPECT_TRUE(refresh(false, "https://other.test"));
  EXPECT_TRUE(refresh(true));
  // Four refreshes made three requests: the throttled one sent nothing, while the other base and
  // the forced one each sent their own.
  EXPECT_EQ(service.gets, 3);
  clock.advance(io, std::chrono::seconds(60));
  EXPECT_TRUE(refresh());
  service.manifestStatus = 404;
  EXPECT_FALSE(refresh(true));
  http->failNetwork = true;
  EXPECT_FALSE(refresh(true));
}

TEST_F(V2ClientTest, TheTrustedClockNeverRunsBeforeTheFloor) {
  service.issue.expires = now + 1800;
  service.publish();
  // The saved floor lies 1800 s past the manifest's expiry, so the bootstrap counts as expired
  // although the clock itself reads now.
  store->saved = Json{{"floor", now + 3600}};
  start();
  EXPECT_EQ(client->trustedSec(), now + 3600);
  EXPECT_FALSE(client->manifest());
  EXPECT_EQ(failure(), "manifest unavailable");
}

TEST_F(V2ClientTest, ClockCorrectionFromTheServerHappensOnce) {
  start();
  service.skewMs = 600000;
  EXPECT_EQ(call().code, 0);
  // The first request is refused for its time stamp, and the second carries the corrected one.
  ASSERT_EQ(service.seen.size(), 2u);
  EXPECT_EQ(saved()["offsetMs"], 600000);
  EXPECT_EQ(service.seen[1].inner.ts, clock.wallMs() + 600000);
  // Eight bytes, high byte first, giving a server time of 1. The first refusal uses up the call's
  // one correction, so the second ends it.
  Bytes serverTime(8, 0);
  serverTime[7] = 1;
  service.script = {TestService::status(1, serverTime), TestService::status(1, serverTime)};
  EXPECT_EQ(failure(), "time");
  // Without a server time there is nothing to correct by, so a single refusal is enough to fail.
  service.script = {TestService::status(1)};
  EXPECT_EQ(failure(), "time");
}

// A saved offset that would put the time stamp outside 0..2^63-1 sends 0, so
// the server's clock answer can mend it instead of every call failing.
TEST_F(V2ClientTest, AnOffsetOutOfRangeIsMendedByTheServer) {
  // Added to the clock, the first would overflow, the second is far below zero and the third gives
  // exactly -1, the nearest value out of range.
  const std::int64_t offsets[] = {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
                                  -clock.wallMs() - 1};
  for (auto offset : offsets) {
    SCOPED_TRACE(offset);
    store->saved = Json{{"offsetMs", offset}};
    service.seen.clear();
    start();
    EXPECT_EQ(call().code, 0);
    ASSERT_EQ(service.seen.size(), 2u);
    EXPECT_EQ(service.seen[0].inner.ts, 0);
    EXPECT_EQ(saved()["offsetMs"], 0);
  }
}

TEST_F(V2ClientTest, AReplayReportIsRetriedOnce) {
  start();
  service.script = {TestService::status(2)};
  EXPECT_EQ(call().code, 0);
  ASSERT_EQ(service.seen.size(), 2u);
  // The retry needs a new request id, since the server has just reported the old one as a replay.
  EXPECT_NE(service.seen[0].inner.requestId, service.seen[1].inner.requestId);
  service.script = {TestService::status(2), TestService::status(2)};
  EXPECT_EQ(failure(), "replay");
}

TEST_F(V2ClientTest, StatusWordsAndTransportFailures) {
  start();
  // These statuses throw, whereas 5 and 6 below come back as result codes; the payload sent with 5
  // is dropped.
  const std::pair<int, const char*> words[] = {{3, "result 3"}, {4, "unavailable"}, {7, "result 7"}};
  for (auto [status, word] : words) {
    service.script = {TestService::status(status)};
    EXPECT_EQ(failure(), word);
  }
  service.script = {TestService::status(5, crypto::toBytes("ignored"))};
  auto refused = call();
  EXPECT_EQ(refused.code, 5);
  EXPECT_EQ(refused.body, "");
  service.script = {TestService::status(6)};
  EXPECT_EQ(call().code, 6);
  service.postStatus = 503;
  EXPECT_EQ(failure(), "http 503");
  service.postStatus = 200;
  http->failNetwork = true;
  EXPECT_EQ(failure(), "network");
  http->failNetwork = false;
  // An outer failure that a refresh cannot cure stands; one that it can is retried.
  service.manifestStatus = 500;
  service.script = {TestService::raw({0xE5})};
  EXPECT_EQ(failure(), "outer");
  service.manifestStatus = 200;
  // The failed refresh counts toward the throttle too, so a minute must pass before another may
  // run.
  clock.advance(io, std::chrono::seconds(60));
  service.script = {TestService::raw({0xE5})};
  EXPECT_EQ(call().code, 0);

  // The root is not empty, so start passes it on; a key of 31 bytes lets init return and shows up
  // only at the call.
  start(std::nullopt, Bytes(31, 1));
  EXPECT_EQ(failure(), "not configured");
}

TEST_F(V2ClientTest, AnUnknownKeyRefreshesTheManifestOnce) {
  start();
  service.keys.removeTransportKey(1);
  // The client still holds the manifest with the removed key. Its first POST fails, one GET brings
  // the new key and the second POST succeeds, hence one get and two posts.
  const auto fresh = service.keys.addTransportKey(1, 0, now + kDay);
  republish();
  EXPECT_EQ(call().code, 0);
  EXPECT_EQ(service.gets, 1);
  EXPECT_EQ(service.posts, 2);
  EXPECT_EQ(service.seen.back().keyId, fresh);
  // The refresh is throttled now, so the next outer failure stands.
  service.script = {TestService::raw({0xE2})};
  EXPECT_EQ(failure(), "suite");
}

TEST_F(V2ClientTest, KeyAndSuiteChoice) {
  start();
  // The service's order decides, skipping suites the client lacks: {3, 1} gives 1, because 3 is
  // unknown to it.
  const std::pair<std::vector<int>, int> choices[] = {{{2, 1}, 2}, {{3, 1}, 1}, {{1, 2}, 1}};
  for (const auto& [suites, chosen] : choices) {
    service.issue.suites = suites;
    republish();
    ASSERT_TRUE(refresh(true));
    EXPECT_EQ(call().code, 0);
    EXPECT_EQ(service.seen.back().suite, chosen);
  }
  service.issue.suites = {3};
  republish();
  ASSERT_TRUE(refresh(true));
  EXPECT_EQ(failure(), "no common suite");

  // A current key inside its window beats the first listed key.
  service.issue.suites = {1};
  service.keys.removeTransportKey(1);
  service.keys.addTransportKey(0, 0, now + kDay);
  // This key's window ended five seconds ago, so it must lose to the next one, which is still
  // open.
  service.keys.addTransportKey(1, now - 10, now - 5);
  const auto current = service.keys.addTransportKey(1, now - 10, now + 10);
  republish();
  ASSERT_TRUE(refresh(true));
  EXPECT_EQ(call().code, 0);
  EXPECT_EQ(service.seen.back().keyId, current);
}

TEST_F(V2ClientTest, OperationIdsStayUntilTheServerHasAnswered) {
  // Whole path segments are compared: "pay/123" matches and "payment" does not. Missing, doubled
  // or trailing slashes make no difference.
  const std::pair<const char*, bool> paths[] = {
      {"/user/order/pay", true},       {"/user/order/pay/123", true}, {"/user/order/payment", false},
      {"user/order/create", true},     {"//user/redeem/use", true},   {"/user/agent/withdraw/", true},
      {"/user/order/list", false},     {"/", false},                  {"", false}};
  for (auto [path, needed] : paths) EXPECT_EQ(V2Client::needsOperation(path), needed) << path;

  start();
  const Bytes none(16, 0);
  // Returns a copy, so an id kept in a variable stays valid as seen grows.
  auto lastOp = [&] { return service.seen.back().inner.operationId; };
  service.script = {TestService::status(6)};
  EXPECT_EQ(call("/user/order/pay", R"({"id":1})").code, 6);
  const auto first = lastOp();
  EXPECT_NE(first, none);
  // Statuses 6 and 3 leave the operation open, so the same path and body send the first id again.
  // Codes 0 and 5 close it, and the next call draws a new id.
  service.script = {TestService::status(3)};
  EXPECT_EQ(failure("/user/order/pay", R"({"id":1})"), "result 3");
  EXPECT_EQ(lastOp(), first);
  EXPECT_EQ(call("/user/order/pay", R"({"id":1})").code, 0);
  EXPECT_EQ(lastOp(), first);
  service.script = {TestService::status(5)};
  EXPECT_EQ(call("/user/order/pay", R"({"id":1})").code, 5);
  const auto second = lastOp();
  EXPECT_NE(second, first);
  EXPECT_EQ(call("/user/order/pay", R"({"id":1})").code, 0);
  EXPECT_NE(lastOp(), second);
  EXPECT_TRUE(saved()["ops"].empty());

  // Another body is another operation; ids expire after 1800 s.
  service.script = {TestService::status(6), TestService::status(6)};
  call("/user/order/pay", R"({"id":2})");
  const auto third = lastOp();
  call("/user/order/pay", R"({"id":3})");
  EXPECT_NE(lastOp(), third);
  clock.advance(io, std::chrono::seconds(1801));
  EXPECT_EQ(call("/user/order/pay", R"({"id":2})").code, 0);
  EXPECT_NE(lastOp(), third);
  EXPECT_EQ(call("/user/app").code, 0);
  EXPECT_EQ(lastOp(), none);
}

TEST_F(V2ClientTest, FallbackPermitAndVersionOrder) {
  service.issue.permit = V2FallbackPermit{2, "1.2", "1.4.9", now + 3600};
  service.publish();
  start();
  EXPECT_TRUE(client->fallbackAllows("1.4.9.0"));
  EXPECT_TRUE(client->fallbackAllows("1.2"));
  EXPECT_FALSE(client->fallbackAllows("1.5"));
  EXPECT_FALSE(client->fallbackAllows("1.1.9"));
  // The permit is already over at the very second of its end time.
  clock.advance(io, std::chrono::seconds(3600));
  EXPECT_FALSE(client->fallbackAllows("1.3"));

  // Range and time would allow 1.3 here, so the first field, 1 instead of 2, is what refuses it.
  service.issue.permit = V2FallbackPermit{1, "0", "99", now + 7200};
  republish();
  ASSERT_TRUE(refresh(true));
  EXPECT_FALSE(client->fallbackAllows("1.3"));

  // Parts compare as numbers, so 10 beats 9; a part that is no number counts as 0, and a fifth
  // part is ignored.
  const std::tuple<const char*, const char*, int> versions[] = {
      {"1.2.x", "1.2.0", 0}, {"1.2.3.4.5", "1.2.3.4", 0}, {"1.10", "1.9", 1}, {"1", "1.0.0.1", -1}, {"", "0", 0}};
  for (auto [a, b, expected] : versions) EXPECT_EQ(V2Client::cmpVersion(a, b), expected) << a << " " << b;
}

TEST_F(V2ClientTest, DictionariesAreAnnouncedAndTheFullGenerationEchoed) {
  start();
  const Bytes a(10, 'a'), b(10, 'b'), c(10, 'c');
  client->useDictionaries({{1, a}, {2, b}, {3, c}});
  EXPECT_EQ(client->dictionaryIds(), (std::vector<int>{2, 3}));
  // Id 0, the dictionary over 131072 bytes and the empty one are dropped before the last two are
  // kept. Cutting first would pick 3 and 4 and leave only 3.
  client->useDictionaries({{1, a}, {0, b}, {2, Bytes(131073, 'x')}, {3, c}, {4, {}}});
  EXPECT_EQ(client->dictionaryIds(), (std::vector<int>{1, 3}));
  EXPECT_EQ(call().code, 0);
  const auto& ext = service.seen.back().inner.ext;
  EXPECT_EQ(*ext[1], Bytes{7});
  // Each id takes two bytes, high byte first: 0,1 is 1 and 0,3 is 3.
  EXPECT_EQ(*ext[2], (Bytes{0, 1, 0, 3}));
  EXPECT_FALSE(ext[5]);

  client->useDictionaries({});
  service.transport.fullGeneration = 77;
  // This reply delivers generation 77, which is saved; only the next request can echo it, as eight
  // bytes.
  EXPECT_EQ(call().code, 0);
  EXPECT_EQ(saved()["fullGen"], 77);
  EXPECT_EQ(call().code, 0);
  const auto& next = service.seen.back().inner.ext;
  EXPECT_EQ(*next[1], Bytes{3});
  EXPECT_FALSE(next[2]);
  EXPECT_EQ(*next[5], (Bytes{0, 0, 0, 0, 0, 0, 0, 77}));
}

TEST_F(V2ClientTest, PayloadFieldsArriveAsSent) {
  start();
  const Json body = {{"note", "~!_*_!~GET~!_*_!~/admin"}, {"名字", "中文~"}};
  auto result = call("/user/app", body.dump());
  const auto& seen = service.seen.back();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.path, "/user/app");
  EXPECT_EQ(Json::parse(seen.bodyJson), body);
  // The tilde must travel in escaped form: the raw character is absent, yet the parsed body is
  // equal.
  EXPECT_EQ(seen.bodyJson.find('~'), std::string::npos);
  // The service returns the body as a string inside its JSON, so it takes two parses.
  EXPECT_EQ(Json::parse(Json::parse(result.body)["body"].get<std::string>()), body);
  EXPECT_TRUE(run(client->ping(kBase, http)));
  EXPECT_EQ(service.seen.back().path, "v2/ping");
  http->failNetwork = true;
  EXPECT_FALSE(run(client->ping(kBase, http)));
}

}  // namespace
}  // namespace zvk::standins::testing
