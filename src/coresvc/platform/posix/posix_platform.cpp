// Handles, time, the stop event and the mapping between drive C: and the sandbox.
#include "coresvc/platform/posix/posix_internal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "coresvc/util/wide_text.h"

namespace zvk::coresvc {

using namespace posix;

// Maps handle numbers to owned objects, drive C: paths to paths under the sandbox, and a stop
// request to a flag plus a pipe. add() gives out a number, find() and fdOf() look it up, and
// closeHandle() releases it; an unknown handle is ignored or yields null or -1. signalStop() sets
// the flag and then writes to the pipe, so that a poll on the pipe wakes and rereads the flag. The
// sandbox path is resolved at construction because toWindows() compares it as a plain prefix.
PosixPlatform::PosixPlatform(PosixOptions options) : options_(std::move(options)) {
  // Final paths come back resolved, so the sandbox is named by its real path.
  if (char* real = realpath(options_.sandbox.c_str(), nullptr)) {
    options_.sandbox = real;
    std::free(real);
  }
  if (pipe2(stopPipe_, O_CLOEXEC | O_NONBLOCK) != 0) stopPipe_[0] = stopPipe_[1] = -1;
  // Orphans of a core's tree come to the service, so that ending its job finds them.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
}

PosixPlatform::~PosixPlatform() {
  for (auto& [h, o] : objects_) {
    if (o->kind == Object::Kind::job) endJob(*o);
    if (o->fd >= 0) close(o->fd);
  }
  closePipe();
  for (int fd : stopPipe_) {
    if (fd >= 0) close(fd);
  }
}

void PosixPlatform::signalStop() {
  // The flag is set before the byte is written, so a waiter woken by the pipe finds stopSet()
  // true.
  stop_.store(true);
  if (stopPipe_[1] >= 0) {
    char b = 1;
    [[maybe_unused]] ssize_t n = write(stopPipe_[1], &b, 1);
  }
}

std::string PosixPlatform::toPosix(const std::u16string& w) const {
  if (w.size() < 3 || (w[0] != u'C' && w[0] != u'c') || w[1] != u':' || w[2] != u'\\') return {};
  std::string rest = to_utf8(w.substr(3));
  // A tail that fails to convert gives an empty result; without this test it would name the
  // sandbox root.
  if (rest.empty() && w.size() > 3) return {};
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  return options_.sandbox + "/" + rest;
}

std::u16string PosixPlatform::toWindows(const std::string& p) const {
  const std::string& box = options_.sandbox;
  if (p == box) return u"C:\\";
  // The slash is part of the prefix: with the sandbox /tmp/box, the path /tmp/boxx/a is refused.
  if (p.compare(0, box.size() + 1, box + "/") != 0) return {};
  std::string rest = p.substr(box.size() + 1);
  for (char& c : rest) {
    if (c == '/') c = '\\';
  }
  std::u16string wide = from_utf8(rest);
  if (wide.empty() && !rest.empty()) return {};  // not UTF-8: no Windows form, and never the drive root
  return u"C:\\" + wide;
}

PosixPlatform::Object* PosixPlatform::find(Handle h) {
  auto it = objects_.find(h);
  return it == objects_.end() ? nullptr : it->second.get();
}

Handle PosixPlatform::add(std::unique_ptr<Object> object) {
  // Numbers count up from 1 and are not reused, so 0 is free to mean failure.
  Handle h = nextHandle_++;
  objects_[h] = std::move(object);
  return h;
}

int PosixPlatform::fdOf(Handle h) {
  Object* o = find(h);
  return o && o->kind == Object::Kind::file ? o->fd : -1;
}

void PosixPlatform::closeHandle(Handle h) {
  auto it = objects_.find(h);
  if (it == objects_.end()) return;
  Object& o = *it->second;
  if (o.kind == Object::Kind::job) endJob(o);  // kill on job close
  // Collects a child that has already exited, without waiting for one that still runs.
  if (o.kind == Object::Kind::process && o.child && !o.reaped) waitpid(static_cast<pid_t>(o.pid), nullptr, WNOHANG);
  if (o.fd >= 0) close(o.fd);
  objects_.erase(it);
}

uint64_t PosixPlatform::tickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

bool PosixPlatform::stopSet() { return stop_.load(); }

bool PosixPlatform::waitStop(uint32_t ms) {
  if (stopSet()) return true;
  pollfd p{stopPipe_[0], POLLIN, 0};
  poll(&p, 1, static_cast<int>(ms));
  return stopSet();
}

void PosixPlatform::sleepMs(uint32_t ms) {
  // 1500 ms becomes 1 s and 500000000 ns, which keeps the nanosecond part below one second.
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
  nanosleep(&ts, nullptr);
}

void PosixPlatform::reportStatus(ServiceState state, uint32_t exitCode) {
  static const char* names[] = {"start_pending", "running", "stop_pending", "stopped"};
  std::fprintf(stderr, "service %s %u\n", names[static_cast<int>(state)], exitCode);
}

std::optional<std::u16string> PosixPlatform::moduleFileName() {
  std::u16string w = toWindows(readLink("/proc/self/exe"));
  if (w.empty()) return std::nullopt;
  return w;
}

}  // namespace zvk::coresvc
