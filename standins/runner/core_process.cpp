#include "core_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/read_until.hpp>
#include <cerrno>
#include <vector>

#include "core/async/spawn.h"
#include "core/async/with_timeout.h"
#include "core/process/child_descriptors.h"

namespace zvk::standin {

CoreProcess::CoreProcess(asio::any_io_executor executor, LineHandler onLine)
    : executor_(std::move(executor)), onLine_(std::move(onLine)) {}

CoreProcess::~CoreProcess() {
  *gone_ = true;
  if (pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    reap(true);
  }
}

int CoreProcess::launch(const std::string& program, const std::string& configPath, const std::string& workDir) {
  if (::access(program.c_str(), X_OK) != 0) return errno;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  std::vector<std::string> args{program, "run", "-c", configPath, "-D", workDir};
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
    // Only async-signal-safe calls until exec: the core dies with the runner.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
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
  pid_ = pid;
  tail_.clear();
  errorLine_.clear();
  *gone_ = true;
  gone_ = std::make_shared<bool>(false);
  output_ = std::make_unique<asio::posix::stream_descriptor>(executor_, fds[0]);
  core::spawnDetached(executor_, readLines(gone_));
  return 0;
}

Task<void> CoreProcess::readLines(std::shared_ptr<bool> gone) {
  std::string buffer;
  auto* output = output_.get();
  for (;;) {
    auto [ec, n] = co_await asio::async_read_until(*output, asio::dynamic_buffer(buffer), '\n', useTask);
    if (*gone) co_return;
    if (ec && buffer.empty()) break;
    const std::size_t end = ec ? buffer.size() : n;
    std::string line = buffer.substr(0, end);
    buffer.erase(0, end);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) {
      tail_.push_back(line);
      if (tail_.size() > 20) tail_.pop_front();
      if (errorLine_.empty() && (line.find("FATAL") != std::string::npos || line.find("ERROR") != std::string::npos)) {
        errorLine_ = line;
      }
      if (onLine_) onLine_(line);
    }
    if (ec) break;
  }
}

void CoreProcess::reap(bool block) {
  if (pid_ <= 0) return;
  int status = 0;
  if (::waitpid(pid_, &status, block ? 0 : WNOHANG) == pid_) pid_ = -1;
}

bool CoreProcess::alive() {
  reap(false);
  return pid_ > 0;
}

Task<void> CoreProcess::stop() {
  if (!alive()) co_return;
  ::kill(-pid_, SIGTERM);
  for (int i = 0; i < 60 && alive(); ++i) co_await core::Clock::current().sleep(std::chrono::milliseconds(50));
  if (pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    reap(true);
  }
}

std::string CoreProcess::tail() const {
  std::string out;
  for (const auto& line : tail_) out += line + "\n";
  return out;
}

std::string CoreProcess::errorLine() const { return errorLine_; }

Task<bool> portListening(std::uint16_t port) {
  asio::ip::tcp::socket socket(co_await asio::this_coro::executor);
  const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  auto attempt = [](asio::ip::tcp::socket& s, asio::ip::tcp::endpoint e) -> Task<bool> {
    auto [ec] = co_await s.async_connect(e, useTask);
    co_return !ec;
  };
  const auto connected = co_await core::withTimeout(attempt(socket, endpoint), std::chrono::milliseconds(500));
  co_return connected.value_or(false);
}

}  // namespace zvk::standin
