// The posix stand-in for the Win32 layer: a Unix domain socket for the named
// pipe, SO_PEERCRED and /proc for the caller, a process tree for the job,
// owner, mode bits and ACL for security descriptors, a sandbox directory as drive
// C:, and entries of a network-interface directory for Wintun adapters.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "coresvc/platform/platform.h"

namespace zvk::coresvc {

struct PosixOptions {
  std::string sandbox;     // drive C:
  std::string socketPath;  // the pipe
  std::string netDir = "/sys/class/net";
};

class PosixPlatform final : public Platform {
 public:
  explicit PosixPlatform(PosixOptions options);
  ~PosixPlatform() override;

  // Async-signal-safe: sets the stop event.
  void signalStop();

  // C:\a\b <-> <sandbox>/a/b; empty when the path is not on drive C: or not in the sandbox.
  std::string toPosix(const std::u16string& windowsPath) const;
  std::u16string toWindows(const std::string& posixPath) const;

  void closeHandle(Handle h) override;
  uint64_t tickCount() override;
  bool stopSet() override;
  void setStop() override { signalStop(); }
  bool waitStop(uint32_t ms) override;
  void sleepMs(uint32_t ms) override;
  void reportStatus(ServiceState state, uint32_t exitCode) override;
  std::optional<std::u16string> moduleFileName() override;

  bool createPipe() override;
  void closePipe() override;
  ConnectStart beginConnect() override;
  WaitOutcome waitConnect(std::optional<uint32_t> timeoutMs) override;
  void cancelConnect() override {}
  uint32_t connectError() override { return connectError_; }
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
  bool fileExists(const std::u16string& path) override;
  bool deleteFile(const std::u16string& path) override;
  bool moveFileReplace(const std::u16string& from, const std::u16string& to) override;
  bool createDirectory(const std::u16string& path, bool privateSecurity) override;
  std::optional<std::u16string> programDataFolder() override;

  AdapterPass enumWintunAdapters(const std::u16string& name, bool remove) override;

 private:
  struct Object;
  Object* find(Handle h);
  Handle add(std::unique_ptr<Object> object);
  int fdOf(Handle h);
  void endJob(Object& job);
  std::string sidOfUser(unsigned uid) const;
  std::string sidOfGroup(unsigned gid) const;

  PosixOptions options_;
  int stopPipe_[2] = {-1, -1};
  std::atomic<bool> stop_{false};
  int listenFd_ = -1;
  int clientFd_ = -1;
  uint32_t connectError_ = 0;
  Handle nextHandle_ = 1;
  std::map<Handle, std::unique_ptr<Object>> objects_;
};

}  // namespace zvk::coresvc
