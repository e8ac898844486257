/*
 * Starts the trojan program found along PATH as a child process and controls it by signals to its
 * process id. That id is the only state: ended sets it to -1 once it has reaped the child, so no
 * later signal or wait can reach a process that was given the same number. The constructor does
 * not wait for exec, so a failed exec shows only later, through ended.
 */
#include "trojan/platform/trojan_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "core/process/child_descriptors.h"

namespace zvk::standins {

namespace {

// The program's path along PATH; empty when it is not there.
std::string findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    // The last entry has no colon, so end becomes the size and start then passes it, which ends
    // the loop.
    const auto end = std::min(dirs.find(':', start), dirs.size());
    const auto candidate = std::filesystem::path(dirs.substr(start, end - start)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return {};
}

}  // namespace

struct TrojanServer::Impl {
  pid_t pid = -1;
};

TrojanServer::TrojanServer(const std::filesystem::path& config, const std::filesystem::path& log,
                           const std::filesystem::path& output)
    : impl_(std::make_unique<Impl>()) {
  const auto program = findProgram("trojan");
  if (program.empty()) throw std::runtime_error("trojan is not installed (scripts/install-deps installs it)");
  std::vector<std::string> args = {program, "-c", config.string(), "-l", log.string()};
  std::vector<char*> argv;
  // These pointers lead into args, which must stay unchanged until exec.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // Built before the fork, because the child of a threaded process should not allocate memory.
  const std::string outPath = output.string();
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error(std::string("cannot start trojan: ") + std::strerror(errno));
  if (pid == 0) {
    // The node ends with the test process, also when a test crashes.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no signal would come; a changed parent id
    // reveals that.
    if (::getppid() != parent) ::_exit(1);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out >= 0) {
      ::dup2(out, STDOUT_FILENO);
      ::dup2(out, STDERR_FILENO);
    }
    // Standard output and error keep their copies of out; the original descriptor is closed here
    // with the inherited ones.
    zvk::core::closeDescriptorsAboveStandardStreams();
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  impl_->pid = pid;
}

TrojanServer::~TrojanServer() {
  if (impl_->pid <= 0) return;
  ::kill(impl_->pid, SIGTERM);
  ::kill(impl_->pid, SIGCONT);  // a paused server takes the signal only once it runs
  int status = 0;
  ::waitpid(impl_->pid, &status, 0);
}

bool TrojanServer::ended() {
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child still runs, so the id is kept.
  if (impl_->pid > 0 && ::waitpid(impl_->pid, &status, WNOHANG) == impl_->pid) impl_->pid = -1;
  return impl_->pid <= 0;
}

std::int64_t TrojanServer::pid() const { return impl_->pid; }

void TrojanServer::pause() {
  if (impl_->pid > 0) ::kill(impl_->pid, SIGSTOP);
}

void TrojanServer::resume() {
  if (impl_->pid > 0) ::kill(impl_->pid, SIGCONT);
}

std::string serverPath(const std::filesystem::path& path) { return path.string(); }

}  // namespace zvk::standins
