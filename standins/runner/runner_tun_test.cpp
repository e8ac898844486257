// TUN starts through zevkarocoresvc: the runner, running as the install
// layout's Zevkaro.exe, hands the configuration to the posix stand-in of the
// service and answers tunLease from the service's lease.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "coresvc/config/config_test_support.h"
#include "core/store/test_dir.h"
#include "runner_test_support.h"

// POSIX leaves it to the program to declare this variable. SetUp passes it on as the service's
// environment.
extern char** environ;

namespace zvk::standin {
namespace {

namespace fs = std::filesystem;

void copyExecutable(const fs::path& from, const fs::path& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::perms(0755));
}

// Runs a program to its end and gives its standard output.
std::string runToEnd(std::vector<std::string> args, const std::vector<std::string>& extraEnv) {
  int out[2];
  EXPECT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard error is left alone, so what the child logs there does not mix with the lines that
  // results reads.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const pid_t pid = testing::spawnWith(std::move(args), extraEnv, &actions);
  EXPECT_GT(pid, 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // The parent's write end is closed by now. While it stayed open, the read in collect would never
  // reach the end of the pipe.
  return testing::collect(out[0], pid).first;
}

std::vector<Json> results(const std::string& output) {
  std::vector<Json> out;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    // The prefix is 7 characters long, so the JSON starts at index 7. Other lines are skipped, but
    // a RESULT line that is not valid JSON throws.
    if (line.rfind("RESULT ", 0) == 0) out.push_back(Json::parse(line.substr(7)));
  }
  return out;
}

// Builds an install layout inside a temporary directory and starts the service on it as a child
// process. The tests then run the copied runner against the service's pipe and read what the probe
// app printed.
class RunnerTun : public ::testing::Test {
 protected:
  void SetUp() override {
    box = fs::canonical(dir.path());
    fs::permissions(box, fs::perms(0755));
    app = box / "Program Files" / "Zevkaro";
    bin = app / "bin";
    fs::create_directories(bin);
    fs::create_directories(box / "ProgramData");
    fs::create_directories(box / "net");
    // Set one by one, because the modes create_directories gives depend on the umask of whoever
    // runs the test.
    for (const auto& d : {box / "Program Files", app, bin, box / "ProgramData", box / "net"}) fs::permissions(d, fs::perms(0755));
    copyExecutable(ZVK_CORESVC_PROGRAM, bin / "zevkarocoresvc.exe");
    // The fake core takes the file name of the real one, beside the service.
    copyExecutable(ZVK_CORESVC_FAKE_CORE, bin / "zevkarosox64.exe");
    copyExecutable(ZVK_RUNNER_PROGRAM, app / "Zevkaro.exe");
    for (const char* f : {"wintun.dll", "geoip-cn.srs", "geosite-cn.srs"}) std::ofstream(bin / f) << "x";
    // The directory named here is the same one the service gets as --net-dir, so the two have to
    // be changed together.
    std::ofstream(bin / "fake-core.mode") << "listen\nnetdir " << (box / "net").string() << "\n";
    pipe = (box / "pipe").string();
    std::vector<std::string> args{(bin / "zevkarocoresvc.exe").string(), "--sandbox", box.string(), "--pipe", pipe,
                                  "--net-dir", (box / "net").string(), "--exit-with-parent", "1"};
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must be complete before this loop and
    // live until the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&service, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    // The spawn returns before the service is ready, and the appearance of the pipe's path marks
    // that it is.
    ASSERT_TRUE(testing::eventually([&] { return fs::exists(pipe); })) << "the service did not come up";
  }
  void TearDown() override {
    // TearDown also runs after a fatal failure in SetUp, when the spawn may not have given a
    // process id.
    if (service > 0) {
      ::kill(service, SIGTERM);
      ::waitpid(service, nullptr, 0);
    }
  }

  std::string tunConfig(int mixed, int controller) const {
    auto v = coresvc::testing::parsed(coresvc::testing::kValidConfig);
    // The edit takes JSON text, so the address needs its own quotes, while the port below is a
    // bare number.
    coresvc::testing::edit(v, "experimental/clash_api/external_controller", "\"127.0.0.1:" + std::to_string(controller) + "\"");
    // Index 1 is the second inbound, whose port the lease is later compared with.
    coresvc::testing::edit(v, "inbounds/1/listen_port", std::to_string(mixed));
    return coresvc::json_serialize(v);
  }

  core::testing::TestDir dir;
  fs::path box, app, bin;
  std::string pipe;
  pid_t service = -1;
};

TEST_F(RunnerTun, ATunStartRunsThroughTheServiceAndTheLeaseAnswers) {
  const int mixed = testing::freePort(), controller = testing::freePort();
  const auto config = tunConfig(mixed, controller);
  // The order matters: tunLease is asked once while the tunnel is up and once after stopVPN, and
  // the answers are read by the same indexes, 0 to 4.
  const Json calls = Json::array({
      {{"method", "startVPN"},
       {"argument", {{"configPath", (box / "psox_config.json").string()}, {"configJson", config}, {"proxyMode", 1},
                     {"enableTun", true}, {"localPort", mixed}}},
       {"timeout_ms", 65000}},
      {{"method", "tunLease"}, {"timeout_ms", 2000}},
      {{"method", "checkVpnIsOpen"}, {"argument", {{"enableTun", true}}}, {"timeout_ms", 5000}},
      {{"method", "stopVPN"}, {"timeout_ms", 8000}},
      {{"method", "tunLease"}, {"timeout_ms", 2000}},
  });
  const auto output = runToEnd({(app / "Zevkaro.exe").string(), "--app", ZVK_RUNNER_PROBE, "--coresvc-pipe", pipe,
                                "--run-dir", (box / "run").string(), "--browser", "none"},
                               {"ZVK_PROBE_CALLS=" + calls.dump()});
  const auto answers = results(output);
  // Fatal, since the checks below index into the list and a shorter one would be read past its
  // end.
  ASSERT_EQ(answers.size(), 5u) << output;
  EXPECT_EQ(answers[0]["value"]["state"], "ready") << answers[0].dump();
  EXPECT_EQ(answers[0]["value"]["tun_elevation"], "service");
  const auto& lease = answers[1]["value"];
  // Reading a key from a value that is not an object would throw, so this stops first and prints
  // the answer.
  ASSERT_TRUE(lease.is_object()) << answers[1].dump();
  EXPECT_EQ(lease["auth"].get<std::string>().size(), 64u);
  // Both ports in the lease must be the ones written into the configuration by tunConfig.
  EXPECT_EQ(lease["mixed"], mixed);
  EXPECT_EQ(lease["control"], controller);
  EXPECT_EQ(answers[2]["value"], true);
  EXPECT_EQ(answers[3]["value"], true);
  // The same call that gave a lease at index 1 now gives an error, which shows that stopVPN ended
  // the lease.
  EXPECT_EQ(answers[4]["error"], "no_lease");
}

TEST_F(RunnerTun, AConfigurationTheServiceRefusesGivesItsWord) {
  // The configuration is well-formed JSON with nothing but a log block, so the refusal is about
  // its content and not its syntax.
  const Json calls = Json::array({{{"method", "startVPN"},
                                   {"argument", {{"configPath", "x"}, {"configJson", R"({"log":{"level":"info"}})"},
                                                 {"enableTun", true}}},
                                   {"timeout_ms", 65000}}});
  const auto output = runToEnd({(app / "Zevkaro.exe").string(), "--app", ZVK_RUNNER_PROBE, "--coresvc-pipe", pipe,
                                "--run-dir", (box / "run").string(), "--browser", "none"},
                               {"ZVK_PROBE_CALLS=" + calls.dump()});
  const auto answers = results(output);
  ASSERT_EQ(answers.size(), 1u) << output;
  // The refusal arrives as a value with a state and a reason, not as an error of the call.
  EXPECT_EQ(answers[0]["value"]["state"], "failed");
  EXPECT_EQ(answers[0]["value"]["reason"], "config");
}

}  // namespace
}  // namespace zvk::standin
