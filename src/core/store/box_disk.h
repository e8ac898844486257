// One open attempt of one box on disk, made crash-safe: an OS lock on the lock
// file for as long as the box is in use, recovery of an interrupted
// compaction, the one-time legacy migration, and the rebuild of a corrupt data
// file (kept as a ".corrupt-<stamp>" backup, the newest two kept; the good
// frames before the damage stay in the new data file).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/async/async.h"
#include "core/fs/file_system.h"
#include "core/store/box.h"
#include "core/store/storage_health.h"

namespace zvk::core::box {

class BoxDisk {
 public:
  using MigrationHook = std::function<Task<void>(std::string directory)>;
  using LockHandle = std::unique_ptr<fs::File>;

  BoxDisk(fs::FileSystem& fs, std::string directory, std::string name);
  ~BoxDisk();
  BoxDisk(const BoxDisk&) = delete;
  BoxDisk& operator=(const BoxDisk&) = delete;

  // Opens the box. A lock handed over is kept instead of taking a new one;
  // reopening refuses to start from a missing data file. On failure
  // everything is released and the error is raised.
  Task<std::shared_ptr<Box>> open(Box::CompactionPolicy policy, LockHandle heldLock = nullptr,
                                  MigrationHook migrate = nullptr, bool reopening = false);
  // Closes the box but keeps the lock, which the caller now owns.
  LockHandle retire(Box& box);
  // Closes the box and releases the lock.
  void close(Box& box);
  // Releases the lock, ignoring every error.
  void dispose();
  void release();

  // Set by a rebuild: whether the corrupt file was saved.
  std::optional<StorageBackup> backup() const { return backup_; }

  std::string dataPath() const;
  std::string compactionPath() const { return dataPath() + "c"; }
  std::string lockPath() const;
  const std::string& directory() const { return directory_; }

 private:
  void rebuild(std::span<const std::uint8_t> captured, std::uint64_t goodLength);
  void pruneBackups();
  std::string base() const;

  fs::FileSystem& fs_;
  std::string directory_;
  std::string name_;
  LockHandle heldLock_;
  std::optional<StorageBackup> backup_;
};

}  // namespace zvk::core::box
