// The developer tool as a process: behind a name server that never answers,
// each command answers at its time-out and exits, not held by the lookups.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "api/testing/stub_name_server.h"

namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

struct Run {
  std::string output;
  int exitCode = -1;
  Steady::duration answeredAfter{}, exitedAfter{};
};

// Runs zvk-dev with the name servers set; times its first output and its exit.
Run runTool(std::vector<std::string> args, const std::string& servers) {
  args.insert(args.begin(), ZVK_DEV_PROGRAM);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("ZVK_NAME_SERVERS=", 0) != 0 && entry.rfind("ZVK_LOG=", 0) != 0) env.push_back(entry);
  }
  env.push_back("ZVK_NAME_SERVERS=" + servers);
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int out[2];
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const auto start = Steady::now();
  pid_t pid = -1;
  EXPECT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  Run run;
  std::optional<Steady::time_point> answered;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
    if (!answered) answered = Steady::now();
    run.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  const auto exited = Steady::now();
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.answeredAfter = answered.value_or(exited) - start;
  run.exitedAfter = exited - start;
  return run;
}

// The bounds are guards, far above what a loaded machine takes: a command
// stuck on the lookups instead would wait out their retries (over a minute)
// before it answers or, having answered, before it exits.
TEST(ZvkDevProcess, BehindASilentNameServerEachCommandAnswersAndExits) {
  zvk::api::testing::StubNameServer silent;
  struct Case {
    std::vector<std::string> args;
    std::string answer;
    Steady::duration timeOut;
  } cases[] = {
      {{"api", "call", "--root", "https://silent.test:9", "GET", "/x"}, "_api_bad_response", 10s},
      {{"bootstrap", "--root", "https://silent-root.test:9", "--fallback", "https://silent-a.test:9/api.json",
        "--fallback", "https://silent-b.test:9/api.json"},
       "\"found\": false",
       10s},
  };
  for (const auto& c : cases) {
    const auto run = runTool(c.args, silent.address());
    EXPECT_NE(run.output.find(c.answer), std::string::npos) << c.args[0] << ": " << run.output;
    EXPECT_EQ(run.exitCode, 1) << c.args[0];
    EXPECT_LT(run.answeredAfter, c.timeOut + 30s) << c.args[0] << " waited on the lookups to answer";
    EXPECT_LT(run.exitedAfter - run.answeredAfter, 20s) << c.args[0] << " waited on the lookups to exit";
  }
  EXPECT_GE(silent.questions(), 3);
}

}  // namespace
