/*
 * Simulates the platform in memory with a clock that tests control. Scripted actions wait in time
 * order, and the blocking calls run them through runUntil, so a wait takes no real time and events
 * happen in the middle of it. Files, processes and adapters are plain tables that tests may edit.
 * Handles are numbers that refer to a path or a pid, and queries look the table up again each
 * time, so an edit shows through handles that are already open.
 */
#include "coresvc/platform/fake/fake_platform.h"

#include <algorithm>

#include "coresvc/util/wide_text.h"
#include "coresvc/util/win_path.h"

namespace zvk::coresvc {

FakePlatform::FakePlatform() = default;

void FakePlatform::at(uint64_t time, std::function<void()> action) { script_.emplace(time, std::move(action)); }

// Tests done before each action and stops the clock at the action that made it true. From 1000
// with a limit of 1100, an action at 1040 that satisfies done leaves now at 1040; if none does,
// now becomes 1100.
void FakePlatform::runUntil(uint64_t limit, const std::function<bool()>& done) {
  while (!done()) {
    auto next = script_.begin();
    if (next == script_.end() || next->first > limit) {
      now = std::max(now, limit);
      return;
    }
    // An action scheduled in the past runs now, without turning the clock back.
    now = std::max(now, next->first);
    // Taken out of the script before it runs, because the action may itself schedule others.
    auto action = std::move(next->second);
    script_.erase(next);
    action();
  }
}

// With 0 this still runs the actions that are already due.
void FakePlatform::advance(uint64_t ms) {
  runUntil(now + ms, [] { return false; });
}

bool FakePlatform::waitStop(uint32_t ms) {
  runUntil(now + ms, [&] { return stop_; });
  return stop_;
}

// The client is returned before it arrives, so a test can fill its buffer or close it beforehand.
std::shared_ptr<FakePlatform::PipeClient> FakePlatform::clientArrives(uint64_t time, uint32_t pid) {
  auto client = std::make_shared<PipeClient>();
  client->pid = pid;
  at(time, [this, client] { arrivals_.push_back(client); });
  return client;
}

void FakePlatform::clientSends(uint64_t time, const std::shared_ptr<PipeClient>& client, std::string bytes) {
  at(time, [client, bytes = std::move(bytes)] {
    // Bytes sent after the close are dropped, while those sent before it stay readable.
    if (!client->closed) client->toService += bytes;
  });
}

void FakePlatform::clientCloses(uint64_t time, const std::shared_ptr<PipeClient>& client) {
  at(time, [client] { client->closed = true; });
}

// Clients connect in order of arrival. One that closed before its turn is used up and reported as
// noData, leaving no current client.
ConnectStart FakePlatform::beginConnect() {
  if (arrivals_.empty()) return ConnectStart::pending;
  current = arrivals_.front();
  arrivals_.pop_front();
  if (current->closed) {
    current.reset();
    return ConnectStart::noData;
  }
  current->connected = true;
  return ConnectStart::connected;
}

WaitOutcome FakePlatform::waitConnect(std::optional<uint32_t> timeoutMs) {
  uint64_t limit = timeoutMs ? now + *timeoutMs : UINT64_MAX;
  // A stop or an arrival ends the wait early; without a timeout the whole script may run.
  runUntil(limit, [&] { return stop_ || !arrivals_.empty(); });
  if (!stop_ && arrivals_.empty() && !timeoutMs && idleStop) stop_ = true;  // nothing left to happen
  if (stop_) return WaitOutcome::stopped;
  if (arrivals_.empty()) return WaitOutcome::timedOut;
  // A client that has already closed is reported as timedOut, the same as no client.
  return beginConnect() == ConnectStart::connected ? WaitOutcome::signalled : WaitOutcome::timedOut;
}

// The test keeps its own pointer to the client, so it can read served and fromService after
// current is reset.
void FakePlatform::disconnectPipe() {
  if (current) {
    current->served = true;
    current->closed = true;
  }
  current.reset();
}

std::optional<uint32_t> FakePlatform::clientProcessId() {
  if (!current) return std::nullopt;
  return current->pid;
}

std::optional<uint32_t> FakePlatform::peekAvailable() {
  // A closed client with bytes left still counts as available, so its last request can be read
  // before the disconnect shows.
  if (!current || (current->closed && current->toService.empty())) return std::nullopt;
  return static_cast<uint32_t>(current->toService.size());
}

std::optional<std::size_t> FakePlatform::pipeRead(char* buf, std::size_t n, uint32_t waitMs) {
  if (!current) return std::nullopt;
  // The copy keeps the client alive and fixed if an action during the wait disconnects the pipe.
  auto client = current;
  runUntil(now + waitMs, [&] { return stop_ || !client->toService.empty() || client->closed; });
  // A stop wins over waiting data. An empty buffer here means a timeout or a close, and both fail
  // the read.
  if (stop_ || client->toService.empty()) return std::nullopt;
  // maxChunk forces partial reads, which the caller has to join.
  std::size_t k = std::min({n, maxChunk, client->toService.size()});
  std::copy_n(client->toService.begin(), k, buf);
  client->toService.erase(0, k);
  return k;
}

// Writes never wait, so the timeout is ignored and the clock stays put.
std::optional<std::size_t> FakePlatform::pipeWrite(const char* buf, std::size_t n, uint32_t) {
  if (!current || current->closed || stop_) return std::nullopt;
  std::size_t k = std::min(n, maxChunk);
  current->fromService.append(buf, k);
  return k;
}

uint32_t FakePlatform::addProcess(std::u16string image, uint64_t logonId) {
  uint32_t pid = nextPid++;
  processes[pid] = Process{std::move(image), logonId, false, {}, {}, {}};
  return pid;
}

Handle FakePlatform::add(Object o) {
  Handle h = next_++;
  handles_.emplace(h, std::move(o));
  return h;
}

// The null returned for an unknown or closed handle is what the queries below turn into a failure.
FakePlatform::Object* FakePlatform::find(Handle h) {
  auto it = handles_.find(h);
  return it == handles_.end() ? nullptr : &it->second;
}

void FakePlatform::closeHandle(Handle h) {
  Object* o = find(h);
  if (!o) return;
  // Closing a job ends the process launched in it while jobKills is set. The count test comes
  // first because indexing would insert an entry for an unknown pid, such as the 0 of an unused
  // job.
  if (o->kind == Object::Kind::job && jobKills && processes.count(o->pid)) processes[o->pid].ended = true;
  handles_.erase(h);
}

Handle FakePlatform::openProcess(uint32_t pid) {
  auto it = processes.find(pid);
  if (it == processes.end() || it->second.ended) return 0;
  return add({Object::Kind::process, {}, pid});
}

uint32_t FakePlatform::processId(Handle h) {
  Object* o = find(h);
  return o ? o->pid : 0;
}

std::optional<std::u16string> FakePlatform::processImagePath(Handle h) {
  Object* o = find(h);
  if (!o || !processes.count(o->pid)) return std::nullopt;
  return processes[o->pid].image;
}

std::optional<uint64_t> FakePlatform::processLogonId(Handle h) {
  Object* o = find(h);
  // A logon id of 0 stands for none; identify_client turns the missing value back into 0 and
  // refuses the caller.
  if (!o || !processes.count(o->pid) || processes[o->pid].logonId == 0) return std::nullopt;
  return processes[o->pid].logonId;
}

bool FakePlatform::processEnded(Handle h) {
  Object* o = find(h);
  // An unknown handle counts as ended, so loops that wait for the end of a process also finish.
  return !o || !processes.count(o->pid) || processes[o->pid].ended;
}

bool FakePlatform::waitProcess(Handle h, uint32_t ms) {
  runUntil(now + ms, [&] { return processEnded(h); });
  // Asked again because the wait may have run out rather than been satisfied.
  return processEnded(h);
}

bool FakePlatform::terminateProcess(Handle h, uint32_t exitCode) {
  Object* o = find(h);
  if (!o || !processes.count(o->pid)) return false;
  processes[o->pid].ended = true;
  processes[o->pid].terminatedWith = exitCode;
  return true;
}

std::optional<std::vector<ProcessEntry>> FakePlatform::processSnapshot() {
  std::vector<ProcessEntry> out;
  for (const auto& [pid, p] : processes) {
    if (p.ended) continue;
    // Only the file name is listed: a path ending in "\bin\zevkarosox64.exe" gives
    // "zevkarosox64.exe".
    auto slash = p.image.rfind(u'\\');
    out.push_back({pid, slash == std::u16string::npos ? p.image : p.image.substr(slash + 1)});
  }
  return out;
}

Handle FakePlatform::createJob() { return add({Object::Kind::job, {}, 0}); }

Handle FakePlatform::createProcessInJob(Handle job, const std::u16string& program, const std::u16string& commandLine,
                                        const std::u16string&) {
  Object* j = find(job);
  // The program has to be in the file table, so a test can make a launch fail by removing it.
  if (!j || j->kind != Object::Kind::job || !files.count(program)) return 0;
  uint32_t pid = addProcess(program, 0);
  processes[pid].commandLine = commandLine;
  // Ties the process to the job for closeHandle. A job remembers one pid, so a second launch
  // replaces the first.
  j->pid = pid;
  // Runs before the caller gets its handle, so a test can set up listeners or end the process as
  // if it happened during the launch.
  if (onLaunch) onLaunch(pid);
  return add({Object::Kind::process, {}, pid});
}

std::optional<std::vector<ListenerRow>> FakePlatform::tcpListeners(bool ipv6, uint32_t owner) {
  std::vector<ListenerRow> out;
  for (const auto& [pid, p] : processes) {
    if (p.ended || pid != owner) continue;
    for (ListenerRow row : ipv6 ? p.v6 : p.v4) {
      // The pid is filled in here, so tests need not set it in the rows they add.
      row.pid = pid;
      out.push_back(row);
    }
  }
  return out;
}

bool FakePlatform::randomBytes(uint8_t* out, std::size_t n) {
  if (randomFails) return false;
  // A running counter makes the bytes repeatable between runs, and successive calls carry on from
  // the last value.
  for (std::size_t i = 0; i < n; ++i) out[i] = random_++;
  return true;
}

SecuritySnapshot FakePlatform::trusted() const {
  SecuritySnapshot s;
  s.owner = sid::kAdministrators;
  // Passes check_acl at any place. The users entry must stay last, because createDirectory and the
  // tests remove it with pop_back.
  s.dacl = std::vector<AccessEntry>{{AccessEntry::Type::allowed, false, 0x1F01FF, sid::kLocalSystem},
                                    {AccessEntry::Type::allowed, false, 0x1F01FF, sid::kAdministrators},
                                    {AccessEntry::Type::allowed, false, 0x1200A9, sid::kUsers}};
  return s;
}

void FakePlatform::addDir(const std::u16string& path) {
  Node n;
  n.directory = true;
  n.security = trusted();
  files[path] = n;
}

void FakePlatform::addFile(const std::u16string& path, std::string content) {
  Node n;
  n.security = trusted();
  n.content = std::move(content);
  files[path] = n;
}

void FakePlatform::installLayout() {
  // The root's key keeps its backslash, since hold_path opens "C:\" as its first prefix.
  addDir(u"C:\\");
  addDir(u"C:\\ProgramData");
  addDir(u"C:\\Program Files");
  addDir(u"C:\\Program Files\\Zevkaro");
  addDir(u"C:\\Program Files\\Zevkaro\\bin");
  for (const char16_t* f : {u"Zevkaro.exe", u"bin\\zevkarocoresvc.exe", u"bin\\zevkarosox64.exe", u"bin\\wintun.dll",
                            u"bin\\geoip-cn.srs", u"bin\\geosite-cn.srs"})
    addFile(std::u16string(u"C:\\Program Files\\Zevkaro\\") + f);
}

std::optional<std::u16string> FakePlatform::fullPathName(const std::u16string& path) { return full_path_name(path); }

// Access, sharing and the directory flag are ignored, so sharing conflicts cannot be tested here.
Handle FakePlatform::createFile(const std::u16string& path, uint32_t, uint32_t, Disposition disposition, bool,
                                bool privateSecurity) {
  auto it = files.find(path);
  if (disposition == Disposition::createNew && it != files.end()) return 0;
  if (it == files.end()) {
    if (disposition == Disposition::openExisting) return 0;
    auto slash = path.rfind(u'\\');
    // The parent must exist. "C:\a.txt" has its separator at 2 and looks up "C:\" with three
    // characters; deeper paths drop the separator.
    if (slash == std::u16string::npos || !files.count(path.substr(0, slash == 2 ? 3 : slash))) return 0;
    Node n;
    if (privateSecurity) {
      n.security = SecuritySnapshot{sid::kAdministrators,
                                    std::vector<AccessEntry>{{AccessEntry::Type::allowed, false, 0x1F01FF, sid::kLocalSystem},
                                                             {AccessEntry::Type::allowed, false, 0x1F01FF, sid::kAdministrators}},
                                    true};
    }
    files[path] = n;
  }
  return add({Object::Kind::file, path, 0});
}

std::optional<FileInformation> FakePlatform::fileInformation(Handle h) {
  Object* o = find(h);
  // Tested before indexing, which would otherwise create an empty node for a path that was
  // removed.
  if (!o || !files.count(o->path)) return std::nullopt;
  const Node& n = files[o->path];
  FileInformation info;
  if (n.directory) info.attributes |= win::kAttributeDirectory;
  if (n.reparse) info.attributes |= win::kAttributeReparsePoint;
  info.links = n.links;
  info.size = n.content.size();
  return info;
}

std::optional<std::u16string> FakePlatform::finalPathName(Handle h) {
  Object* o = find(h);
  if (!o || !files.count(o->path)) return std::nullopt;
  // The prefix is the one check_handle compares against; finalPath lets a test make a path an
  // alias of another.
  return u"\\\\?\\" + files[o->path].finalPath.value_or(o->path);
}

std::optional<SecuritySnapshot> FakePlatform::securityInfo(Handle h) {
  Object* o = find(h);
  if (!o || !files.count(o->path)) return std::nullopt;
  return files[o->path].security;
}

std::optional<std::size_t> FakePlatform::writeFile(Handle h, const std::string& bytes) {
  Object* o = find(h);
  if (!o || !files.count(o->path)) return std::nullopt;
  // Appends in the order of the calls, as there is no file position.
  files[o->path].content += bytes;
  return bytes.size();
}

bool FakePlatform::moveFileReplace(const std::u16string& from, const std::u16string& to) {
  auto it = files.find(from);
  if (it == files.end()) return false;
  // An existing target is overwritten. Handles opened on the old path find nothing afterwards.
  files[to] = it->second;
  files.erase(from);
  return true;
}

bool FakePlatform::createDirectory(const std::u16string& path, bool privateSecurity) {
  // An existing directory succeeds with its descriptor untouched, which is the case
  // make_private_dir has to judge afterwards.
  if (files.count(path)) return true;
  addDir(path);
  if (privateSecurity) {
    // Removes the users entry, leaving LocalSystem and Administrators, the two accounts
    // make_private_dir accepts.
    files[path].security->dacl->pop_back();
    files[path].security->daclProtected = true;
  }
  return true;
}

AdapterPass FakePlatform::enumWintunAdapters(const std::u16string& name, bool remove) {
  AdapterPass pass;
  for (auto it = adapters.begin(); it != adapters.end();) {
    if (!equals_ignore_case(it->first, name)) {
      ++it;
      continue;
    }
    pass.found += it->second;
    if (remove) {
      pass.removed += it->second;
      // erase returns the next element, so the loop must not step forward as well.
      it = adapters.erase(it);
    } else {
      ++it;
    }
  }
  return pass;
}

}  // namespace zvk::coresvc
