// The pipe as a Unix domain socket; the caller's process from SO_PEERCRED.
#include "coresvc/platform/posix/posix_internal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zvk::coresvc {

using namespace posix;

bool PosixPlatform::createPipe() {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (options_.socketPath.empty() || options_.socketPath.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, options_.socketPath.c_str(), options_.socketPath.size());
  // First instance only: a live listener owns the name; a stale socket file does not.
  int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  bool live = connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(probe);
  if (live) return false;
  struct stat st{};
  if (lstat(options_.socketPath.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return false;
    unlink(options_.socketPath.c_str());
  }
  listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listenFd_ < 0) return false;
  // Any local user may connect, as interactive users may open the pipe; the caller check decides.
  // The mode is given at creation: a chmod by path afterwards could be sent
  // through a link put in the socket's place. One thread, so the umask is ours.
  mode_t umaskBefore = umask(0111);
  bool bound = bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  umask(umaskBefore);
  if (!bound || listen(listenFd_, 1) != 0) {
    close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  return true;
}

void PosixPlatform::closePipe() {
  disconnectPipe();
  if (listenFd_ >= 0) {
    close(listenFd_);
    listenFd_ = -1;
    unlink(options_.socketPath.c_str());
  }
}

ConnectStart PosixPlatform::beginConnect() {
  if (listenFd_ < 0) {
    connectError_ = EBADF;
    return ConnectStart::failed;
  }
  int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd >= 0) {
    clientFd_ = fd;
    return ConnectStart::connected;
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) return ConnectStart::pending;
  connectError_ = static_cast<uint32_t>(errno);
  return ConnectStart::failed;
}

WaitOutcome PosixPlatform::waitConnect(std::optional<uint32_t> timeoutMs) {
  uint64_t start = tickCount();
  for (;;) {
    if (stopSet()) return WaitOutcome::stopped;
    int wait = -1;
    if (timeoutMs) {
      uint64_t spent = tickCount() - start;
      if (spent >= *timeoutMs) return WaitOutcome::timedOut;
      wait = static_cast<int>(*timeoutMs - spent);
    }
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    int r = poll(p, 2, wait);
    if (r < 0 && errno != EINTR) {
      connectError_ = static_cast<uint32_t>(errno);
      return WaitOutcome::failed;
    }
    if (stopSet()) return WaitOutcome::stopped;
    if (r > 0 && (p[0].revents & POLLIN)) {
      int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        clientFd_ = fd;
        return WaitOutcome::signalled;
      }
    }
  }
}

void PosixPlatform::disconnectPipe() {
  if (clientFd_ >= 0) {
    close(clientFd_);
    clientFd_ = -1;
  }
}

std::optional<uint32_t> PosixPlatform::clientProcessId() {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (clientFd_ < 0 || getsockopt(clientFd_, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
  return static_cast<uint32_t>(cred.pid);
}

std::optional<uint32_t> PosixPlatform::peekAvailable() {
  if (clientFd_ < 0) return std::nullopt;
  // One instance: while a client is connected, others find the pipe busy.
  for (int busy; listenFd_ >= 0 && (busy = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) close(busy);
  pollfd p{clientFd_, POLLIN, 0};
  if (poll(&p, 1, 0) < 0) return std::nullopt;
  if (p.revents & (POLLERR | POLLNVAL)) return std::nullopt;
  int n = 0;
  if (ioctl(clientFd_, FIONREAD, &n) != 0) return std::nullopt;
  // Readable with nothing to read: the client has closed its end.
  if (n == 0 && (p.revents & (POLLIN | POLLHUP))) return std::nullopt;
  return static_cast<uint32_t>(n);
}

std::optional<std::size_t> PosixPlatform::pipeRead(char* buf, std::size_t n, uint32_t waitMs) {
  pollfd p[2] = {{clientFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
  int r = poll(p, 2, static_cast<int>(std::min<uint32_t>(waitMs, INT32_MAX)));
  if (r <= 0 || stopSet() || !(p[0].revents & (POLLIN | POLLHUP))) return std::nullopt;
  ssize_t got = read(clientFd_, buf, n);
  if (got < 0) return std::nullopt;
  return static_cast<std::size_t>(got);
}

std::optional<std::size_t> PosixPlatform::pipeWrite(const char* buf, std::size_t n, uint32_t waitMs) {
  pollfd p[2] = {{clientFd_, POLLOUT, 0}, {stopPipe_[0], POLLIN, 0}};
  int r = poll(p, 2, static_cast<int>(std::min<uint32_t>(waitMs, INT32_MAX)));
  if (r <= 0 || stopSet() || !(p[0].revents & POLLOUT)) return std::nullopt;
  ssize_t put = send(clientFd_, buf, n, MSG_NOSIGNAL);
  if (put < 0) return std::nullopt;
  return static_cast<std::size_t>(put);
}

}  // namespace zvk::coresvc
