#include "coresvc/platform/posix/posix_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "coresvc/util/wide_text.h"
#include "coresvc/util/win_path.h"

namespace zvk::coresvc {

namespace {
constexpr uint32_t kFileAllAccess = 0x1F01FF;
constexpr uint32_t kReadExecute = 0x1200A9;
constexpr uint32_t kAddFileAndSubdir = 0x6;

std::string readLink(const std::string& path) {
  char buf[4096];
  ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string{};
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Fields of /proc/<pid>/stat after the command name: state is [0], session [3], start time [19].
std::vector<std::string> statFields(uint32_t pid) {
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  std::vector<std::string> fields;
  if (close == std::string::npos) return fields;
  std::istringstream in(stat.substr(close + 2));
  for (std::string f; in >> f;) fields.push_back(f);
  return fields;
}

// Splits a Windows command line on spaces outside double quotes.
std::vector<std::string> splitCommandLine(const std::string& line) {
  std::vector<std::string> args;
  std::string cur;
  bool quoted = false, any = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any) args.push_back(cur);
      cur.clear();
      any = false;
    } else {
      cur.push_back(c);
      any = true;
    }
  }
  if (any) args.push_back(cur);
  return args;
}

void closeFrom3() {
#ifdef SYS_close_range
  if (syscall(SYS_close_range, 3u, ~0u, 0u) == 0) return;
#endif
  for (int fd = 3; fd < 65536; ++fd) close(fd);
}
}  // namespace

struct PosixPlatform::Object {
  enum class Kind { file, process, job } kind = Kind::file;
  int fd = -1;
  uint32_t pid = 0;
  std::string startTime;
  bool child = false;
  bool reaped = false;
  pid_t pgid = 0;  // job: the process group it kills
};

PosixPlatform::PosixPlatform(PosixOptions options) : options_(std::move(options)) {
  // Final paths come back resolved, so the sandbox is named by its real path.
  if (char* real = realpath(options_.sandbox.c_str(), nullptr)) {
    options_.sandbox = real;
    std::free(real);
  }
  if (pipe2(stopPipe_, O_CLOEXEC | O_NONBLOCK) != 0) stopPipe_[0] = stopPipe_[1] = -1;
}

PosixPlatform::~PosixPlatform() {
  for (auto& [h, o] : objects_) {
    if (o->kind == Object::Kind::job && o->pgid > 0) kill(-o->pgid, SIGKILL);
    if (o->fd >= 0) close(o->fd);
  }
  closePipe();
  for (int fd : stopPipe_) {
    if (fd >= 0) close(fd);
  }
}

void PosixPlatform::signalStop() {
  stop_.store(true);
  if (stopPipe_[1] >= 0) {
    char b = 1;
    [[maybe_unused]] ssize_t n = write(stopPipe_[1], &b, 1);
  }
}

std::string PosixPlatform::toPosix(const std::u16string& w) const {
  if (w.size() < 3 || (w[0] != u'C' && w[0] != u'c') || w[1] != u':' || w[2] != u'\\') return {};
  std::string rest = to_utf8(w.substr(3));
  if (rest.empty() && w.size() > 3) return {};
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  return options_.sandbox + "/" + rest;
}

std::u16string PosixPlatform::toWindows(const std::string& p) const {
  const std::string& box = options_.sandbox;
  if (p == box) return u"C:\\";
  if (p.compare(0, box.size() + 1, box + "/") != 0) return {};
  std::string rest = p.substr(box.size() + 1);
  for (char& c : rest) {
    if (c == '/') c = '\\';
  }
  return u"C:\\" + from_utf8(rest);
}

PosixPlatform::Object* PosixPlatform::find(Handle h) {
  auto it = objects_.find(h);
  return it == objects_.end() ? nullptr : it->second.get();
}

Handle PosixPlatform::add(std::unique_ptr<Object> object) {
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
  if (o.kind == Object::Kind::job && o.pgid > 0) kill(-o.pgid, SIGKILL);  // kill on job close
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
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listenFd_, 1) != 0) {
    close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  // Any local user may connect, as interactive users may open the pipe; the caller check decides.
  chmod(options_.socketPath.c_str(), 0666);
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

Handle PosixPlatform::openProcess(uint32_t pid) {
  auto fields = statFields(pid);
  if (fields.size() < 20) return 0;
  auto o = std::make_unique<Object>();
  o->kind = Object::Kind::process;
  o->pid = pid;
  o->startTime = fields[19];
  return add(std::move(o));
}

uint32_t PosixPlatform::processId(Handle h) {
  Object* o = find(h);
  return o && o->kind == Object::Kind::process ? o->pid : 0;
}

std::optional<std::u16string> PosixPlatform::processImagePath(Handle h) {
  Object* o = find(h);
  if (!o || o->kind != Object::Kind::process || processEnded(h)) return std::nullopt;
  std::string exe = readLink("/proc/" + std::to_string(o->pid) + "/exe");
  if (exe.empty()) return std::nullopt;
  std::u16string w = toWindows(exe);
  return w.empty() ? from_utf8(exe) : w;
}

std::optional<uint64_t> PosixPlatform::processLogonId(Handle h) {
  Object* o = find(h);
  if (!o || o->kind != Object::Kind::process) return std::nullopt;
  auto fields = statFields(o->pid);
  if (fields.size() < 20 || fields[19] != o->startTime) return std::nullopt;
  struct stat st{};
  if (stat(("/proc/" + std::to_string(o->pid)).c_str(), &st) != 0) return std::nullopt;
  // The login session stands for the logon session: its user and session id.
  uint64_t session = std::stoull(fields[3]);
  return (static_cast<uint64_t>(st.st_uid) + 1) << 32 | session;
}

bool PosixPlatform::processEnded(Handle h) {
  Object* o = find(h);
  if (!o || o->kind != Object::Kind::process) return true;
  if (o->child) {
    if (o->reaped) return true;
    int status = 0;
    pid_t r = waitpid(static_cast<pid_t>(o->pid), &status, WNOHANG);
    if (r == static_cast<pid_t>(o->pid) || (r < 0 && errno == ECHILD)) {
      o->reaped = true;
      return true;
    }
    return false;
  }
  auto fields = statFields(o->pid);
  return fields.size() < 20 || fields[19] != o->startTime || fields[0] == "Z" || fields[0] == "X";
}

bool PosixPlatform::waitProcess(Handle h, uint32_t ms) {
  uint64_t end = tickCount() + ms;
  for (;;) {
    if (processEnded(h)) return true;
    if (tickCount() >= end) return false;
    sleepMs(5);
  }
}

bool PosixPlatform::terminateProcess(Handle h, uint32_t) {
  Object* o = find(h);
  if (!o || o->kind != Object::Kind::process || processEnded(h)) return false;
  return kill(static_cast<pid_t>(o->pid), SIGKILL) == 0;
}

std::optional<std::vector<ProcessEntry>> PosixPlatform::processSnapshot() {
  DIR* dir = opendir("/proc");
  if (!dir) return std::nullopt;
  std::vector<ProcessEntry> out;
  while (dirent* e = readdir(dir)) {
    char* end = nullptr;
    unsigned long pid = std::strtoul(e->d_name, &end, 10);
    if (!end || *end || pid == 0) continue;
    std::string exe = readLink("/proc/" + std::string(e->d_name) + "/exe");
    std::string name = exe.empty() ? readFile("/proc/" + std::string(e->d_name) + "/comm") : exe;
    if (auto slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
    while (!name.empty() && name.back() == '\n') name.pop_back();
    out.push_back({static_cast<uint32_t>(pid), from_utf8(name)});
  }
  closedir(dir);
  return out;
}

Handle PosixPlatform::createJob() {
  auto o = std::make_unique<Object>();
  o->kind = Object::Kind::job;
  return add(std::move(o));
}

Handle PosixPlatform::createProcessInJob(Handle job, const std::u16string& program, const std::u16string& commandLine,
                                         const std::u16string& currentDir) {
  Object* j = find(job);
  if (!j || j->kind != Object::Kind::job || j->pgid != 0) return 0;  // one process per job
  std::string exe = toPosix(program), dir = toPosix(currentDir);
  if (exe.empty() || dir.empty()) return 0;
  std::vector<std::string> args = splitCommandLine(to_utf8(commandLine));
  if (args.empty()) return 0;
  args[0] = exe;
  for (auto& a : args) {
    std::u16string w = from_utf8(a);
    if (w.size() >= 3 && w[1] == u':' && w[2] == u'\\') {
      std::string mapped = toPosix(w);
      if (!mapped.empty()) a = mapped;
    }
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t parent = getpid();
  pid_t child = fork();
  if (child < 0) return 0;
  if (child == 0) {
    setpgid(0, 0);
    // The core dies with the service, as with a kill-on-close job.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    closeFrom3();
    if (chdir(dir.c_str()) != 0) _exit(127);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  setpgid(child, child);
  j->pgid = child;
  auto o = std::make_unique<Object>();
  o->kind = Object::Kind::process;
  o->pid = static_cast<uint32_t>(child);
  o->child = true;
  auto fields = statFields(o->pid);
  if (fields.size() >= 20) o->startTime = fields[19];
  return add(std::move(o));
}

std::optional<std::vector<ListenerRow>> PosixPlatform::tcpListeners(bool ipv6) {
  std::ifstream in(ipv6 ? "/proc/net/tcp6" : "/proc/net/tcp");
  if (!in) return std::nullopt;
  struct Row {
    std::string inode;
    uint32_t port;
    bool loopback;
  };
  std::vector<Row> rows;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string sl, local, remote, state, queues, timer, retr, uid, timeout, inode;
    if (!(s >> sl >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode)) continue;
    if (state != "0A") continue;  // LISTEN
    auto colon = local.find(':');
    if (colon == std::string::npos) continue;
    uint32_t port = static_cast<uint32_t>(std::stoul(local.substr(colon + 1), nullptr, 16));
    bool loopback = !ipv6 && static_cast<uint32_t>(std::stoul(local.substr(0, colon), nullptr, 16)) == htonl(INADDR_LOOPBACK);
    rows.push_back({inode, port, loopback});
  }
  std::set<std::string> wanted;
  for (const auto& r : rows) wanted.insert("socket:[" + r.inode + "]");
  std::map<std::string, uint32_t> owners;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* e = readdir(proc)) {
      char* end = nullptr;
      unsigned long pid = std::strtoul(e->d_name, &end, 10);
      if (!end || *end || pid == 0) continue;
      std::string fdDir = "/proc/" + std::string(e->d_name) + "/fd";
      if (DIR* fds = opendir(fdDir.c_str())) {
        while (dirent* f = readdir(fds)) {
          std::string target = readLink(fdDir + "/" + f->d_name);
          if (wanted.count(target)) owners[target] = static_cast<uint32_t>(pid);
        }
        closedir(fds);
      }
    }
    closedir(proc);
  }
  std::vector<ListenerRow> out;
  for (const auto& r : rows) {
    auto it = owners.find("socket:[" + r.inode + "]");
    if (it != owners.end()) out.push_back({it->second, r.port, r.loopback});
  }
  return out;
}

bool PosixPlatform::randomBytes(uint8_t* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t r = getrandom(out + done, n - done, 0);
    if (r <= 0) {
      if (r < 0 && errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(r);
  }
  return true;
}

std::optional<std::u16string> PosixPlatform::fullPathName(const std::u16string& path) {
  return full_path_name(path);
}

Handle PosixPlatform::createFile(const std::u16string& path, uint32_t access, uint32_t, Disposition disposition,
                                 bool, bool privateSecurity) {
  std::string p = toPosix(path);
  if (p.empty()) return 0;
  bool writes = access & (win::kGenericWrite | win::kFileAppendData);
  int flags = O_CLOEXEC | O_NOFOLLOW;
  if (!writes) {
    flags |= O_PATH;  // holds and security reads need no data access
  } else {
    flags |= O_WRONLY | ((access & win::kFileAppendData) ? O_APPEND : 0);
    if (disposition == Disposition::openAlways) flags |= O_CREAT;
    if (disposition == Disposition::createNew) flags |= O_CREAT | O_EXCL;
  }
  int fd = open(p.c_str(), flags, privateSecurity ? 0600 : 0644);
  if (fd < 0) return 0;
  auto o = std::make_unique<Object>();
  o->fd = fd;
  return add(std::move(o));
}

std::optional<FileInformation> PosixPlatform::fileInformation(Handle h) {
  struct stat st{};
  int fd = fdOf(h);
  if (fd < 0 || fstat(fd, &st) != 0) return std::nullopt;
  FileInformation info;
  if (S_ISDIR(st.st_mode)) info.attributes |= win::kAttributeDirectory;
  if (S_ISLNK(st.st_mode)) info.attributes |= win::kAttributeReparsePoint;
  info.links = static_cast<uint32_t>(st.st_nlink);
  info.size = static_cast<uint64_t>(st.st_size);
  return info;
}

std::optional<std::u16string> PosixPlatform::finalPathName(Handle h) {
  int fd = fdOf(h);
  if (fd < 0) return std::nullopt;
  std::u16string w = toWindows(readLink("/proc/self/fd/" + std::to_string(fd)));
  if (w.empty()) return std::nullopt;
  return u"\\\\?\\" + w;
}

std::string PosixPlatform::sidOfUser(unsigned uid) const {
  if (uid == geteuid()) return sid::kLocalSystem;  // the account the service runs as
  if (uid == 0) return sid::kAdministrators;
  return "S-1-22-1-" + std::to_string(uid);
}

std::string PosixPlatform::sidOfGroup(unsigned gid) const {
  if (gid == 0) return sid::kAdministrators;
  return "S-1-22-2-" + std::to_string(gid);
}

std::optional<SecuritySnapshot> PosixPlatform::securityInfo(Handle h) {
  struct stat st{};
  int fd = fdOf(h);
  if (fd < 0 || fstat(fd, &st) != 0) return std::nullopt;
  SecuritySnapshot s;
  s.owner = sidOfUser(st.st_uid);
  s.daclProtected = true;  // mode bits are never inherited
  std::vector<AccessEntry> dacl;
  // The owner may always change the mode: full control.
  dacl.push_back({AccessEntry::Type::allowed, false, kFileAllAccess, *s.owner});
  auto entry = [&](unsigned bits, const std::string& who) {
    if (!bits) return;
    uint32_t mask = kReadExecute;
    if (bits & 2) {
      // Others may add entries to a sticky directory but not remove or rename theirs.
      mask = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) ? kReadExecute | kAddFileAndSubdir : kFileAllAccess;
    }
    dacl.push_back({AccessEntry::Type::allowed, false, mask, who});
  };
  entry((st.st_mode >> 3) & 7, sidOfGroup(st.st_gid));
  entry(st.st_mode & 7, sid::kEveryone);
  s.dacl = std::move(dacl);
  return s;
}

std::optional<std::size_t> PosixPlatform::writeFile(Handle h, const std::string& bytes) {
  int fd = fdOf(h);
  if (fd < 0) return std::nullopt;
  ssize_t n = write(fd, bytes.data(), bytes.size());
  if (n < 0) return std::nullopt;
  return static_cast<std::size_t>(n);
}

bool PosixPlatform::fileExists(const std::u16string& path) {
  struct stat st{};
  std::string p = toPosix(path);
  return !p.empty() && lstat(p.c_str(), &st) == 0;
}

bool PosixPlatform::deleteFile(const std::u16string& path) {
  std::string p = toPosix(path);
  return !p.empty() && unlink(p.c_str()) == 0;
}

bool PosixPlatform::moveFileReplace(const std::u16string& from, const std::u16string& to) {
  std::string a = toPosix(from), b = toPosix(to);
  return !a.empty() && !b.empty() && rename(a.c_str(), b.c_str()) == 0;
}

bool PosixPlatform::createDirectory(const std::u16string& path, bool privateSecurity) {
  std::string p = toPosix(path);
  if (p.empty()) return false;
  return mkdir(p.c_str(), privateSecurity ? 0700 : 0755) == 0 || errno == EEXIST;
}

std::optional<std::u16string> PosixPlatform::programDataFolder() { return u"C:\\ProgramData"; }

AdapterPass PosixPlatform::enumWintunAdapters(const std::u16string& name, bool remove) {
  AdapterPass pass;
  DIR* dir = opendir(options_.netDir.c_str());
  if (!dir) {
    pass.error = static_cast<uint32_t>(errno);
    return pass;
  }
  std::vector<std::string> matches;
  while (dirent* e = readdir(dir)) {
    std::string entry = options_.netDir + "/" + e->d_name;
    struct stat st{};
    // A TUN interface carries tun_flags, as a Wintun adapter carries its driver.
    if (!equals_ignore_case(from_utf8(e->d_name), name) || stat((entry + "/tun_flags").c_str(), &st) != 0) continue;
    matches.push_back(entry);
  }
  closedir(dir);
  for (const auto& entry : matches) {
    ++pass.found;
    if (!remove) continue;
    bool ok = unlink((entry + "/tun_flags").c_str()) == 0 && rmdir(entry.c_str()) == 0;
    if (ok) ++pass.removed;
    else if (!pass.error) pass.error = static_cast<uint32_t>(errno);
  }
  return pass;
}

}  // namespace zvk::coresvc
