// The Win32 layer: the named pipe with overlapped transfers, the service
// control manager's status, the core in a kill-on-close job, files opened
// without following reparse points with their owner and DACL, TCP listener
// tables, and Wintun adapters through SetupAPI.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "coresvc/platform/platform.h"
#include "coresvc/platform/win32/win32_handles.h"

namespace zvk::coresvc {

struct Win32Options {
  std::u16string pipeName = u"\\\\.\\pipe\\zevkaro-core";
  // Where status goes; null outside the service control manager (console host).
  SERVICE_STATUS_HANDLE statusHandle = nullptr;
};

class Win32Platform final : public Platform {
 public:
  explicit Win32Platform(Win32Options options = {});
  ~Win32Platform() override;

  // False when the stop event could not be made; nothing else works then.
  bool ready() const { return stop_.held(); }
  // Set once the control handler is registered, before any status.
  void setStatusHandle(SERVICE_STATUS_HANDLE status) { options_.statusHandle = status; }
  // The pipe itself, for the descriptor's read-back.
  HANDLE pipeHandle() const { return pipe_.get(); }

  void closeHandle(Handle h) override;
  uint64_t tickCount() override;
  bool stopSet() override;
  void setStop() override;
  bool waitStop(uint32_t ms) override;
  void sleepMs(uint32_t ms) override;
  void reportStatus(ServiceState state, uint32_t exitCode) override;
  std::optional<std::u16string> moduleFileName() override;

  bool createPipe() override;
  void closePipe() override;
  ConnectStart beginConnect() override;
  WaitOutcome waitConnect(std::optional<uint32_t> timeoutMs) override;
  void cancelConnect() override;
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
  // One overlapped read or write that ends by completion, the stop event or
  // the time-out; anything but completion is cancelled and awaited.
  std::optional<std::size_t> transfer(bool write, char* buf, std::size_t n, uint32_t waitMs);

  Win32Options options_;
  win32::UniqueHandle stop_;
  win32::UniqueHandle pipe_;
  win32::UniqueHandle connectEvent_;
  OVERLAPPED connect_{};
  bool connectPending_ = false;
  uint32_t connectError_ = 0;
};

// Handles travel through the seam as integers; INVALID_HANDLE_VALUE is -1, so never held.
inline Handle toHandle(HANDLE h) { return h == nullptr ? 0 : static_cast<Handle>(reinterpret_cast<intptr_t>(h)); }
inline HANDLE fromHandle(Handle h) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(h)); }

}  // namespace zvk::coresvc
