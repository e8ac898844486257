// The whole service loop on the in-memory platform and its virtual clock:
// lease times, idle connections, readiness waits and stops without real waits.
#include <gtest/gtest.h>

#include <sstream>

#include "coresvc/config/config_test_support.h"
#include "coresvc/json/json.h"
#include "coresvc/platform/fake/fake_platform.h"
#include "coresvc/service/service_main.h"

namespace zvk::coresvc {
namespace {

constexpr char16_t kRunner[] = u"C:\\Program Files\\Zevkaro\\Zevkaro.exe";
constexpr char16_t kCore[] = u"C:\\Program Files\\Zevkaro\\bin\\zevkarosox64.exe";
constexpr char16_t kLog[] = u"C:\\ProgramData\\Zevkaro\\core\\service.log";
constexpr char16_t kLaunch[] = u"C:\\ProgramData\\Zevkaro\\core\\launch.json";

// Builds a frame as the pipe carries it: the body's length in four little-endian bytes, then the
// body. A body of 300 bytes, 0x12C, gets the prefix 2C 01 00 00.
std::string frame(std::string_view body) {
  uint32_t n = static_cast<uint32_t>(body.size());
  return std::string{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                     static_cast<char>((n >> 16) & 0xFF), static_cast<char>(n >> 24)} +
         std::string(body);
}

// Splits what the service sent back into frame bodies. Only three of the four length bytes are
// read, which covers replies below 16 MiB, and a rest of fewer than four bytes ends the loop.
std::vector<std::string> bodies(const std::string& stream) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at + 4 <= stream.size();) {
    uint32_t n = static_cast<unsigned char>(stream[at]) | static_cast<unsigned char>(stream[at + 1]) << 8 |
                 static_cast<unsigned char>(stream[at + 2]) << 16;
    out.push_back(stream.substr(at + 4, n));
    at += 4 + n;
  }
  return out;
}

// The marker for an unreadable reply equals no result word, so such a reply fails the comparison
// and shows up in its message.
std::string resultOf(const std::string& reply) {
  JsonValue v;
  return json_parse(reply, v) ? json_member(v, "result").text : "(bad reply)";
}

const std::string kStart = std::string(R"({"cmd":"start","config":)") + std::string(testing::kValidConfig) + "}";
const std::string kStatus = R"({"cmd":"status"})";

// Each test first scripts its clients and events at virtual times in milliseconds, then calls
// run(), which plays the script through service_main, and finally inspects replies, log, files and
// processes. Events that check something midway are lambdas given to p.at, and they run inside
// run().
class ServiceLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    p.installLayout();
    // The 7 is the logon session. Leases belong to the session, so tests use another number for a
    // stranger and the same one for a second process of the owner.
    runner = p.addProcess(kRunner, 7);
    // The fake core listens 300 ms after its launch unless a test says otherwise.
    p.onLaunch = [this](uint32_t pid) {
      launches.push_back(pid);
      // The behaviour is looked up when the core is launched, so a test can set it any time before
      // that. A value without a branch, such as "silent", gives a core that lives on but never
      // listens.
      if (coreBehaviour == "listen") {
        p.after(300, [this, pid] {
          p.processes[pid].v4 = {{0, 9090, true}, {0, 7890, true}};
          p.adapters[u"zevkaro-tun"] = 1;
        });
      } else if (coreBehaviour == "exit") {
        p.after(100, [this, pid] { p.processes[pid].ended = true; });
      } else if (coreBehaviour == "foreign-controller") {
        // Differs from "listen" in the flag on port 9090 and in the adapter, which does not
        // appear.
        p.after(300, [this, pid] { p.processes[pid].v4 = {{0, 9090, false}, {0, 7890, true}}; });
      }
    };
  }

  uint32_t run() { return service_main(p); }

  std::vector<std::string> logWords() {
    std::vector<std::string> words;
    std::istringstream in(p.files.count(kLog) ? p.files[kLog].content : "");
    // A log line is a time, a space, a word and CRLF. getline takes the line feed, and the 2 in
    // the length accounts for the space and the carriage return. For "T online" with its carriage
    // return, 9 characters with the space at 1, the length is 9 - 1 - 2 = 6, which is "online".
    for (std::string line; std::getline(in, line);) words.push_back(line.substr(line.find(' ') + 1, line.size() - line.find(' ') - 2));
    return words;
  }

  std::vector<std::string> results(const std::shared_ptr<FakePlatform::PipeClient>& c) {
    std::vector<std::string> out;
    for (const auto& b : bodies(c->fromService)) out.push_back(resultOf(b));
    return out;
  }

  // Looks at each core launched so far, so a replaced core that was left running counts as alive
  // too.
  bool coreAlive() {
    for (uint32_t pid : launches) {
      if (!p.processes[pid].ended) return true;
    }
    return false;
  }

  FakePlatform p;
  uint32_t runner = 0;
  std::string coreBehaviour = "listen";
  // Process ids in launch order; the hook in SetUp fills it, so it is empty until run() has
  // started a core.
  std::vector<uint32_t> launches;
};

TEST_F(ServiceLoop, OwnerReconnectsWithinTheLeaseAndKeepsItsCore) {
  auto first = p.clientArrives(2000, runner);
  p.clientSends(2100, first, frame(kStart));
  p.clientCloses(3000, first);
  auto again = p.clientArrives(8000, runner);  // 5 s after the end of the first connection
  // This status claims the lease and clears the deadline of 13000 set when the first connection
  // ended. The ten seconds then count afresh from the close at 8200.
  p.clientSends(8100, again, frame(kStatus));
  p.clientCloses(8200, again);
  EXPECT_EQ(run(), 0u);
  EXPECT_EQ(results(first), std::vector<std::string>{"running"});
  EXPECT_EQ(results(again), std::vector<std::string>{"running"});
  auto a = bodies(first->fromService)[0], b = bodies(again->fromService)[0];
  EXPECT_EQ(a, b);  // same secret and ports
  EXPECT_EQ(launches.size(), 1u);
  // After the second connection the lease runs out with nobody around.
  EXPECT_EQ(logWords(), (std::vector<std::string>{"online", "running", "lease_expired", "stopped", "offline"}));
  EXPECT_FALSE(coreAlive());
  EXPECT_FALSE(p.files.count(kLaunch));
}

TEST_F(ServiceLoop, LeaseRunsOutTenSecondsAfterTheOwnerLeaves) {
  auto first = p.clientArrives(2000, runner);
  p.clientSends(2100, first, frame(kStart));
  p.clientCloses(3000, first);
  uint64_t stoppedAt = 0;
  // The owner leaves at 3000 and leaseMs is 10000, so the lease ends at 13000. The core must live
  // one millisecond before that and be gone by 13300, which leaves room for a loop poll of 200 ms.
  p.at(12999, [&] { EXPECT_TRUE(coreAlive()); });
  p.at(13300, [&] { stoppedAt = coreAlive() ? 0 : p.now; });
  auto late = p.clientArrives(14000, runner);
  p.clientSends(14100, late, frame(kStatus));
  p.clientCloses(14200, late);
  run();
  EXPECT_NE(stoppedAt, 0u);
  EXPECT_EQ(results(late), std::vector<std::string>{"idle"});
}

TEST_F(ServiceLoop, OtherSessionsAreBusyUntilTheLeaseEnds) {
  uint32_t stranger = p.addProcess(kRunner, 8);  // the runner, in another logon session
  uint32_t sibling = p.addProcess(kRunner, 7);   // a second runner process of the owner's session
  auto owner = p.clientArrives(2000, runner);
  p.clientSends(2100, owner, frame(kStart));
  p.clientCloses(3000, owner);
  auto other = p.clientArrives(4000, stranger);
  // All four requests arrive in one write, so this also covers several frames waiting at once.
  // Version is answered even for a stranger because handle_request replies to it before checking
  // the owner.
  p.clientSends(4100, other, frame(kStatus) + frame(kStart) + frame(R"({"cmd":"stop"})") + frame(R"({"cmd":"version"})"));
  p.clientCloses(4200, other);
  auto same = p.clientArrives(5000, sibling);
  // Another process id but the same logon session, so it counts as the owner and may stop the
  // core.
  p.clientSends(5100, same, frame(R"({"cmd":"stop"})"));
  p.clientCloses(5200, same);
  run();
  EXPECT_EQ(results(other), (std::vector<std::string>{"busy", "busy", "busy", "ok"}));
  EXPECT_EQ(bodies(other->fromService)[3], R"({"result":"ok","version":"1/1.13.3330"})");
  EXPECT_EQ(results(same), std::vector<std::string>{"stopped"});
  EXPECT_FALSE(coreAlive());
}

TEST_F(ServiceLoop, IdleConnectionsAreDroppedButTheOwnerMayStaySilent) {
  auto idle = p.clientArrives(2000, runner);
  uint64_t droppedAt = 0;
  // With idleMs at 2000, the silence is used up at 4000 and the drop follows at the next poll: not
  // yet at 4001, done by 4100.
  p.at(4001, [&] { EXPECT_FALSE(idle->served); });
  p.at(4100, [&] { droppedAt = idle->served ? p.now : 0; });
  auto owner = p.clientArrives(5000, runner);
  p.clientSends(5100, owner, frame(kStart));
  // Nearly 60 s without a frame is far beyond idleMs, but a connection that holds the lease is
  // exempt from that limit.
  p.clientSends(65000, owner, frame(kStatus));  // a minute of silence later
  p.clientCloses(65100, owner);
  run();
  EXPECT_NE(droppedAt, 0u);
  EXPECT_EQ(results(owner), (std::vector<std::string>{"running", "running"}));
}

TEST_F(ServiceLoop, StartFailuresLeaveNothingBehind) {
  struct Case {
    std::string behaviour;
    std::string word;
  } cases[] = {{"exit", "core_exit"}, {"silent", "timeout"}, {"foreign-controller", "timeout"}};
  for (const auto& c : cases) {
    FakePlatform fresh;
    // SetUp has to run again after the swap, because the layout, the runner process and the launch
    // hook belong to the platform that was just replaced. The launch list belongs to the fixture
    // and is cleared by hand.
    std::swap(p, fresh);  // NOLINT: a fresh world per case
    SetUp();
    launches.clear();
    coreBehaviour = c.behaviour;
    p.adapters[u"zevkaro-tun"] = 1;  // left over from an earlier core
    auto client = p.clientArrives(2000, runner);
    // The status behind the failed start shows that no lease is left: it must answer "idle", not
    // "running".
    p.clientSends(2100, client, frame(kStart) + frame(kStatus));
    run();
    EXPECT_EQ(results(client), (std::vector<std::string>{c.word, "idle"})) << c.behaviour;
    EXPECT_FALSE(coreAlive());
    EXPECT_FALSE(p.files.count(kLaunch));
    EXPECT_TRUE(p.adapters.empty());
    auto words = logWords();
    // The first and last words, "online" and "offline", are cut off. The stop comes before the
    // failure word because handle_request logs its result last.
    EXPECT_EQ(std::vector<std::string>(words.begin() + 1, words.end() - 1), (std::vector<std::string>{"stopped", c.word}))
        << c.behaviour;
  }
}

TEST_F(ServiceLoop, ReadinessWaitEndsWhenTheClientGoes) {
  coreBehaviour = "silent";
  auto client = p.clientArrives(2000, runner);
  p.clientSends(2100, client, frame(kStart));
  // The client goes after 2.9 s of a readiness wait that may last 15 s, so the wait has to watch
  // the connection as well as the core.
  p.clientCloses(5000, client);
  run();
  EXPECT_TRUE(client->fromService.empty());
  auto words = logWords();
  EXPECT_EQ(words, (std::vector<std::string>{"online", "stopped", "cancelled", "offline"}));
  EXPECT_FALSE(coreAlive());
}

TEST_F(ServiceLoop, StopDuringASessionStopsTheCore) {
  auto client = p.clientArrives(2000, runner);
  p.clientSends(2100, client, frame(kStart));
  p.at(30000, [&] { p.setStop(); });
  // The client never closes its connection, so with idleStop off the stop at 30000 is what ends
  // the run.
  p.idleStop = false;
  EXPECT_EQ(run(), 0u);
  EXPECT_EQ(logWords(), (std::vector<std::string>{"online", "running", "stopped", "offline"}));
  // The stop must be seen within one session poll of 50 ms.
  EXPECT_LE(p.now, 30050u);
  EXPECT_EQ(p.statuses.back(), std::make_pair(ServiceState::stopped, 0u));
}

TEST_F(ServiceLoop, TheCoreIsLaunchedFromTheInstallDirectoryWithFixedArguments) {
  auto client = p.clientArrives(2000, runner);
  p.clientSends(2100, client, frame(kStart));
  p.clientCloses(3000, client);
  run();
  ASSERT_EQ(launches.size(), 1u);
  // Compared as a whole, since both paths contain spaces and would fall apart without their
  // quotes.
  EXPECT_EQ(p.processes[launches[0]].commandLine,
            u"\"C:\\Program Files\\Zevkaro\\bin\\zevkarosox64.exe\" run -c \"C:\\ProgramData\\Zevkaro\\core\\launch.json\" "
            u"-D \"C:\\Program Files\\Zevkaro\\bin\"");
}

TEST_F(ServiceLoop, AForeignCoreFromTheInstallDirectoryMakesStartsBusy) {
  uint32_t foreign = p.addProcess(kCore, 0);
  p.adapters[u"zevkaro-tun"] = 1;
  auto client = p.clientArrives(2000, runner);
  p.clientSends(2100, client, frame(kStart));
  run();
  // Nobody holds a lease here, so this "busy" comes from start_core and not from the owner check
  // in handle_request.
  EXPECT_EQ(results(client), std::vector<std::string>{"busy"});
  EXPECT_TRUE(launches.empty());
  EXPECT_FALSE(p.processes[foreign].ended);
  // handle_request calls stop_core after a start that leaves no owner. Even then the adapter of a
  // core this service did not launch must stay.
  EXPECT_EQ(p.adapters[u"zevkaro-tun"], 1);
}

TEST_F(ServiceLoop, CallersThatAreNotTheRunnerAreDisconnectedSilently) {
  uint32_t elsewhere = p.addProcess(u"C:\\Users\\x\\Zevkaro.exe", 7);
  uint32_t noToken = p.addProcess(kRunner, 0);
  uint32_t other = p.addProcess(u"C:\\Program Files\\Zevkaro\\bin\\zevkarosox64.exe", 7);
  std::vector<std::shared_ptr<FakePlatform::PipeClient>> clients;
  // Process 9999 was never added, so it stands for a caller that cannot be looked up.
  for (uint32_t pid : {elsewhere, noToken, other, 9999u}) {
    auto c = p.clientArrives(2000, pid);
    p.clientSends(2000, c, frame(R"({"cmd":"version"})"));
    clients.push_back(c);
  }
  run();
  for (const auto& c : clients) EXPECT_TRUE(c->fromService.empty());
  // These callers leave no trace in the log either.
  EXPECT_EQ(logWords(), (std::vector<std::string>{"online", "offline"}));
}

TEST_F(ServiceLoop, RunnerFileMustBeHeldAndTrusted) {
  // One more allowed entry, for Users, on the runner's file is enough for its requests to go
  // unanswered.
  p.files[kRunner].security->dacl->push_back({AccessEntry::Type::allowed, false, 0x2, sid::kUsers});
  auto c = p.clientArrives(2000, runner);
  p.clientSends(2000, c, frame(R"({"cmd":"version"})"));
  run();
  EXPECT_TRUE(c->fromService.empty());
}

TEST_F(ServiceLoop, InvalidRequestsAreAnsweredAndTheConnectionGoesOn) {
  auto c = p.clientArrives(2000, runner);
  // A duplicate key and an unfinished array are each answered with "config", and the same
  // connection then still serves a good request.
  p.clientSends(2100, c, frame("{\"cmd\":\"status\",\"cmd\":\"status\"}") + frame("[") + frame(R"({"cmd":"version"})"));
  // A frame of length zero gets no reply and appears only in the log, as "bad_frame".
  p.clientSends(2200, c, std::string("\0\0\0\0", 4));
  run();
  EXPECT_EQ(results(c), (std::vector<std::string>{"config", "config", "ok"}));
  EXPECT_EQ(logWords(), (std::vector<std::string>{"online", "bad_message", "bad_message", "bad_frame", "offline"}));
}

TEST_F(ServiceLoop, RefusesToStartWhenItsPlaceOrItsPipeIsWrong) {
  p.module = u"C:\\Program Files\\Zevkaro\\bin\\copy.exe";
  EXPECT_EQ(run(), 5u);
  EXPECT_EQ(p.statuses.back(), std::make_pair(ServiceState::stopped, 5u));
  // The check of the program's own path comes before the log is opened, so this refusal leaves no
  // log file.
  EXPECT_FALSE(p.files.count(kLog));

  FakePlatform again;
  again.installLayout();
  again.pipeCreatable = false;
  EXPECT_EQ(service_main(again), 110u);
  // The text after the first space is compared to the end of the file, so "pipe_failed" must be
  // the only entry: "online" is not logged before the pipe exists.
  EXPECT_EQ(again.files[kLog].content.substr(again.files[kLog].content.find(' ') + 1), "pipe_failed\r\n");
}

TEST_F(ServiceLoop, StaleLaunchFileIsRemovedButAnUnheldCoreKeepsItsAdapter) {
  p.addDir(u"C:\\ProgramData\\Zevkaro");
  p.addDir(u"C:\\ProgramData\\Zevkaro\\core");
  for (auto* dir : {u"C:\\ProgramData\\Zevkaro", u"C:\\ProgramData\\Zevkaro\\core"}) {
    // These folders exist before the service starts, so the test sets up their security itself.
    p.files[dir].security->dacl->pop_back();
    p.files[dir].security->daclProtected = true;
  }
  p.addFile(kLaunch, "{}");
  p.addProcess(kCore, 0);  // survived an earlier service process
  p.adapters[u"zevkaro-tun"] = 1;
  // No client connects, so the removal of the launch file has to come from the service's own
  // start-up.
  run();
  EXPECT_FALSE(p.files.count(kLaunch));
  EXPECT_EQ(p.adapters[u"zevkaro-tun"], 1);
}

TEST_F(ServiceLoop, NoSecretNoStart) {
  p.randomFails = true;
  auto c = p.clientArrives(2000, runner);
  p.clientSends(2100, c, frame(kStart));
  run();
  // A failure to get random bytes is reported with the same word as a bad configuration.
  EXPECT_EQ(results(c), std::vector<std::string>{"config"});
}

TEST_F(ServiceLoop, StopWhileWaitingForAClientEndsAtOnce) {
  p.idleStop = false;
  p.at(5000, [&] { p.setStop(); });
  EXPECT_EQ(run(), 0u);
  // The stop wakes the wait itself: the clock stands at exactly 5000, not at a later poll.
  EXPECT_EQ(p.now, 5000u);
  EXPECT_EQ(logWords(), (std::vector<std::string>{"online", "offline"}));
}

TEST_F(ServiceLoop, ACoreDyingBetweenClientsIsNoticedByTheLoop) {
  auto owner = p.clientArrives(2000, runner);
  p.clientSends(2100, owner, frame(kStart));
  p.clientCloses(3000, owner);
  uint64_t noticed = 0;
  // The list is still empty while the test is being scripted; launches[0] is read only when the
  // event fires, after the start at 2100.
  p.at(4000, [&] { p.processes[launches[0]].ended = true; });
  // The loop polls every 200 ms, so a core that ends at 4000 is noticed by about 4200. The missing
  // launch file is the sign that the clean-up has run.
  p.at(4250, [&] { noticed = p.files.count(kLaunch) ? 0 : p.now; });
  run();
  EXPECT_NE(noticed, 0u);
  // A lease deadline runs, so the poll logs it as an expired lease.
  EXPECT_EQ(logWords(), (std::vector<std::string>{"online", "running", "lease_expired", "stopped", "offline"}));
}

TEST_F(ServiceLoop, AnotherConfigurationReplacesTheCore) {
  // Only the log level differs, which is already enough for the running core to be replaced.
  std::string other = std::string(R"({"cmd":"start","config":)") + testing::validConfigWith("log/level", R"("warn")") + "}";
  auto c = p.clientArrives(2000, runner);
  p.clientSends(2100, c, frame(kStart));
  p.clientSends(3000, c, frame(other));
  p.clientCloses(4000, c);
  run();
  EXPECT_EQ(results(c), (std::vector<std::string>{"running", "running"}));
  ASSERT_EQ(launches.size(), 2u);
  EXPECT_NE(bodies(c->fromService)[0], bodies(c->fromService)[1]);  // a new secret
  auto words = logWords();
  // The old core is stopped before the new one is reported as running. The words after these four
  // belong to the end of the lease and are not compared.
  EXPECT_EQ(std::vector<std::string>(words.begin(), words.begin() + 4),
            (std::vector<std::string>{"online", "running", "stopped", "running"}));
}

TEST_F(ServiceLoop, ACoreThatOutlivesItsJobIsTerminated) {
  // Closing the job no longer ends the process, so the service has to terminate it directly.
  p.jobKills = false;
  auto c = p.clientArrives(2000, runner);
  p.clientSends(2100, c, frame(kStart));
  uint64_t stopAsked = 0;
  p.at(3000, [&] {
    stopAsked = p.now;
    // The lambda already runs at the moment of sending, so the frame goes straight into the
    // client's buffer instead of being scheduled.
    c->toService += frame(R"({"cmd":"stop"})");
  });
  run();
  EXPECT_EQ(results(c), (std::vector<std::string>{"running", "stopped"}));
  EXPECT_EQ(p.processes[launches[0]].terminatedWith, 1u);
  // A lower bound only: the stop is asked at 3000, so the clock must end at 5000 or later.
  EXPECT_GE(p.now, stopAsked + 2000);
}

}  // namespace
}  // namespace zvk::coresvc
