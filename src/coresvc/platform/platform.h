// The one seam between the service's logic and the operating system, in Win32
// terms: handles, a stop event, one named-pipe instance, processes in a job,
// files opened component by component with their security, TCP listener tables
// and Wintun adapters. posix/ is the stand-in used here; fake/ runs the logic on
// a virtual clock in unit tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zvk::coresvc {

using Handle = int64_t;  // 0 is null; anything <= 0 is not held

// Win32 values the logic passes through unchanged.
namespace win {
inline constexpr uint32_t kFileReadAttributes = 0x0080;
inline constexpr uint32_t kFileAppendData = 0x0004;
inline constexpr uint32_t kReadControl = 0x00020000;
inline constexpr uint32_t kGenericRead = 0x80000000;
inline constexpr uint32_t kGenericWrite = 0x40000000;
inline constexpr uint32_t kShareRead = 1;
inline constexpr uint32_t kShareWrite = 2;
inline constexpr uint32_t kAttributeDirectory = 0x10;
inline constexpr uint32_t kAttributeReparsePoint = 0x400;
inline constexpr uint32_t kErrorNoMoreItems = 259;
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorOpenFailed = 110;
}  // namespace win

enum class Disposition { openExisting, openAlways, createNew };

struct FileInformation {
  uint32_t attributes = 0;
  uint32_t links = 0;
  uint64_t size = 0;
};

// Security identifiers as their SDDL string form ("S-1-5-18").
namespace sid {
inline constexpr const char* kLocalSystem = "S-1-5-18";
inline constexpr const char* kAdministrators = "S-1-5-32-544";
inline constexpr const char* kTrustedInstaller = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
inline constexpr const char* kEveryone = "S-1-1-0";
inline constexpr const char* kUsers = "S-1-5-32-545";
}  // namespace sid

struct AccessEntry {
  enum class Type { allowed, denied, allowedObject, other };
  Type type = Type::allowed;
  bool inheritOnly = false;
  uint32_t mask = 0;
  std::string sid;
};

// What GetSecurityInfo gives for a handle: owner and DACL (nullopt: absent/NULL DACL).
struct SecuritySnapshot {
  std::optional<std::string> owner;
  std::optional<std::vector<AccessEntry>> dacl;
  bool daclProtected = false;
};

enum class ServiceState { startPending, running, stopPending, stopped };

enum class ConnectStart { connected, pending, noData, failed };
enum class WaitOutcome { signalled, stopped, timedOut, failed };

struct ProcessEntry {
  uint32_t pid = 0;
  std::u16string exeFile;  // file name only
};

struct ListenerRow {
  uint32_t pid = 0;
  uint32_t port = 0;
  bool loopbackV4 = false;  // local address is 127.0.0.1
};

struct AdapterPass {
  uint32_t error = 0;  // 0 on success
  int found = 0;
  int removed = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Handles of every kind (files, processes, jobs).
  virtual void closeHandle(Handle h) = 0;

  // Time and the service's stop event.
  virtual uint64_t tickCount() = 0;
  virtual bool stopSet() = 0;
  virtual void setStop() = 0;
  // Waits up to ms for the stop event; true when it is set.
  virtual bool waitStop(uint32_t ms) = 0;
  virtual void sleepMs(uint32_t ms) = 0;

  // Service control manager.
  virtual void reportStatus(ServiceState state, uint32_t exitCode) = 0;
  virtual std::optional<std::u16string> moduleFileName() = 0;

  // The pipe: one instance, one client at a time.
  virtual bool createPipe() = 0;
  virtual void closePipe() = 0;
  virtual ConnectStart beginConnect() = 0;
  // Waits for the pending connect or the stop event; nullopt waits without limit.
  virtual WaitOutcome waitConnect(std::optional<uint32_t> timeoutMs) = 0;
  virtual void cancelConnect() = 0;
  // The system's error code of the connect that failed.
  virtual uint32_t connectError() = 0;
  virtual void disconnectPipe() = 0;
  virtual std::optional<uint32_t> clientProcessId() = 0;
  virtual std::optional<uint32_t> peekAvailable() = 0;
  // One overlapped read or write of up to n bytes, waiting up to waitMs for it or
  // the stop event; anything but completion cancels it. nullopt on failure.
  virtual std::optional<std::size_t> pipeRead(char* buf, std::size_t n, uint32_t waitMs) = 0;
  virtual std::optional<std::size_t> pipeWrite(const char* buf, std::size_t n, uint32_t waitMs) = 0;

  // Processes and the job that holds the core.
  virtual Handle openProcess(uint32_t pid) = 0;
  virtual uint32_t processId(Handle process) = 0;
  virtual std::optional<std::u16string> processImagePath(Handle process) = 0;
  virtual std::optional<uint64_t> processLogonId(Handle process) = 0;
  virtual bool processEnded(Handle process) = 0;
  // True when the process ended within ms.
  virtual bool waitProcess(Handle process, uint32_t ms) = 0;
  virtual bool terminateProcess(Handle process, uint32_t exitCode) = 0;
  virtual std::optional<std::vector<ProcessEntry>> processSnapshot() = 0;
  // A job that kills its processes when its handle closes and admits one process.
  virtual Handle createJob() = 0;
  virtual Handle createProcessInJob(Handle job, const std::u16string& program, const std::u16string& commandLine,
                                    const std::u16string& currentDir) = 0;
  // The TCP listener rows owned by one process; nullopt when the table cannot be read.
  virtual std::optional<std::vector<ListenerRow>> tcpListeners(bool ipv6, uint32_t pid) = 0;
  virtual bool randomBytes(uint8_t* out, std::size_t n) = 0;

  // Files. Opens never follow a reparse point; `privateSecurity` creates with
  // the owner-Administrators, SYSTEM-and-Administrators-only descriptor.
  virtual std::optional<std::u16string> fullPathName(const std::u16string& path) = 0;
  virtual Handle createFile(const std::u16string& path, uint32_t access, uint32_t share, Disposition disposition,
                            bool directory, bool privateSecurity) = 0;
  virtual std::optional<FileInformation> fileInformation(Handle file) = 0;
  virtual std::optional<std::u16string> finalPathName(Handle file) = 0;
  virtual std::optional<SecuritySnapshot> securityInfo(Handle file) = 0;
  virtual std::optional<std::size_t> writeFile(Handle file, const std::string& bytes) = 0;
  virtual bool fileExists(const std::u16string& path) = 0;
  virtual bool deleteFile(const std::u16string& path) = 0;
  virtual bool moveFileReplace(const std::u16string& from, const std::u16string& to) = 0;
  // False unless created or already there.
  virtual bool createDirectory(const std::u16string& path, bool privateSecurity) = 0;
  virtual std::optional<std::u16string> programDataFolder() = 0;

  // Wintun adapters: one enumeration pass over the adapters of that name,
  // removing them when asked.
  virtual AdapterPass enumWintunAdapters(const std::u16string& name, bool remove) = 0;
};

// Closes its handle at scope end.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  OwnedHandle(Platform& platform, Handle h) : platform_(&platform), h_(h) {}
  OwnedHandle(OwnedHandle&& o) noexcept : platform_(o.platform_), h_(std::exchange(o.h_, 0)) {}
  OwnedHandle& operator=(OwnedHandle&& o) noexcept {
    if (this != &o) {
      reset();
      platform_ = o.platform_;
      h_ = std::exchange(o.h_, 0);
    }
    return *this;
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { reset(); }

  bool held() const { return h_ > 0; }
  Handle get() const { return h_; }
  void reset() {
    if (held() && platform_) platform_->closeHandle(h_);
    h_ = 0;
  }

 private:
  Platform* platform_ = nullptr;
  Handle h_ = 0;
};

}  // namespace zvk::coresvc
