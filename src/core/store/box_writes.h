// The store's write layer: resolves the directory, opens the box on disk (or
// falls back to memory), and runs every read and write of one box on one
// queue, in call order. It rides out a lock held by another instance, a handle
// closed underneath, a full disk and an open that hangs, and reports what
// happened as health events and recovery info.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/async/async.h"
#include "core/fs/file_system.h"
#include "core/store/box.h"
#include "core/store/box_disk.h"
#include "core/store/serial_queue.h"
#include "core/store/storage_health.h"

namespace zvk::core::box {

class BoxWrites : public std::enable_shared_from_this<BoxWrites> {
  struct PendingOpen;

 public:
  using DirectoryLookup = std::function<Task<std::string>()>;

  // Never fails for open problems: the store then runs in memory.
  static Task<std::shared_ptr<BoxWrites>> connect(std::string boxName, StorageHealthSink healthSink,
                                                  DirectoryLookup directoryLookup,
                                                  BoxDisk::MigrationHook migrate = nullptr,
                                                  fs::FileSystem& fs = fs::FileSystem::system());

  // Throw StorageWriteError when the change was not stored.
  Task<void> put(std::string key, std::string value);
  Task<void> remove(std::string key);
  Task<void> clear();
  // The stored value, or nullopt.
  Task<std::optional<Json>> read(std::string key);
  // True when the store writes to disk, after trying to reopen it when not.
  Task<bool> ensurePersistent();

  bool isPersistent() const;
  bool isEphemeral() const;
  const std::optional<StorageRecoveryInfo>& recoveryInfo() const { return recoveryInfo_; }
  // The box in use (tests and tools).
  std::shared_ptr<Box> currentBox() const { return box_; }
  const std::optional<std::string>& directory() const { return directory_; }

  // Copies a legacy data file into the target directory once; true when copied.
  static Task<bool> migrateBoxFileIfNeeded(fs::FileSystem& fs, const std::string& boxName,
                                           const std::string& legacyDirectory, const std::string& targetDirectory);

  BoxWrites(std::string name, StorageHealthSink sink, fs::FileSystem& fs);
  ~BoxWrites();

 private:
  template <class T>
  Task<T> serial(std::function<Task<T>()> operation);
  Task<void> mutate(std::function<void(Box&)> operation);
  Task<void> start(std::optional<StorageError> openError, BoxDisk::MigrationHook migrate);
  Task<void> open(BoxDisk::LockHandle heldLock, BoxDisk::MigrationHook migrate, bool reopening);
  void adopt(std::shared_ptr<Box> box, std::unique_ptr<BoxDisk> disk);
  void memory(StorageError error, bool separate = false);
  void recordOpen(StorageError error, StorageResult result);
  void report(StoragePhase phase, StorageError error, StorageResult result, bool dropped = false,
              std::optional<StorageBackup> backup = std::nullopt);
  Task<bool> replace();
  Task<bool> restore(BoxDisk::LockHandle heldLock = nullptr);
  Task<void> finishLate(std::shared_ptr<PendingOpen> pending);
  bool strategy(std::size_t entries, std::size_t deleted);
  bool active() const;

  std::string name_;
  std::optional<std::string> directory_;
  StorageHealthSink healthSink_;
  fs::FileSystem& fs_;
  std::set<std::string> reportedSignatures_;
  std::shared_ptr<Box> box_;
  std::unique_ptr<BoxDisk> disk_;
  std::optional<Box::Contents> pendingSnapshot_;
  bool compactionWanted_ = false;
  bool compactionDisabled_ = false;
  std::optional<StorageError> lastOpenError_;
  std::optional<StorageBackup> lastBackup_;
  std::shared_ptr<Box> lateBox_;
  std::unique_ptr<BoxDisk> lateDisk_;
  bool openTimedOut_ = false;
  SerialQueue queue_;
  std::optional<StorageRecoveryInfo> recoveryInfo_;
};

}  // namespace zvk::core::box
