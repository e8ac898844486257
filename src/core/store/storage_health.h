// How the store describes its own health: classified errors, outcomes, the
// events handed to telemetry, and the recovery info shown after an open.
#pragma once

#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace zvk::core {

enum class StoragePhase { open, write, compact };
enum class StorageError { closed, noSpace, permission, lock, other };
enum class StorageResult { reopened, memoryFallback, failed, rebuilt };
enum class StorageBackup { ok, failed };

const char* code(StoragePhase phase);
const char* code(StorageError error);
const char* code(StorageResult result);
const char* code(StorageBackup backup);

// An operation that exceeded its time limit.
class StorageTimeoutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The error kind of any thrown error. Never throws.
StorageError classifyStorageError(const std::exception_ptr& error) noexcept;

struct StorageHealth {
  StoragePhase phase;
  StorageError error;
  StorageResult result;
  bool dropped = false;
  std::optional<StorageBackup> backup;

  // "phase/error/result/dropped[/backup]", e.g. "write/no_space/failed/true".
  std::string signature() const;
};

using StorageHealthSink = std::function<void(const StorageHealth&)>;

// Empty after a clean open; else one entry, "type".
using StorageRecoveryInfo = std::map<std::string, std::string>;

}  // namespace zvk::core
