// The loop's resolver against a name server on loopback that answers some
// names and never others: answers, stops that free everything, and lookups
// that do not wait behind one that hangs.
#include "api/request/name_lookup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "api/request/http_client.h"
#include "core/net/loopback_rule.h"
#include "api/testing/stub_name_server.h"
#include "core/async/clock.h"
#include "core/async/spawn.h"

namespace zvk::api {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

class NameLookupTest : public ::testing::Test {
 protected:
  void SetUp() override { NameLookup::useServers(server.address()); }
  void TearDown() override { NameLookup::useServers(""); }

  // The lookup, ended by a deadline on the process clock.
  Task<std::optional<NameLookup::Endpoints>> lookup(std::string host, std::chrono::milliseconds limit) {
    core::CancelToken deadline, done;
    core::spawnDetached(co_await asio::this_coro::executor, expire(limit, deadline, done));
    struct Disarm {
      core::CancelToken done;
      ~Disarm() { done.cancel(); }
    } disarm{done};
    std::vector<core::CancelToken> stops{deadline};
    co_return co_await NameLookup::until(NameLookup::current(), std::move(host), 443, std::move(stops));
  }

  static Task<void> expire(std::chrono::milliseconds limit, core::CancelToken deadline, core::CancelToken done) {
    const bool expired = co_await core::Clock::current().sleep(limit, done);
    if (expired) deadline.cancel();
  }

  static std::vector<std::string> addresses(const NameLookup::Endpoints& endpoints) {
    std::vector<std::string> out;
    for (const auto& e : endpoints) out.push_back(e.address().to_string());
    return out;
  }

  // Runs the loop until the task is done, not until it is empty (a hung lookup stays on it).
  template <class T>
  T runFor(Task<T> task) {
    std::optional<T> result;
    core::spawnDetached(io, [](Task<T> task, std::optional<T>& result) -> Task<void> {
      result.emplace(co_await std::move(task));
    }(std::move(task), result));
    io.restart();
    while (!result && io.run_one_for(10s) > 0) {
    }
    return result ? std::move(*result) : T{};
  }

  testing::StubNameServer server;
  asio::io_context io;
};

TEST_F(NameLookupTest, LiteralsLocalhostTheHostsFileAndTheServersAnswer) {
  // A name of the hosts file other than localhost, with its first address.
  std::string hostsName, hostsAddress;
  std::ifstream hosts("/etc/hosts");
  for (std::string line; hostsName.empty() && std::getline(hosts, line);) {
    std::istringstream fields(line.substr(0, line.find('#')));
    std::string address, name;
    fields >> address;
    while (fields >> name) {
      if (name.find("localhost") == std::string::npos) {
        hostsName = name, hostsAddress = address;
        break;
      }
    }
  }
  struct Case {
    std::string host;
    std::string first;
  } cases[] = {{"127.0.0.9", "127.0.0.9"}, {"::1", "::1"}, {"localhost", "127.0.0.1"},
               {"api.Localhost", "127.0.0.1"}, {"node-1.test", "127.0.0.1"},
               // The short forms the system resolver reads as addresses.
               {"127.1", "127.0.0.1"}, {"127.0.2", "127.0.0.2"}};
  for (const auto& c : cases) {
    const auto endpoints = core::runToEnd(io, lookup(c.host, 5s));
    ASSERT_TRUE(endpoints && !endpoints->empty()) << c.host;
    EXPECT_EQ(addresses(*endpoints).front(), c.first) << c.host;
    EXPECT_EQ(endpoints->front().port(), 443);
  }
  if (!hostsName.empty()) {
    const auto endpoints = core::runToEnd(io, lookup(hostsName, 5s));
    ASSERT_TRUE(endpoints) << hostsName;
    const auto all = addresses(*endpoints);
    EXPECT_NE(std::find(all.begin(), all.end(), asio::ip::make_address(hostsAddress).to_string()), all.end())
        << hostsName << " from the hosts file";
  }
  EXPECT_THROW(core::runToEnd(io, NameLookup::system("bad..name", 443)), boost::system::system_error);
}

TEST_F(NameLookupTest, ARequestToASilentServerAnswersAtItsTimeOutAndLeavesNothingBehind) {
  HttpClientOptions options;
  options.connectTimeoutMs = 300;
  HttpClient client(options);
  const auto start = Steady::now();
  try {
    core::runToEnd(io, client.request("GET", "http://silent.test:9/"));
    ADD_FAILURE() << "a silent name server answered";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.kind(), HttpError::Kind::connectTimeout) << e.fullText();
  }
  // runToEnd runs the loop until nothing is left: no socket or timer of the lookup outlives it.
  EXPECT_LT(Steady::now() - start, 1300ms);
  EXPECT_GE(server.questions(), 1);
}

Task<void> hang(core::CancelToken stop, bool& ended) {
  std::vector<core::CancelToken> stops{stop};
  co_await NameLookup::until(NameLookup::current(), "silent-forever.test", 443, std::move(stops));
  ended = true;
}

TEST_F(NameLookupTest, LookupsAfterOneThatHangsEachFinishOnTheirOwnTime) {
  core::CancelToken stopHung;
  bool hungEnded = false;
  core::spawnDetached(io, hang(stopHung, hungEnded));
  for (int i = 0; i < 10; ++i) {
    const auto start = Steady::now();
    const auto endpoints = runFor(lookup("node-" + std::to_string(i) + ".test", 5s));
    const auto silent = runFor(lookup("silent-" + std::to_string(i) + ".test", 200ms));
    const bool answered = endpoints && !endpoints->empty() && !silent;
    EXPECT_TRUE(answered) << i;
    EXPECT_LT(Steady::now() - start, 1500ms) << "lookup " << i << " waited behind the hung one";
    EXPECT_FALSE(hungEnded);
  }
  stopHung.cancel();
  const auto start = Steady::now();
  io.restart();
  io.run();
  EXPECT_TRUE(hungEnded);
  EXPECT_LT(Steady::now() - start, 500ms);
}

TEST_F(NameLookupTest, UnderTheLoopbackRuleNamesLeaveOnlyForTheRunsOwnServers) {
  core::LoopbackRule::enforce(true);
  core::LoopbackRule::clearRefusals();
  // The run's own server may be asked; its answers are loopback.
  EXPECT_TRUE(core::runToEnd(io, lookup("node-1.test", 5s)));
  // Another server may not: only the hosts file answers, and the rest is refused and recorded.
  NameLookup::useServers("192.0.2.53");
  EXPECT_TRUE(core::runToEnd(io, lookup("localhost", 5s)));
  const auto shortForm = core::runToEnd(io, lookup("127.1", 5s));
  ASSERT_TRUE(shortForm && shortForm->size() == 1);
  EXPECT_EQ(shortForm->front().address().to_string(), "127.0.0.1");
  // Not short forms: a part too large for its bytes, a fifth part, a sign.
  for (const char* name : {"127.256.1", "127.16777216", "1.2.3.4.5", "127.+1"}) {
    EXPECT_THROW(core::runToEnd(io, lookup(name, 5s)), boost::system::system_error) << name;
  }
  try {
    core::runToEnd(io, lookup("api.zevkaro.example", 5s));
    ADD_FAILURE() << "a lookup left loopback";
  } catch (const boost::system::system_error& e) {
    EXPECT_NE(std::string(e.what()).find("outside loopback"), std::string::npos) << e.what();
  }
  // A dial off loopback is refused at the lookup seam, whatever answered.
  EXPECT_THROW(core::runToEnd(io, lookup("198.51.100.7", 5s)), boost::system::system_error);
  EXPECT_EQ(core::LoopbackRule::refusals(),
            (std::vector<std::string>{"lookup 127.256.1", "lookup 127.16777216", "lookup 1.2.3.4.5", "lookup 127.+1",
                                      "lookup api.zevkaro.example", "dial 198.51.100.7 198.51.100.7"}));
  core::LoopbackRule::clearRefusals();
  core::LoopbackRule::enforce(std::nullopt);
}

}  // namespace
}  // namespace zvk::api
