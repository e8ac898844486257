#include "core/process/child_descriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace zvk::core {

namespace {

struct LinuxDirent64 {
  std::uint64_t inode;
  std::int64_t offset;
  unsigned short length;
  unsigned char type;
  char name[1];
};

int parseDescriptor(const char* name) noexcept {
  if (*name == '\0') return -1;
  int fd = 0;
  for (; *name; ++name) {
    if (*name < '0' || *name > '9') return -1;
    fd = fd * 10 + (*name - '0');
  }
  return fd;
}

// Without close_range (kernels before 5.9): the open descriptors as the
// kernel lists them, read with raw system calls since opendir may allocate.
// Closing while listing is safe with a fresh read from offset 0 each round.
bool closeListed(int dirFd) noexcept {
  alignas(8) char buffer[4096];
  for (;;) {
    ::lseek(dirFd, 0, SEEK_SET);
    bool closedAny = false;
    for (;;) {
      const long n = ::syscall(SYS_getdents64, dirFd, buffer, sizeof buffer);
      if (n < 0) return false;
      if (n == 0) break;
      for (long at = 0; at < n;) {
        const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer + at);
        const int fd = parseDescriptor(entry->name);
        if (fd > STDERR_FILENO && fd != dirFd) {
          ::close(fd);
          closedAny = true;
        }
        at += entry->length;
      }
    }
    if (!closedAny) return true;
  }
}

}  // namespace

void closeDescriptorsAboveStandardStreams() noexcept {
#ifdef SYS_close_range
  if (::syscall(SYS_close_range, 3u, ~0u, 0u) == 0) return;
#endif
  const int dirFd = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    const bool done = closeListed(dirFd);
    ::close(dirFd);
    if (done) return;
  }
  const long limit = ::sysconf(_SC_OPEN_MAX);
  for (int fd = 3; fd < (limit > 0 ? limit : 65536); ++fd) ::close(fd);
}

void closeOnExec(std::intptr_t handle) noexcept {
  const int fd = static_cast<int>(handle);
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

}  // namespace zvk::core
