// The service program over the posix stand-in: a sandbox as drive C: holding
// the install layout, the fake core as zevkarosox64.exe and a relay as the
// runner Zevkaro.exe, whose bytes the tests write and read.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "coresvc/config/config_test_support.h"
#include "coresvc/json/json.h"

// Runs the real service binary in a temporary sandbox and checks it from outside: by its replies,
// its log words, its files, its listening ports and its exit code. The fixture builds the install
// layout, startService() spawns the service and waits for its first log word, and Client spawns a
// relay whose stdin and stdout carry length-prefixed JSON frames. steer() writes the mode file for
// the fake core, so it has to run before the start request it is meant for. Ports, sandbox and
// service process belong to one test and are released in TearDown().
extern char** environ;

namespace zvk::coresvc {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The length goes out lowest byte first: 300 becomes 2C 01 00 00. Client::reply() puts it together
// again.
std::string header(uint32_t n) {
  return {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF), static_cast<char>((n >> 16) & 0xFF),
          static_cast<char>(n >> 24)};
}

std::string frame(std::string_view body) { return header(static_cast<uint32_t>(body.size())) + std::string(body); }

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A port below the system's ephemeral range (32768 and up) that is free now:
// one the system hands out could become the local end of another test's
// outgoing connection before the fake core listens on it.
uint32_t freePort() {
  std::random_device random;
  std::uniform_int_distribution<uint32_t> pick(20000, 32000);
  for (int attempt = 0; attempt < 64; ++attempt) {
    const uint32_t port = pick(random);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The bind is only a test; the socket is closed at once, so the port is free but not reserved.
    // After 64 taken ports the function gives 0.
    const bool free = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    if (free) return port;
  }
  return 0;
}

// Makes a real connection to the IPv4 loopback address, so a listener on IPv6 alone does not
// count.
bool listening(uint32_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// Tries f every 20 ms and once more after the deadline, so a condition that came true during the
// last sleep still counts. f must bear being called many times.
template <class F>
bool eventually(F f, std::chrono::milliseconds limit = 20000ms) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (f()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return f();
}

void copyExecutable(const fs::path& from, const fs::path& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  // The mode is set outright so that group and others cannot write to the copy, whatever the
  // source file allows; a runner that others can write to gets no reply.
  fs::permissions(to, fs::perms(0755));
}

// A runner process relaying the test's bytes to the service.
class Client {
 public:
  Client(const fs::path& program, const std::string& socket, bool ownSession) {
    int in[2], out[2];
    // Close-on-exec keeps these pipe ends out of other programs the test spawns. An inherited copy
    // of a write end would hold the pipe open and hide its end. The dup2 actions give the relay
    // its own copies as descriptors 0 and 1.
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A session of its own gives the relay another session id and so another logon id, which makes
    // it a different owner to the service. Without the flag it shares the test program's session.
    if (ownSession) posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    std::string prog = program.string();
    std::vector<std::string> args{prog, "relay", socket};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, prog.c_str(), &actions, &attr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The parent drops the relay's ends; if it kept out[1], reading would not report the end when
    // the relay exits.
    close(in[0]);
    close(out[1]);
    toClient_ = in[1];
    fromClient_ = out[0];
  }
  ~Client() {
    closeInput();
    if (fromClient_ >= 0) close(fromClient_);
    if (pid_ > 0) {
      // The relay may still be running, so it is killed before the blocking wait; the wait also
      // leaves no zombie behind.
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Loops because a pipe may take only part of the bytes. A failed write ends the call silently: a
  // refused relay may be gone already, and the tests judge that by reply() or ended().
  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = write(toClient_, bytes.data(), bytes.size());
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // Closes one direction only, so replies can still be read afterwards. The -1 makes a second
  // call, as from the destructor, do nothing.
  void closeInput() {
    if (toClient_ >= 0) close(toClient_);
    toClient_ = -1;
  }

  // One reply frame's body; nullopt when the connection ends or nothing comes in time.
  std::optional<std::string> reply(std::chrono::milliseconds limit = 30000ms) {
    std::string head;
    // The limit applies to the head and to the body separately, so one reply can take up to twice
    // as long.
    if (!readExactly(head, 4, limit)) return std::nullopt;
    // The bytes go through unsigned char because a plain char of 0x80 or more could be negative
    // and set the upper bits. 2C 01 00 00 gives 44 + 256 = 300.
    uint32_t n = static_cast<unsigned char>(head[0]) | static_cast<unsigned char>(head[1]) << 8 |
                 static_cast<unsigned char>(head[2]) << 16 | static_cast<uint32_t>(static_cast<unsigned char>(head[3])) << 24;
    std::string body;
    if (!readExactly(body, n, limit)) return std::nullopt;
    return body;
  }

  std::optional<std::string> request(std::string_view body) {
    send(frame(body));
    return reply();
  }

  // True when the service ended the connection (the relay then ends).
  bool ended(std::chrono::milliseconds limit = 20000ms) {
    std::string rest;
    // Waits for a byte that should not come. If one does, or the time runs out, the answer is
    // false, and the byte is used up; call this only when no reply is due.
    readExactly(rest, 1, limit);
    return eof_;
  }

 private:
  // The deadline covers the whole read, not each poll, so slow single bytes cannot stretch it.
  // False means either time-out or end of stream; eof_ tells them apart and stays set.
  bool readExactly(std::string& out, std::size_t n, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (out.size() < n) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fromClient_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buf[65536];
      // Asks for no more than is missing, so bytes of the next frame stay in the pipe.
      ssize_t got = read(fromClient_, buf, std::min(sizeof buf, n - out.size()));
      if (got <= 0) {
        eof_ = true;
        return false;
      }
      out.append(buf, static_cast<std::size_t>(got));
    }
    return true;
  }

  pid_t pid_ = -1;
  int toClient_ = -1;
  int fromClient_ = -1;
  bool eof_ = false;
};

class ServiceProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    // A relay the service refused may be gone before the test writes to it:
    // the write then fails with EPIPE instead of ending the test program.
    signal(SIGPIPE, SIG_IGN);
    char tmpl[] = "/tmp/zvk-coresvc-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // The service resolves its sandbox path, so the test uses the resolved form as well, even
    // where the temporary directory is reached through a link.
    box_ = fs::canonical(tmpl);
    app_ = box_ / "Program Files" / "Zevkaro";
    bin_ = app_ / "bin";
    net_ = box_ / "net";
    fs::create_directories(bin_);
    fs::create_directories(box_ / "ProgramData");
    fs::create_directories(net_);
    // The modes are set outright so that the layout does not depend on the umask of the test run.
    for (const auto& d : {box_ / "Program Files", app_, bin_, box_ / "ProgramData", net_})
      fs::permissions(d, fs::perms(0755));
    copyExecutable(ZVK_CORESVC_BIN, bin_ / "zevkarocoresvc.exe");
    copyExecutable(ZVK_FAKE_CORE_BIN, bin_ / "zevkarosox64.exe");
    // The fake core binary also plays the runner; Client starts it with the argument relay.
    copyExecutable(ZVK_FAKE_CORE_BIN, app_ / "Zevkaro.exe");
    for (const char* f : {"wintun.dll", "geoip-cn.srs", "geosite-cn.srs"}) std::ofstream(bin_ / f) << "x";
    steer("listen");
    socket_ = (box_ / "pipe").string();
    controlPort_ = freePort();
    mixedPort_ = freePort();
  }

  void TearDown() override {
    // The service has to be gone before the sandbox is removed, or it could still write there.
    stopService();
    std::error_code ec;
    fs::remove_all(box_, ec);
  }

  void steer(const std::string& mode) { std::ofstream(bin_ / "fake-core.mode") << mode << "\nnetdir " << net_.string() << "\n"; }

  void startService(uint32_t leaseMs = 1500, uint32_t readyMs = 15000) {
    std::string prog = (bin_ / "zevkarocoresvc.exe").string();
    // A short lease and ready time keep the tests quick; a test passes its own values where the
    // timing itself is checked.
    std::vector<std::string> args{prog, "--sandbox", box_.string(), "--pipe", socket_, "--net-dir", net_.string(),
                                  "--lease-ms", std::to_string(leaseMs), "--ready-ms", std::to_string(readyMs),
                                  "--exit-with-parent", "1"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&service_, prog.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    // The wait also ends if the service exits, so a failed start does not use up the full 20
    // seconds.
    ASSERT_TRUE(eventually([&] { return logWords().size() >= 1 || exited(); })) << "service did not come up";
    ASSERT_EQ(logWords().front(), "online");
  }

  bool exited() {
    if (service_ <= 0) return true;
    int status = 0;
    // A successful waitpid collects the process, so its status is kept and service_ is reset; a
    // later stopService() then does not signal a pid that is no longer ours.
    if (waitpid(service_, &status, WNOHANG) == service_) {
      exitStatus_ = status;
      service_ = -1;
      return true;
    }
    return false;
  }

  // Returns the exit code, or -1 if a signal ended the service. When it is already collected, the
  // stored status answers, so TearDown() may call this again after a test has done so.
  int stopService() {
    if (service_ > 0) {
      kill(service_, SIGTERM);
      int status = 0;
      waitpid(service_, &status, 0);
      exitStatus_ = status;
      service_ = -1;
    }
    return WIFEXITED(exitStatus_) ? WEXITSTATUS(exitStatus_) : -1;
  }

  fs::path dataDir() const { return box_ / "ProgramData" / "Zevkaro" / "core"; }

  std::vector<std::string> logWords() const {
    std::vector<std::string> words;
    std::istringstream in(readAll(dataDir() / "service.log"));
    for (std::string line; std::getline(in, line);) {
      auto space = line.find(' ');
      // Lines end in CR LF and getline takes only the LF. A line without the CR is still being
      // written and is skipped.
      if (space == std::string::npos || line.back() != '\r') continue;
      // Takes the text between the first space and the CR: in "T online" plus CR, 9 characters
      // with the space at 1, the length is 9 - 1 - 2 = 6.
      words.push_back(line.substr(space + 1, line.size() - space - 2));
    }
    return words;
  }

  std::string lastWord() const {
    auto w = logWords();
    return w.empty() ? "" : w.back();
  }

  // Starts from the valid configuration with this test's ports. The caller's edit comes last, so
  // it can override a port; an edit without a value removes the field.
  std::string config(std::string_view edit = "", std::optional<std::string_view> value = std::nullopt) const {
    JsonValue v = testing::parsed(testing::kValidConfig);
    std::string controller = "\"127.0.0.1:" + std::to_string(controlPort_) + "\"";
    testing::edit(v, "experimental/clash_api/external_controller", controller);
    testing::edit(v, "inbounds/1/listen_port", std::to_string(mixedPort_));
    if (!edit.empty()) testing::edit(v, edit, value);
    return json_serialize(v);
  }

  // The configuration is pasted in as it is, so cfg must already be serialised JSON.
  std::string startRequest(const std::string& cfg) const { return R"({"cmd":"start","config":)" + cfg + "}"; }

  std::unique_ptr<Client> runner(bool ownSession = false) {
    return std::make_unique<Client>(app_ / "Zevkaro.exe", socket_, ownSession);
  }

  JsonValue replyOf(const std::optional<std::string>& text) {
    JsonValue v;
    // A missing or unreadable reply is recorded as a failure, but the test goes on with a default
    // value.
    EXPECT_TRUE(text && json_parse(*text, v)) << text.value_or("(no reply)");
    return v;
  }

  std::string result(const std::optional<std::string>& text) { return json_member(replyOf(text), "result").text; }

  bool adapterPresent(const std::string& name = "zevkaro-tun") const { return fs::exists(net_ / name); }

  fs::path box_, app_, bin_, net_;
  std::string socket_;
  uint32_t controlPort_ = 0, mixedPort_ = 0;
  pid_t service_ = -1;
  int exitStatus_ = 0;
};

TEST_F(ServiceProcess, StartStatusStopVersion) {
  startService();
  auto client = runner();
  EXPECT_EQ(client->request(R"({"cmd":"version"})"), R"({"result":"ok","version":"1/1.13.3330"})");
  EXPECT_EQ(client->request(R"({"cmd":"status"})"), R"({"result":"idle"})");

  JsonValue running = replyOf(client->request(startRequest(config())));
  ASSERT_EQ(json_member(running, "result").text, "running");
  std::string secret = json_member(running, "auth").text;
  EXPECT_EQ(secret.size(), 64u);
  EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(json_member(running, "control").text, std::to_string(controlPort_));
  EXPECT_EQ(json_member(running, "mixed").text, std::to_string(mixedPort_));
  EXPECT_TRUE(listening(controlPort_));
  EXPECT_TRUE(adapterPresent());

  // The core reads the rewritten configuration from the private data directory.
  JsonValue launched = testing::parsed(readAll(dataDir() / "launch.json"));
  EXPECT_EQ(json_member(json_member(json_member(launched, "experimental"), "clash_api"), "secret").text, secret);
  EXPECT_EQ(json_serialize(json_member(launched, "log")), R"({"disabled":true,"level":"info","timestamp":true})");
  EXPECT_EQ(json_member(json_member(launched, "inbounds").items[0], "interface_name").text, "zevkaro-tun");
  EXPECT_EQ(json_member(json_member(json_member(launched, "route"), "rule_set").items[0], "path").text,
            "C:\\Program Files\\Zevkaro\\bin\\geoip-cn.srs");
  EXPECT_EQ(fs::status(dataDir()).permissions() & fs::perms::all, fs::perms(0700));
  EXPECT_EQ(fs::status(dataDir() / "launch.json").permissions() & fs::perms::all, fs::perms(0600));

  // Status and an identical start keep the same core and credentials.
  EXPECT_EQ(json_member(replyOf(client->request(R"({"cmd":"status"})")), "auth").text, secret);
  // The same secret shows that the second start did not launch a new core, which would have been
  // given another one.
  EXPECT_EQ(json_member(replyOf(client->request(startRequest(config()))), "auth").text, secret);

  EXPECT_EQ(client->request(R"({"cmd":"stop"})"), R"({"result":"stopped"})");
  EXPECT_FALSE(fs::exists(dataDir() / "launch.json"));
  EXPECT_TRUE(eventually([&] { return !listening(controlPort_); }));
  EXPECT_FALSE(adapterPresent());
  EXPECT_EQ(client->request(R"({"cmd":"stop"})"), R"({"result":"stopped"})");
  // The second running comes from the repeated start. Status requests and the stop of an idle
  // service add no word.
  EXPECT_EQ(logWords(), (std::vector<std::string>{"online", "running", "running", "stopped"}));

  client.reset();
  EXPECT_EQ(stopService(), 0);
  EXPECT_EQ(lastWord(), "offline");
}

TEST_F(ServiceProcess, SecondClientIsBusyWhileTheLeaseHolds) {
  // The lease is long enough to outlast all the requests below, so busy comes from the lease and
  // not from chance timing.
  startService(/*leaseMs=*/10000);
  auto owner = runner();
  ASSERT_EQ(result(owner->request(startRequest(config()))), "running");
  // Ending the input makes the relay finish, which leaves the core running with its owner gone.
  owner->closeInput();
  ASSERT_TRUE(owner->ended());

  auto other = runner(/*ownSession=*/true);
  EXPECT_EQ(result(other->request(R"({"cmd":"status"})")), "busy");
  {
    // While one client is connected the pipe is busy for any other.
    auto third = runner(true);
    third->send(frame(R"({"cmd":"version"})"));
    // The service accepts the third connection only to close it, so its request gets no reply.
    EXPECT_TRUE(third->ended());
  }
  EXPECT_EQ(result(other->request(startRequest(config()))), "busy");
  EXPECT_EQ(result(other->request(R"({"cmd":"stop"})")), "busy");
  // A version request does not depend on who owns the core.
  EXPECT_EQ(result(other->request(R"({"cmd":"version"})")), "ok");
  EXPECT_TRUE(listening(controlPort_));
  // The pipe serves one client at a time, so this one has to leave before the owner's session can
  // come back.
  other.reset();

  // The owner's session claims its core back within the lease time.
  auto again = runner();
  EXPECT_EQ(result(again->request(R"({"cmd":"status"})")), "running");
  EXPECT_EQ(again->request(R"({"cmd":"stop"})"), R"({"result":"stopped"})");
}

TEST_F(ServiceProcess, OwnerDisconnectStopsTheCoreAfterTheLease) {
  startService(/*leaseMs=*/1000);
  {
    auto owner = runner();
    ASSERT_EQ(result(owner->request(startRequest(config()))), "running");
  }
  // Checked right after the disconnect, while the one-second lease still runs: losing the client
  // alone does not stop the core.
  EXPECT_TRUE(listening(controlPort_));
  // No client activity: the main loop notices the expired lease.
  ASSERT_TRUE(eventually([&] { return lastWord() == "stopped"; }));
  EXPECT_EQ(logWords(), (std::vector<std::string>{"online", "running", "lease_expired", "stopped"}));
  EXPECT_FALSE(listening(controlPort_));
  EXPECT_FALSE(adapterPresent());
  EXPECT_FALSE(fs::exists(dataDir() / "launch.json"));
  // A foreign session now gets idle instead of busy, so the ownership ended together with the
  // core.
  auto other = runner(true);
  EXPECT_EQ(result(other->request(R"({"cmd":"status"})")), "idle");
}

TEST_F(ServiceProcess, DyingCoreIsReportedAndItsAdaptersRemoved) {
  // The ready time is cut to 4 seconds because the silent core below uses it up in full before
  // timeout is reported.
  startService(/*leaseMs=*/1500, /*readyMs=*/4000);
  auto client = runner();
  steer("die-after 2000");  // long enough to be seen listening on a loaded machine
  ASSERT_EQ(result(client->request(startRequest(config()))), "running");
  EXPECT_TRUE(adapterPresent());
  // The connected owner's session polls the core.
  ASSERT_TRUE(eventually([&] { return lastWord() == "stopped"; }));
  // When a running core dies, the reason is logged before stopped. In the failed starts below,
  // stopped comes first and the reason after it.
  EXPECT_EQ(logWords(), (std::vector<std::string>{"online", "running", "core_exit", "stopped"}));
  EXPECT_FALSE(adapterPresent());
  // Without a lease to hold, the silent connection has been dropped since.
  EXPECT_TRUE(client->ended());
  client = runner();
  EXPECT_EQ(result(client->request(R"({"cmd":"status"})")), "idle");

  // From here on, one connection carries several starts; a failed start gets a reply and does not
  // end the connection.
  steer("exit");
  EXPECT_EQ(result(client->request(startRequest(config()))), "core_exit");
  EXPECT_FALSE(adapterPresent());
  EXPECT_FALSE(fs::exists(dataDir() / "launch.json"));

  steer("silent");
  EXPECT_EQ(result(client->request(startRequest(config()))), "timeout");
  EXPECT_FALSE(adapterPresent());

  steer("listen6");  // a mixed inbound on IPv6 only counts as listening
  EXPECT_EQ(result(client->request(startRequest(config()))), "running");
  EXPECT_EQ(result(client->request(R"({"cmd":"stop"})")), "stopped");
  auto words = logWords();
  // Skips the four words checked above. The rest pairs up: stopped and core_exit for exit, stopped
  // and timeout for silent, running and stopped for listen6.
  EXPECT_EQ(std::vector<std::string>(words.begin() + 4, words.end()),
            (std::vector<std::string>{"stopped", "core_exit", "stopped", "timeout", "running", "stopped"}));
}

TEST_F(ServiceProcess, LeftOverAdaptersAreAvoidedAndRemoved) {
  // The first two names are of the service's own pattern and the third is not. The new adapter
  // takes the next free number, 3, the two old ones are removed and other-tun has to survive.
  for (const char* name : {"zevkaro-tun", "zevkaro-tun-2", "other-tun"}) {
    fs::create_directories(net_ / name);
    std::ofstream(net_ / name / "tun_flags") << "0x1002";
  }
  startService();
  auto client = runner();
  ASSERT_EQ(result(client->request(startRequest(config()))), "running");
  JsonValue launched = testing::parsed(readAll(dataDir() / "launch.json"));
  EXPECT_EQ(json_member(json_member(launched, "inbounds").items[0], "interface_name").text, "zevkaro-tun-3");
  EXPECT_FALSE(adapterPresent("zevkaro-tun"));
  EXPECT_FALSE(adapterPresent("zevkaro-tun-2"));
  EXPECT_TRUE(adapterPresent("zevkaro-tun-3"));
  EXPECT_TRUE(adapterPresent("other-tun"));
}

TEST_F(ServiceProcess, HostileFramesAreDroppedAndServingGoesOn) {
  startService();
  // closeAfter is for frames that are wrong only once the input ends; a bad length is refused from
  // the header alone. 16777217 is 16 MiB plus 1. The two-byte header needs an explicit string
  // length because it contains a zero byte.
  struct Case {
    const char* name;
    std::string bytes;
    bool closeAfter;
  } dropped[] = {
      {"length 0", header(0), false},
      {"length 16777217", header(16777217), false},
      {"cut short", header(100) + "{\"cmd\"", true},
      {"header cut short", std::string("\x05\x00", 2), true},
  };
  for (const auto& c : dropped) {
    // A bad frame costs the connection, so each case needs a new client.
    auto client = runner();
    client->send(c.bytes);
    if (c.closeAfter) client->closeInput();
    EXPECT_TRUE(client->ended()) << c.name;
    EXPECT_EQ(lastWord(), "bad_frame") << c.name;
  }

  auto deep = std::string(30, '[') + std::string(30, ']');
  // These bodies arrive in well-formed frames, so they are answered and not dropped. They cover
  // invalid UTF-8, deep nesting, repeated keys, missing or extra members, an unknown command and
  // text that is not a JSON object.
  std::string refusedRequests[] = {
      "{\"cmd\":\"version\",\"x\":\"\xC0\x80\"}",
      "{\"cmd\":\"\xED\xA0\x80\"}",
      R"({"cmd":"start","config":)" + std::string(30, '{') + std::string(30, '}') + "}",
      R"({"cmd":"status","x":)" + deep + "}",
      R"({"cmd":"status","cmd":"status"})",
      R"({"cmd":"version","cmd":"stop"})",
      R"({"cmd":"start"})",
      R"({"cmd":"start","config":[]})",
      R"({"cmd":"stop","config":{}})",
      R"({"cmd":"status","x":1})",
      R"({"cmd":"restart"})",
      "not json",
      "\"\\u0041\"",
  };
  // One client sends all of them, which shows that a refused message leaves the connection usable.
  auto client = runner();
  for (const auto& body : refusedRequests) {
    EXPECT_EQ(client->request(body), R"({"result":"config"})") << body;
    EXPECT_EQ(lastWord(), "bad_message");
  }
  // A request that waits out the frame time-out while trickling is dropped too.
  client->send(header(50) + "{");
  // The header promises 50 bytes and one follows. The input stays open, so it is the service's own
  // time-out that ends the connection.
  EXPECT_TRUE(client->ended());
  EXPECT_EQ(lastWord(), "bad_frame");

  auto next = runner();
  EXPECT_EQ(result(next->request(R"({"cmd":"version"})")), "ok");
}

TEST_F(ServiceProcess, EveryRefusedConfigurationFieldGetsConfig) {
  startService();
  auto client = runner();
  for (const auto& e : testing::refusedEdits()) {
    // That edit sets the mixed port to 9090 to clash with the control port. config() puts other
    // ports in, so there is no clash here; the test makes one with the real control port after the
    // loop.
    if (std::string_view(e.path) == "inbounds/1/listen_port" && e.json == "9090") continue;  // ports differ here
    EXPECT_EQ(client->request(startRequest(config(e.path, e.json))), R"({"result":"config"})")
        << e.path << " = " << e.json.value_or("(removed)");
  }
  std::string samePort = std::to_string(controlPort_);
  EXPECT_EQ(result(client->request(startRequest(config("inbounds/1/listen_port", samePort)))), "config");
  EXPECT_FALSE(fs::exists(dataDir() / "launch.json"));
  // A valid start on the same connection still works after all the refusals.
  EXPECT_EQ(result(client->request(startRequest(config()))), "running");
}

TEST_F(ServiceProcess, CallersOtherThanTheRunnerGetNothing) {
  fs::create_directories(box_ / "Other");
  copyExecutable(ZVK_FAKE_CORE_BIN, box_ / "Other" / "Zevkaro.exe");
  startService();
  // Each program gets one thing wrong: the first lies outside the sandbox, the second has the
  // runner's name in another folder, and the third is in the bin folder under another name. The
  // bytes are the same in all three.
  for (const fs::path& program : {fs::path(ZVK_FAKE_CORE_BIN), box_ / "Other" / "Zevkaro.exe", bin_ / "zevkarosox64.exe"}) {
    Client stranger(program, socket_, false);
    stranger.send(frame(R"({"cmd":"version"})"));
    EXPECT_FALSE(stranger.reply().has_value()) << program;
  }
  // Callers that are turned away leave no word in the log.
  EXPECT_EQ(logWords(), std::vector<std::string>{"online"});

  // A runner file that others may write is not trusted, even from the right place.
  fs::permissions(app_ / "Zevkaro.exe", fs::perms(0777));
  {
    auto writable = runner();
    writable->send(frame(R"({"cmd":"version"})"));
    EXPECT_FALSE(writable->reply().has_value());
  }
  fs::permissions(app_ / "Zevkaro.exe", fs::perms(0755));
  // Works without restarting the service, so the runner's file is examined for each connection and
  // not once at startup.
  EXPECT_EQ(result(runner()->request(R"({"cmd":"version"})")), "ok");
}

TEST_F(ServiceProcess, InstallLayoutAndRuleFilesAreChecked) {
  startService();
  // One client stays connected while the files change, so the checks have to run at each start
  // request.
  auto client = runner();
  // Write access for others on a rule file has a result of its own, rule_acl; the wintun.dll cases
  // below give acl.
  fs::permissions(bin_ / "geosite-cn.srs", fs::perms(0666));
  EXPECT_EQ(result(client->request(startRequest(config()))), "rule_acl");
  fs::permissions(bin_ / "geosite-cn.srs", fs::perms(0644));
  fs::remove(bin_ / "wintun.dll");
  // Three wrong things stand in for the plain file in turn: a directory, a hard link, which gives
  // the file a second name, and a symbolic link. An ordinary file put back in their place is
  // accepted.
  fs::create_directory(bin_ / "wintun.dll");
  EXPECT_EQ(result(client->request(startRequest(config()))), "acl");
  fs::remove(bin_ / "wintun.dll");
  fs::create_hard_link(bin_ / "geoip-cn.srs", bin_ / "wintun.dll");
  EXPECT_EQ(result(client->request(startRequest(config()))), "acl");
  fs::remove(bin_ / "wintun.dll");
  fs::create_symlink(bin_ / "geosite-cn.srs", bin_ / "wintun.dll");
  EXPECT_EQ(result(client->request(startRequest(config()))), "acl");
  fs::remove(bin_ / "wintun.dll");
  std::ofstream(bin_ / "wintun.dll") << "x";
  EXPECT_EQ(result(client->request(startRequest(config()))), "running");
  auto words = logWords();
  // Skips online. Each refused start logs its reason once, with no stopped beside it, since no
  // core was running.
  EXPECT_EQ(std::vector<std::string>(words.begin() + 1, words.end()),
            (std::vector<std::string>{"rule_acl", "acl", "acl", "acl", "running"}));
}

TEST_F(ServiceProcess, RefusesToRunUnderAnotherNameOrBesideAStrangeDataDir) {
  fs::copy_file(bin_ / "zevkarocoresvc.exe", bin_ / "othername.exe");
  std::string prog = (bin_ / "othername.exe").string();
  std::vector<std::string> args{prog, "--sandbox", box_.string(), "--pipe", socket_};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  // Sends the service's error output to /dev/null, as both runs here are meant to fail.
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, prog.c_str(), &quiet, nullptr, argv.data(), environ), 0);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 5);
  // The service gives up before it creates its log.
  EXPECT_FALSE(fs::exists(dataDir() / "service.log"));

  // A data folder that others may read is not private.
  fs::create_directories(dataDir());
  fs::permissions(dataDir(), fs::perms(0755));
  prog = (bin_ / "zevkarocoresvc.exe").string();
  args[0] = prog;
  // The assignment to args[0] may move its characters, so argv[0] has to be taken again; the other
  // pointers stay valid.
  argv[0] = args[0].data();
  ASSERT_EQ(posix_spawn(&pid, prog.c_str(), &quiet, nullptr, argv.data(), environ), 0);
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 5);
  posix_spawn_file_actions_destroy(&quiet);
}

TEST_F(ServiceProcess, StaleLaunchFileIsRemovedAtStart) {
  fs::create_directories(dataDir());
  // Both folders must be private, or the service would refuse to start, as the test above shows
  // for the inner one.
  fs::permissions(box_ / "ProgramData" / "Zevkaro", fs::perms(0700));
  fs::permissions(dataDir(), fs::perms(0700));
  std::ofstream(dataDir() / "launch.json") << "{}";
  fs::create_directories(net_ / "zevkaro-tun");
  std::ofstream(net_ / "zevkaro-tun" / "tun_flags") << "0x1002";
  startService();
  // startService() returns once online is logged and nothing is polled here, so the clean-up has
  // to be finished before that word is written.
  EXPECT_FALSE(fs::exists(dataDir() / "launch.json"));
  EXPECT_FALSE(adapterPresent());
}

TEST_F(ServiceProcess, StopWhileServingStopsTheCore) {
  startService();
  auto client = runner();
  ASSERT_EQ(result(client->request(startRequest(config()))), "running");
  // The client is still connected and the core is running, so the stop has to get through while a
  // connection is being served. Exit code 0 and the words stopped and offline show an orderly end.
  EXPECT_EQ(stopService(), 0);
  EXPECT_TRUE(client->ended());
  EXPECT_FALSE(listening(controlPort_));
  EXPECT_EQ(logWords(), (std::vector<std::string>{"online", "running", "stopped", "offline"}));
}

}  // namespace
}  // namespace zvk::coresvc
