#include "platform/system.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace zvk::standin {

namespace fs = std::filesystem;

namespace {

// A process whose parent is init or a service manager that adopted it.
bool orphaned(pid_t parent) {
  if (parent <= 1) return true;
  std::ifstream comm("/proc/" + std::to_string(parent) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name == "systemd" || name == "init";
}

std::string realPath(const std::string& path) {
  std::error_code ec;
  const auto canonical = fs::canonical(path, ec);
  return ec ? path : canonical.string();
}

// Whether /proc's record of the process says it ended (a zombie) or is gone.
bool ended(const fs::path& proc) {
  std::ifstream stat(proc / "stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  return !stat || (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z');
}

}  // namespace

bool runsAsAdministrator() { return ::geteuid() == 0; }

void setEnvironment(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

bool pathExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

std::vector<std::int64_t> residualCores(const std::string& program, const std::string& runDir) {
  const std::string real = realPath(program);
  const pid_t self = ::getpid();
  std::vector<std::int64_t> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    std::error_code linkError;
    const auto exe = fs::read_symlink(entry.path() / "exe", linkError);
    if (linkError || exe.string() != real) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 4 > line.size() || line[close + 2] == 'Z') continue;
    const pid_t parent = std::atoi(line.c_str() + close + 4);
    // Left over: a child of this process not on its run directory (the runner's own
    // core and probes are), or an orphan. A core another live runner or test owns
    // belongs to another client on this machine and is never touched.
    std::ifstream cmdline(entry.path() / "cmdline");
    const std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    if (parent == self ? args.find(runDir + "/") != std::string::npos : !orphaned(parent)) continue;
    found.push_back(pid);
  }
  return found;
}

bool endResidualCore(std::int64_t id, const std::string& program) {
  const auto pid = static_cast<pid_t>(id);
  const fs::path proc = "/proc/" + std::to_string(pid);
  // Only while it still runs that program.
  std::error_code ec;
  if (fs::read_symlink(proc / "exe", ec).string() != realPath(program)) return false;
  if (::kill(pid, SIGTERM) != 0) return false;
  for (int i = 0; i < 300; ++i) {
    if (::kill(pid, 0) != 0) return true;
    ::waitpid(pid, nullptr, WNOHANG);  // a child of a test's own making
    if (ended(proc)) return true;
    ::usleep(10'000);
  }
  ::kill(pid, SIGKILL);
  return true;
}

}  // namespace zvk::standin
