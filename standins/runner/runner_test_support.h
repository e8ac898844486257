// What the stand-in runner's tests share: a run directory, free loopback
// ports, and a core configuration of the builder's minimal shape.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/async/async.h"
#include "core/util/json.h"
#include "testing/loopback_peers.h"

namespace zvk::standin::testing {

// Starts a program with this process's environment, in which `extraEnv`
// ("NAME=value") replaces the variables of the same name; -1 when it cannot start.
inline pid_t spawnWith(std::vector<std::string> args, const std::vector<std::string>& extraEnv,
                       const posix_spawn_file_actions_t* actions) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const auto key = entry.substr(0, entry.find('=') + 1);
    if (std::none_of(extraEnv.begin(), extraEnv.end(), [&](const std::string& x) { return x.rfind(key, 0) == 0; }))
      env.push_back(entry);
  }
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  return posix_spawn(&pid, argv[0], actions, nullptr, argv.data(), envp.data()) == 0 ? pid : -1;
}

// Like spawnWith, with standard output and error going to the file `output`.
inline pid_t spawnLogged(std::vector<std::string> args, const std::vector<std::string>& extraEnv,
                         const std::filesystem::path& output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  const pid_t pid = spawnWith(std::move(args), extraEnv, &actions);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Ends a child this test started and waits for it.
inline void stopProcess(pid_t& pid, int signal = SIGTERM) {
  if (pid <= 0) return;
  ::kill(pid, signal);
  ::waitpid(pid, nullptr, 0);
  pid = -1;
}

// The live processes whose parent is `parent` and whose program is the core (any name it was copied under).
inline std::vector<pid_t> coresUnder(pid_t parent) {
  std::vector<pid_t> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    std::getline(in, stat);
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const auto comm = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 2));
    char state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && state != 'Z' && comm.rfind("zevkarosox64", 0) == 0) out.push_back(std::stoi(name));
  }
  return out;
}

// What `child` holds above its standard streams that `parent` holds too: the
// descriptors it inherited and should not have (a socket or pipe is one
// object in both; a file counts when the parent has it open as well).
inline std::vector<std::string> inheritedDescriptors(pid_t parent, pid_t child) {
  auto held = [](pid_t pid, bool aboveStandardStreams) {
    std::vector<std::string> out;
    std::error_code ec;
    const std::filesystem::path dir = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
      if (aboveStandardStreams && std::stoi(entry.path().filename().string()) <= STDERR_FILENO) continue;
      const auto target = std::filesystem::read_symlink(entry.path(), ec);
      if (!ec) out.push_back(target.string());
    }
    return out;
  };
  const auto parents = held(parent, false);
  std::vector<std::string> shared;
  for (const auto& target : held(child, true)) {
    if (target == "/dev/null" || target.rfind("anon_inode:", 0) == 0) continue;  // nothing to share
    if (std::find(parents.begin(), parents.end(), target) != parents.end()) shared.push_back(target);
  }
  return shared;
}

// ZVK_STANDIN_TARGETS for an app run against the stand-ins: every target it
// would otherwise reach on the internet, on loopback (docs/runner.md).
inline std::string standinTargets(const std::string& plainRoot, const std::string& tlsRoot, int echoPort) {
  const auto plainPort = plainRoot.substr(plainRoot.rfind(':') + 1);
  const auto echo = "127.0.0.1:" + std::to_string(echoPort);
  return Json{{"manifests", Json::array({plainRoot + "/ep/api.json"})},
              {"ipEcho", plainRoot + "/echo"},
              {"connectivityCheck", tlsRoot + "/generate_204"},
              {"secondaryCheck", tlsRoot + "/generate_204"},
              {"trace", "http://" + echo + "/cdn-cgi/trace"},
              {"dataPlaneDnsHost", "localhost"},
              {"dataPlaneDomesticProbe", "127.0.0.1:" + plainPort},
              {"dataPlaneOverseasProbe", echo},
              {"exitIp", tlsRoot + "/exit-ip"},
              {"geolocationHost", tlsRoot.substr(tlsRoot.find("://") + 3)},
              {"probePage", plainRoot + "/exit-ip"}}
      .dump();
}

// ZVK_CRASH_REPORT_DSN for an app run against the stand-ins: the service's
// envelope endpoint, so crash reports stay on loopback where a test reads them.
inline std::string standinCrashDsn(const std::string& root) {
  const auto scheme = root.find("://");
  return root.substr(0, scheme + 3) + "feedfacefeedfacefeedfacefeedface@" + root.substr(scheme + 3) + "/1";
}

using standins::testing::freePort;
using standins::testing::coreConfig;

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Polls a condition of real processes (bounded, for files other processes write).
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

// Reads a child's output to its end, closes it and waits for the child;
// gives the output and the exit code (-1 when it did not exit).
inline std::pair<std::string, int> collect(int fd, pid_t pid) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {text, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

}  // namespace zvk::standin::testing
