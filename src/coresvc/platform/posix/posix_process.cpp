// Processes from /proc, the job as a process tree, TCP listeners from /proc/net.
#include "coresvc/platform/posix/posix_internal.h"

#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <set>

#include "coresvc/util/wide_text.h"

namespace zvk::coresvc {

using namespace posix;

// Identifies, starts, watches and ends processes, and reads listeners and random bytes from the
// kernel. A process opened by pid is known by pid and start time together, so a reused pid counts
// as ended; a child started here is followed through waitpid instead. createProcessInJob() makes
// the child the leader of a new process group and stores that group in the job, where endJob()
// starts its sweep. A job's pgid is 0 before its process starts, positive while it may run and -1
// once ended, so a job takes one process in its life.
Handle PosixPlatform::openProcess(uint32_t pid) {
  auto fields = statFields(pid);
  if (fields.size() < 20) return 0;
  auto o = std::make_unique<Object>();
  o->kind = Object::Kind::process;
  o->pid = pid;
  // The list starts at the state, field 3 of /proc/<pid>/stat, so index 19 is field 22, the start
  // time.
  o->startTime = fields[19];
  return add(std::move(o));
}

uint32_t PosixPlatform::processId(Handle h) {
  Object* o = find(h);
  return o && o->kind == Object::Kind::process ? o->pid : 0;
}

std::optional<std::u16string> PosixPlatform::processImagePath(Handle h) {
  Object* o = find(h);
  // processEnded() runs first so that the exe link of a later process with the same pid is not
  // read.
  if (!o || o->kind != Object::Kind::process || processEnded(h)) return std::nullopt;
  std::string exe = readLink("/proc/" + std::to_string(o->pid) + "/exe");
  if (exe.empty()) return std::nullopt;
  std::u16string w = toWindows(exe);
  // A program outside the sandbox keeps its posix path, so the result is not always a drive path.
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
  // User 1000 in session 4242 gives 1001 << 32 | 4242. The added 1 keeps root in session 0 from
  // yielding 0.
  return (static_cast<uint64_t>(st.st_uid) + 1) << 32 | session;
}

bool PosixPlatform::processEnded(Handle h) {
  Object* o = find(h);
  // An unknown handle counts as ended, so waitProcess() returns true for it at once.
  if (!o || o->kind != Object::Kind::process) return true;
  if (o->child) {
    if (o->reaped) return true;
    int status = 0;
    pid_t r = waitpid(static_cast<pid_t>(o->pid), &status, WNOHANG);
    // ECHILD means the child was already collected, for instance by endJob(). The reaped flag then
    // stops further waitpid calls on a pid the system may give to another process.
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
    // The state is tested before the deadline, so a wait of 0 ms still gives one true answer for
    // an ended process.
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
    // Where the exe link cannot be read, the name comes from comm, whose closing newline is
    // trimmed below.
    std::string name = exe.empty() ? readFile("/proc/" + std::string(e->d_name) + "/comm") : exe;
    if (auto slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
    while (!name.empty() && name.back() == '\n') name.pop_back();
    out.push_back({static_cast<uint32_t>(pid), from_utf8(name)});
  }
  closedir(dir);
  return out;
}

namespace {

struct ProcEntry {
  pid_t pid = 0;
  pid_t ppid = 0;
  pid_t pgrp = 0;
  bool zombie = false;
};

std::vector<ProcEntry> processTable() {
  std::vector<ProcEntry> out;
  DIR* dir = opendir("/proc");
  if (!dir) return out;
  while (dirent* e = readdir(dir)) {
    char* end = nullptr;
    unsigned long pid = std::strtoul(e->d_name, &end, 10);
    if (!end || *end || pid == 0) continue;
    auto f = statFields(static_cast<uint32_t>(pid));
    // Parent and group are the second and third fields, so a shorter list cannot be used.
    if (f.size() < 3) continue;  // gone meanwhile
    out.push_back({static_cast<pid_t>(pid), static_cast<pid_t>(std::atol(f[1].c_str())),
                   static_cast<pid_t>(std::atol(f[2].c_str())), f[0] == "Z"});
  }
  closedir(dir);
  return out;
}

}  // namespace

// The job's tree: its process group, whatever descends from a member (a
// setsid leaves the group, not the tree), and the service's other children,
// which are the tree's orphans: the service is their subreaper and starts no
// process but a job's. Killed and reaped until none is left, since a member
// may fork while the sweep runs.
void PosixPlatform::endJob(Object& job) {
  // With pgid 0, the group kill below would signal the service's own process group.
  if (job.pgid <= 0) return;
  const pid_t self = getpid();
  // The sweeps are bounded: 400 rounds with 5 ms pauses make about two seconds of sleep, after
  // which the job is marked ended regardless.
  for (int sweep = 0; sweep < 400; ++sweep) {
    kill(-job.pgid, SIGKILL);
    std::vector<ProcEntry> table = processTable();
    std::set<pid_t> tree = {job.pgid};
    // The table need not list parents first. If 300 (parent 200) stands before 200 (parent 100,
    // the leader), the first pass adds 200, the second adds 300 and the third finds nothing new.
    for (bool grew = true; grew;) {
      grew = false;
      for (const ProcEntry& p : table) {
        if (!tree.count(p.pid) && (p.pgrp == job.pgid || p.ppid == self || tree.count(p.ppid))) {
          tree.insert(p.pid);
          grew = true;
        }
      }
    }
    bool left = false;
    for (const ProcEntry& p : table) {
      if (!tree.count(p.pid)) continue;
      if (!p.zombie) {
        kill(p.pid, SIGKILL);
        // A killed process is still in the table, so another sweep has to confirm that it went.
        left = true;
      } else if (p.ppid == self) {
        waitpid(p.pid, nullptr, WNOHANG);
      } else {
        left = true;  // its parent dies too; it comes to us then
      }
    }
    if (!left) break;
    sleepMs(5);
  }
  job.pgid = -1;  // ended; still one process per job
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
  // Only an argument that is itself a C: path is mapped; one with a path after a prefix, such as
  // x=C:\a, stays as it is.
  for (auto& a : args) {
    std::u16string w = from_utf8(a);
    if (w.size() >= 3 && w[1] == u':' && w[2] == u'\\') {
      std::string mapped = toPosix(w);
      if (!mapped.empty()) a = mapped;
    }
  }
  // The pointers refer to the strings in args, so args must not change from here until execv.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Taken before the fork: if the service dies before the child's prctl call, no death signal
  // comes, and the changed parent pid reveals it.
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
  // Parent and child both set the group, so it exists whichever runs first and endJob() can signal
  // it. A failed chdir or execv shows only as a process that ends with 127; the caller still gets
  // a handle.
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

std::optional<std::vector<ListenerRow>> PosixPlatform::tcpListeners(bool ipv6, uint32_t pid) {
  std::ifstream in(ipv6 ? "/proc/net/tcp6" : "/proc/net/tcp");
  if (!in) return std::nullopt;
  // The sockets the process holds open, by inode.
  std::set<std::string> owned;
  std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
  // If the fd directory cannot be opened, the set stays empty and the result is an empty list, not
  // nullopt.
  if (DIR* fds = opendir(fdDir.c_str())) {
    while (dirent* f = readdir(fds)) owned.insert(readLink(fdDir + "/" + f->d_name));
    closedir(fds);
  }
  std::vector<ListenerRow> out;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string sl, local, remote, state, queues, timer, retr, uid, timeout, inode;
    if (!(s >> sl >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode)) continue;
    if (state != "0A" || !owned.count("socket:[" + inode + "]")) continue;  // 0A: LISTEN
    auto colon = local.find(':');
    if (colon == std::string::npos) continue;
    // The port is hexadecimal: 1F90 is 8080.
    uint32_t port = static_cast<uint32_t>(std::stoul(local.substr(colon + 1), nullptr, 16));
    bool loopback =
        !ipv6 && static_cast<uint32_t>(std::stoul(local.substr(0, colon), nullptr, 16)) == htonl(INADDR_LOOPBACK);
    out.push_back({pid, port, loopback});
  }
  return out;
}

bool PosixPlatform::randomBytes(uint8_t* out, std::size_t n) {
  std::size_t done = 0;
  // getrandom may return fewer bytes than asked or be interrupted, so the loop goes on from done.
  // On false, the front of the buffer may already be filled.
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

}  // namespace zvk::coresvc
