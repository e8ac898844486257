/*
 * Forks and execs a program in a process group of its own, with its output on a pipe the runner
 * reads. The pid is positive until waitpid() reaps the child, then -1; the signalling methods
 * check it first, so a reaped child's number is not signalled.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <cerrno>

#include "core/process/child_descriptors.h"

namespace zvk::standin {

struct ChildProcess::Impl {
  pid_t pid = -1;
  std::unique_ptr<asio::posix::stream_descriptor> output;

  void reap(bool block) {
    if (pid <= 0) return;
    int status = 0;
    // With WNOHANG, waitpid() gives 0 for a running child, so pid stays.
    if (::waitpid(pid, &status, block ? 0 : WNOHANG) == pid) pid = -1;
  }
};

ChildProcess::ChildProcess(Key, std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ChildProcess::~ChildProcess() { kill(); }

int ChildProcess::start(asio::any_io_executor executor, const std::string& program,
                        const std::vector<std::string>& arguments, const std::string& workDir,
                        std::unique_ptr<ChildProcess>& started) {
  // A failed exec shows only as exit status 127, so a missing program is reported from here,
  // before the fork.
  if (::access(program.c_str(), X_OK) != 0) return errno;
  int fds[2];
  // Both ends close at exec; the copies dup2() makes do not carry the flag and stay open.
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  std::vector<std::string> args{program};
  args.insert(args.end(), arguments.begin(), arguments.end());
  // Built before the fork, because allocating memory in the child is not async-signal-safe.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int error = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return error;
  }
  if (pid == 0) {
    // Only async-signal-safe calls until exec: the child dies with the runner.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the runner died before prctl(), no signal would come; the changed parent shows it.
    if (::getppid() != parent) ::_exit(127);
    ::dup2(fds[1], STDOUT_FILENO);
    ::dup2(fds[1], STDERR_FILENO);
    // Only the output pipe: the page's listener and connections stay with the runner.
    core::closeDescriptorsAboveStandardStreams();
    ::chdir(workDir.c_str());
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  auto impl = std::make_unique<Impl>();
  impl->pid = pid;
  impl->output = std::make_unique<asio::posix::stream_descriptor>(executor, fds[0]);
  started = std::make_unique<ChildProcess>(Key{}, std::move(impl));
  return 0;
}

Task<std::string> ChildProcess::read() { return readChildOutput(*impl_->output); }

bool ChildProcess::alive() {
  impl_->reap(false);
  return impl_->pid > 0;
}

void ChildProcess::askToEnd() {
  if (alive()) ::kill(-impl_->pid, SIGTERM);
}

void ChildProcess::kill() {
  if (impl_->pid <= 0) return;
  ::kill(-impl_->pid, SIGKILL);
  impl_->reap(true);
}

std::int64_t ChildProcess::id() const { return impl_->pid; }

}  // namespace zvk::standin
