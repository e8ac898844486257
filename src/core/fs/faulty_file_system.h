// A FileSystem for tests: forwards to another one (normally the real file
// system over a temporary directory) and makes chosen calls fail, write only
// part of their bytes, report a lock as held, or stall.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/async/clock.h"
#include "core/fs/file_system.h"

namespace zvk::core::fs {

enum class FsOp {
  open, readFile, exists, fileSize, createDirectories, createExclusive, rename, remove, copy, list,
  write, read, length, truncate, sync, lock,
};

struct Fault {
  FsOp op;
  std::string pathPart;           // paths containing this text; empty matches every path
  int osCode = 0;                 // errno of the failure; 0 lets the call succeed (stall only)
  int times = 1;                  // matching calls that fail; -1: all of them
  int skip = 0;                   // matching calls let through before the first failure
  std::size_t partialBytes = 0;   // write: bytes that reach the file before it fails
  bool lockHeld = false;          // lock: answer "held by someone else" instead of failing
  Clock::Ms stall{0};             // readFile: wait this long (on the Clock) first
  std::string osMessage;          // empty: the platform's text for osCode
};

class FaultyFileSystem final : public FileSystem {
 public:
  explicit FaultyFileSystem(FileSystem& inner = FileSystem::system()) : inner_(inner) {}

  void inject(Fault fault) { faults_.push_back({std::move(fault)}); }
  void clearFaults() { faults_.clear(); }
  // Calls of that kind seen so far (failed or not).
  int calls(FsOp op) const;

  std::unique_ptr<File> open(const std::string& path, OpenMode mode) override;
  Task<Bytes> readFile(const std::string& path) override;
  // Takes the faults of readFile.
  Task<FileBytes> readFileBytes(const std::string& path) override;
  bool exists(const std::string& path) override;
  std::uint64_t fileSize(const std::string& path) override;
  void createDirectories(const std::string& path) override;
  void createExclusive(const std::string& path) override;
  void rename(const std::string& from, const std::string& to) override;
  void remove(const std::string& path) override;
  void copy(const std::string& from, const std::string& to) override;
  std::vector<DirEntry> list(const std::string& directory) override;

  // The fault that this call meets, if any (counts the call). Used by the
  // files it opened, too.
  const Fault* hit(FsOp op, const std::string& path);
  // Throws the FsError of a fault that fails.
  [[noreturn]] static void raise(const Fault& fault, const std::string& path);
  // Throws when the call meets a failing fault.
  void check(FsOp op, const std::string& path);

 private:
  // The faults of a whole-file read: a stall, then maybe an error.
  Task<void> beforeRead(const std::string& path);

  struct Active {
    Fault fault;
    int seen = 0;
    int failed = 0;
  };
  FileSystem& inner_;
  std::vector<Active> faults_;
  std::map<FsOp, int> calls_;
};

}  // namespace zvk::core::fs
