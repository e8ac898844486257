// An in-memory platform on a virtual clock for unit tests and fuzzing: a
// scripted pipe client, processes with listener tables, a file tree with
// owners and DACLs, and Wintun adapters by name. Waits advance the clock to
// the next scripted event; when nothing is left to happen, it sets the stop
// event so that the service's loop ends.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "coresvc/platform/platform.h"

namespace zvk::coresvc {

class FakePlatform final : public Platform {
 public:
  struct Node {
    bool directory = false;
    bool reparse = false;
    uint32_t links = 1;
    std::optional<std::u16string> finalPath;  // an alias resolves elsewhere
    std::optional<SecuritySnapshot> security;
    std::string content;
  };
  struct Process {
    std::u16string image;
    uint64_t logonId = 0;
    bool ended = false;
    std::vector<ListenerRow> v4, v6;
    std::u16string commandLine;
    std::optional<uint32_t> terminatedWith;
  };
  struct PipeClient {
    uint32_t pid = 0;
    std::string toService;    // bytes waiting for the service
    std::string fromService;  // everything the service wrote
    bool closed = false;
    bool connected = false;
    bool served = false;
  };

  FakePlatform();

  // The clock and the script.
  uint64_t now = 1000;
  void at(uint64_t time, std::function<void()> action);
  void after(uint64_t delay, std::function<void()> action) { at(now + delay, std::move(action)); }
  void advance(uint64_t ms);
  bool idleStop = true;  // set the stop event when the script is exhausted

  // The pipe. A client arrives at a time, writes bytes at times and closes.
  std::size_t maxChunk = SIZE_MAX;  // largest piece one read delivers
  std::shared_ptr<PipeClient> clientArrives(uint64_t time, uint32_t pid);
  void clientSends(uint64_t time, const std::shared_ptr<PipeClient>& client, std::string bytes);
  void clientCloses(uint64_t time, const std::shared_ptr<PipeClient>& client);
  std::shared_ptr<PipeClient> current;  // the connected one

  // Processes and files.
  std::map<uint32_t, Process> processes;
  uint32_t addProcess(std::u16string image, uint64_t logonId);
  std::function<void(uint32_t pid)> onLaunch;  // the test makes the core listen or exit
  uint32_t nextPid = 100;
  std::map<std::u16string, Node> files;
  SecuritySnapshot trusted() const;  // owner Administrators, SYSTEM and Administrators full, Users read
  void addDir(const std::u16string& path);
  void addFile(const std::u16string& path, std::string content = "x");
  // C:\ProgramData and an install at C:\Program Files\Zevkaro with every file of the layout.
  void installLayout();
  std::map<std::u16string, int> adapters;
  bool randomFails = false;
  bool jobKills = true;  // closing a job ends its process
  std::vector<std::pair<ServiceState, uint32_t>> statuses;
  std::optional<std::u16string> module = u"C:\\Program Files\\Zevkaro\\bin\\zevkarocoresvc.exe";
  std::size_t openHandles() const { return handles_.size(); }

  void closeHandle(Handle h) override;
  uint64_t tickCount() override { return now; }
  bool stopSet() override { return stop_; }
  void setStop() override { stop_ = true; }
  bool waitStop(uint32_t ms) override;
  void sleepMs(uint32_t ms) override { advance(ms); }
  void reportStatus(ServiceState state, uint32_t exitCode) override { statuses.emplace_back(state, exitCode); }
  std::optional<std::u16string> moduleFileName() override { return module; }

  bool createPipe() override { return pipeCreatable; }
  bool pipeCreatable = true;
  void closePipe() override {}
  ConnectStart beginConnect() override;
  WaitOutcome waitConnect(std::optional<uint32_t> timeoutMs) override;
  void cancelConnect() override {}
  uint32_t connectError() override { return 0; }
  void disconnectPipe() override;
  std::optional<uint32_t> clientProcessId() override;
  std::optional<uint32_t> peekAvailable() override;
  std::optional<std::size_t> pipeRead(char* buf, std::size_t n, uint32_t waitMs) override;
  std::optional<std::size_t> pipeWrite(const char* buf, std::size_t n, uint32_t waitMs) override;

  Handle openProcess(uint32_t pid) override;
  uint32_t processId(Handle process) override;
  std::optional<std::u16string> processImagePath(Handle process) override;
  std::optional<uint64_t> processLogonId(Handle process) override;
  bool processEnded(Handle process) override;
  bool waitProcess(Handle process, uint32_t ms) override;
  bool terminateProcess(Handle process, uint32_t exitCode) override;
  std::optional<std::vector<ProcessEntry>> processSnapshot() override;
  Handle createJob() override;
  Handle createProcessInJob(Handle job, const std::u16string& program, const std::u16string& commandLine,
                            const std::u16string& currentDir) override;
  std::optional<std::vector<ListenerRow>> tcpListeners(bool ipv6, uint32_t pid) override;
  bool randomBytes(uint8_t* out, std::size_t n) override;

  std::optional<std::u16string> fullPathName(const std::u16string& path) override;
  Handle createFile(const std::u16string& path, uint32_t access, uint32_t share, Disposition disposition,
                    bool directory, bool privateSecurity) override;
  std::optional<FileInformation> fileInformation(Handle file) override;
  std::optional<std::u16string> finalPathName(Handle file) override;
  std::optional<SecuritySnapshot> securityInfo(Handle file) override;
  std::optional<std::size_t> writeFile(Handle file, const std::string& bytes) override;
  bool fileExists(const std::u16string& path) override { return files.count(path) != 0; }
  bool deleteFile(const std::u16string& path) override { return files.erase(path) != 0; }
  bool moveFileReplace(const std::u16string& from, const std::u16string& to) override;
  bool createDirectory(const std::u16string& path, bool privateSecurity) override;
  std::optional<std::u16string> programDataFolder() override { return programData; }
  std::u16string programData = u"C:\\ProgramData";

  AdapterPass enumWintunAdapters(const std::u16string& name, bool remove) override;

 private:
  struct Object {
    enum class Kind { file, process, job } kind;
    std::u16string path;
    uint32_t pid = 0;
  };
  // Runs due actions up to `limit`, stopping early once `done` holds.
  void runUntil(uint64_t limit, const std::function<bool()>& done);
  Handle add(Object o);
  Object* find(Handle h);

  bool stop_ = false;
  std::multimap<uint64_t, std::function<void()>> script_;
  std::deque<std::shared_ptr<PipeClient>> arrivals_;
  std::map<Handle, Object> handles_;
  Handle next_ = 1;
  uint8_t random_ = 0;
};

}  // namespace zvk::coresvc
