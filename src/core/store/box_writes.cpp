/*
 * Keeps one box usable through lock conflicts, hanging opens, closed handles and failed
 * compactions. connect() finds or registers the store for a box name and runs start(), which opens
 * the box on disk or falls back to memory. Reads and writes then take turns on one queue; mutate()
 * repeats a failed write or goes through replace(), which snapshots the box, retires it and has
 * restore() open it again. An open that passes its time limit is left running and settled by
 * finishLate(), and until then no new open is begun.
 */
#include "core/store/box_writes.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

#include "core/async/clock.h"
#include "core/async/spawn.h"
#include "core/async/with_timeout.h"
#include "core/fs/path_text.h"
#include "core/log/logger.h"
#include "core/store/storage_interface.h"
#include "core/util/json_fields.h"
#include "core/util/tools.h"

namespace zvk::core::box {

namespace {

using namespace std::chrono_literals;
// The exception text in open() spells this limit out as 2 seconds, so the two have to change
// together.
constexpr auto kOpenLimit = 2000ms;
constexpr auto kDirectoryLimit = 2000ms;
// Also the pause between two opens; a write waits this long before its second try and
// kSecondRetryPause before its third, 280 ms in all.
constexpr auto kRetryPause = 80ms;
constexpr auto kSecondRetryPause = 200ms;
constexpr const char* kLogTag = "/core/BoxStorage";
constexpr const char* kMigrationLogTag = "/common/BoxStorage";

// Stores of this process by box name; an entry whose store is gone is dropped
// at the next connect.
std::map<std::string, std::weak_ptr<BoxWrites>>& sessions() {
  static std::map<std::string, std::weak_ptr<BoxWrites>> map;
  return map;
}

std::uint64_t& ephemeralCounter() {
  static std::uint64_t counter = 0;
  return counter;
}

// The error must not be null, because rethrowing a null exception_ptr is undefined; callers ask
// only after a failure was caught.
bool isFsError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const fs::FsError&) {
    return true;
  } catch (...) {
    return false;
  }
}

bool isTimeout(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const StorageTimeoutError&) {
    return true;
  } catch (...) {
    return false;
  }
}

// Gives directories one spelling so that they can be compared as text. The work is lexical, so
// symbolic links are not resolved; a lone "/" keeps its slash.
std::string normalise(const std::string& directory) {
  auto path = std::filesystem::absolute(fs::pathOf(directory)).lexically_normal();
  std::string text = fs::textOf(path);
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// The text to store for a value of an older data file.
std::string storedText(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  // The replace handler turns invalid UTF-8 into replacement characters; the default would throw
  // and fail the whole carry-over in adopt().
  if (value.is_object() || value.is_array()) return value.dump(-1, ' ', false, Json::error_handler_t::replace);
  return field::textOf(value);
}

}  // namespace

// An open that may outlive its caller's patience (see open()).
struct BoxWrites::PendingOpen {
  std::unique_ptr<BoxDisk> disk;
  std::shared_ptr<Box> box;
  std::exception_ptr error;
  bool done = false;
  // Expires at the end of time, so in practice only the cancel after the open has finished wakes
  // the waiter.
  std::unique_ptr<asio::steady_timer> signal;

  Task<void> wait() {
    // An open that is already done is not waited for, since its cancel has come and gone. The
    // second check turns a wake-up without a result into an abort.
    if (!done) co_await signal->async_wait(useTask);
    if (!done) throw boost::system::system_error(asio::error::operation_aborted);
  }
};

BoxWrites::BoxWrites(std::string name, StorageHealthSink sink, fs::FileSystem& fs)
    : name_(std::move(name)), healthSink_(std::move(sink)), fs_(fs) {}

BoxWrites::~BoxWrites() {
  if (box_) box_->close();
  if (lateBox_) lateBox_->close();
}

// The turn is held in this frame until the operation has ended. The operation lives in the same
// frame, which keeps the captures of a lambda coroutine alive across its suspensions.
template <class T>
Task<T> BoxWrites::serial(std::function<Task<T>()> operation) {
  auto turn = co_await queue_.acquire();
  co_return co_await operation();
}

// Decides whether connect() may still share this store. A store without a box counts as active
// because its start may be running; one whose box was closed from outside does not, unless an open
// or a snapshot is pending.
bool BoxWrites::active() const { return openTimedOut_ || pendingSnapshot_ || !box_ || box_->isOpen(); }

bool BoxWrites::isPersistent() const { return box_ && box_->isOpen() && !box_->inMemory(); }
bool BoxWrites::isEphemeral() const { return box_ && box_->isOpen() && box_->inMemory(); }

// Looks up the directory first, then either starts a new store, joins the registered one, or hands
// out a separate memory store when the same name is in use with another directory.
Task<std::shared_ptr<BoxWrites>> BoxWrites::connect(std::string boxName, StorageHealthSink healthSink,
                                                    DirectoryLookup directoryLookup, BoxDisk::MigrationHook migrate,
                                                    fs::FileSystem& fs) {
  const std::string name = lowerName(boxName);
  std::optional<std::string> directory;
  std::optional<StorageError> openError;
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::exception_ptr failure;
    try {
      auto found = co_await withTimeout(directoryLookup(), kDirectoryLimit);
      if (!found) throw StorageTimeoutError("The storage directory lookup timed out");
      // The name becomes part of a file name, so separators and colons are refused, as is an empty
      // name or directory. This is not a lock error and therefore gets no second try.
      if (found->empty() || name.empty() || name.find_first_of("/\\:") != std::string::npos) {
        throw std::invalid_argument("Invalid storage location");
      }
      directory = normalise(*found);
    } catch (...) {
      failure = std::current_exception();
    }
    if (!failure) break;
    const StorageError kind = classifyStorageError(failure);
    // The first cause is kept even if the second lookup succeeds; start() then reports the open as
    // reopened.
    if (!openError) openError = kind;
    // A timeout is classified as a lock error too, but is not repeated: that would double the wait
    // to 4 seconds.
    if (*openError != StorageError::lock || isTimeout(failure)) break;
  }

  auto& all = sessions();
  // Entries of dead stores go first, so the lock() on a found entry below yields a store; nothing
  // is awaited in between.
  std::erase_if(all, [](const auto& entry) {
    auto store = entry.second.lock();
    return !store || !store->active();
  });

  auto store = std::make_shared<BoxWrites>(name, std::move(healthSink), fs);
  store->directory_ = directory;
  auto it = all.find(name);
  if (it == all.end()) {
    // Registered before start() runs, so a connect arriving meanwhile finds this store instead of
    // opening the same file a second time.
    all[name] = store;
    co_await store->serial<void>([&]() { return store->start(openError, migrate); });
    co_return store;
  }
  auto existing = it->second.lock();
  // Two failed lookups compare equal as well and share the store. The empty turn waits until a
  // start in progress has ended; the second caller's health sink and migration hook are not used.
  if (existing->directory_ == directory) {
    co_await existing->serial<void>([]() -> Task<void> { co_return; });
    co_return existing;
  }
  // This store is not registered and no one else holds it yet, so it needs no queue turn.
  store->memory(StorageError::lock, true);
  co_return store;
}

Task<void> BoxWrites::start(std::optional<StorageError> openError, BoxDisk::MigrationHook migrate) {
  // A box of this name is already open in the process. A memory box is shared; one on disk is left
  // to its owner, and this store gets a memory box under a name of its own.
  if (auto open = Box::findOpen(name_)) {
    if (open->inMemory()) {
      box_ = open;
    } else {
      memory(StorageError::lock, true);
    }
    co_return;
  }
  if (!directory_) {
    memory(openError.value_or(StorageError::other));
    co_return;
  }
  const bool passedIn = openError.has_value();
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::exception_ptr failure;
    try {
      co_await open(nullptr, migrate, false);
    } catch (...) {
      failure = std::current_exception();
    }
    if (!failure) {
      // A rebuilt box has already set its own recovery info in adopt(), which recordOpen() would
      // overwrite.
      if (openError && !(disk_ && disk_->backup())) recordOpen(*openError, StorageResult::reopened);
      co_return;
    }
    const StorageError kind = classifyStorageError(failure);
    // The cause reported is the latest failure's, unless the lookup gave one.
    if (!passedIn) openError = kind;
    // Only a plain lock conflict is worth a second open. After a timeout the first open may still
    // be running, and a backup result means damage was found.
    if (attempt == 1 || kind != StorageError::lock || openTimedOut_ || lastBackup_) {
      // While a timed-out open is still running it may yet register a box under name_, so the
      // memory box then takes a separate name.
      memory(*openError, openTimedOut_);
      co_return;
    }
    co_await Clock::current().sleep(kRetryPause);
  }
}

// Opens the box on disk and makes it the current one, or throws. heldLock hands over a lock kept
// from a retired box; lastBackup_ is left set when the failed open had dealt with a damaged file.
Task<void> BoxWrites::open(BoxDisk::LockHandle heldLock, BoxDisk::MigrationHook migrate, bool reopening) {
  auto pending = std::make_shared<PendingOpen>();
  pending->disk = std::make_unique<BoxDisk>(fs_, *directory_, name_);
  pending->signal = std::make_unique<asio::steady_timer>(co_await asio::this_coro::executor,
                                                         asio::steady_timer::time_point::max());
  lastBackup_.reset();
  // The store owns the box and the box owns its policy, so a strong pointer here would be a cycle
  // that keeps both alive.
  std::weak_ptr<BoxWrites> weak = weak_from_this();
  auto policy = [weak](std::size_t entries, std::size_t deleted) {
    auto self = weak.lock();
    return self ? self->strategy(entries, deleted) : false;
  };
  // The open runs as its own coroutine: when it takes too long the store
  // moves on, and the open is finished (and its box closed or adopted) later.
  spawnDetached(co_await asio::this_coro::executor,
                [](std::shared_ptr<PendingOpen> p, Box::CompactionPolicy policy, BoxDisk::LockHandle lock,
                   BoxDisk::MigrationHook migrate, bool reopening) -> Task<void> {
                  try {
                    p->box = co_await p->disk->open(std::move(policy), std::move(lock), std::move(migrate), reopening);
                  } catch (...) {
                    p->error = std::current_exception();
                  }
                  // Set before the cancel, because wait() looks at it on waking and takes an unset
                  // flag for an abort.
                  p->done = true;
                  p->signal->cancel();
                }(pending, policy, std::move(heldLock), std::move(migrate), reopening));

  if (!co_await withTimeout(pending->wait(), kOpenLimit)) {
    // Blocks restore() until finishLate() clears it, so that two opens of the same file do not
    // overlap.
    openTimedOut_ = true;
    spawnDetached(co_await asio::this_coro::executor, finishLate(pending));
    throw StorageTimeoutError("The box open did not finish within 2 seconds");
  }
  if (pending->error) {
    lastBackup_ = pending->disk->backup();
    std::rethrow_exception(pending->error);
  }
  try {
    adopt(std::move(pending->box), std::move(pending->disk));
  } catch (...) {
    // adopt() parks the disk in lateDisk_ when laying over the data fails; the backup result is
    // then read from there.
    lastBackup_ = lateDisk_ ? lateDisk_->backup() : std::nullopt;
    throw;
  }
}

// Makes an opened box the current one. For a rebuilt box it first writes over it what the snapshot
// or the memory box holds, and switches only when that has succeeded.
void BoxWrites::adopt(std::shared_ptr<Box> box, std::unique_ptr<BoxDisk> disk) {
  if (auto backup = disk->backup()) {
    // A rebuilt box holds only what survived the damage: lay over it what
    // this run has stored meanwhile.
    Box::Contents carried;
    if (pendingSnapshot_) carried = *pendingSnapshot_;
    else if (box_ && box_->inMemory()) carried = box_->contents();
    if (!carried.empty()) {
      std::vector<std::pair<std::string, std::string>> pairs;
      pairs.reserve(carried.size());
      for (const auto& [key, value] : carried) pairs.emplace_back(key, storedText(value));
      try {
        box->putAll(pairs);
      } catch (...) {
        // Parked rather than closed, so that restore() can try the overlay again without another
        // open; the current box or snapshot stays in use.
        lateBox_ = std::move(box);
        lateDisk_ = std::move(disk);
        throw;
      }
    }
    lateBox_.reset();
    lateDisk_.reset();
    recoveryInfo_ = StorageRecoveryInfo{{"type", "corruption_rebuilt"}};
    report(StoragePhase::open, StorageError::other, StorageResult::rebuilt, false, backup);
    lastOpenError_.reset();
  }
  auto previous = std::move(box_);
  box_ = std::move(box);
  disk_ = std::move(disk);
  pendingSnapshot_.reset();
  // The old memory box is closed only after the new box is in place, and not when both are the
  // same box.
  if (previous && previous != box_ && previous->inMemory()) previous->close();
}

// Switches to a memory box and records why. With separate set, the counter moves on until the name
// is free among both open boxes and registered stores.
void BoxWrites::memory(StorageError error, bool separate) {
  std::string boxName = name_;
  if (separate) {
    do {
      boxName = "_zvk_ephemeral_" + std::to_string(++ephemeralCounter());
    } while (Box::findOpen(boxName) || sessions().contains(boxName));
  }
  box_ = Box::openInMemory(boxName);
  disk_.reset();
  recordOpen(error, StorageResult::memoryFallback);
}

void BoxWrites::recordOpen(StorageError error, StorageResult result) {
  const char* type = result == StorageResult::reopened ? "lock_file_deleted_and_reopened"
                     : error == StorageError::lock    ? "lock_fallback_to_memory"
                                                      : "corruption_fallback_to_memory";
  recoveryInfo_ = StorageRecoveryInfo{{"type", type}};
  report(StoragePhase::open, error, result, false, lastBackup_);
}

// Each distinct signature is reported once per store: a disk that stays full gives one event,
// however many writes fail. The signature is noted before the sink runs, so a sink that throws is
// not called again for it.
void BoxWrites::report(StoragePhase phase, StorageError error, StorageResult result, bool dropped,
                       std::optional<StorageBackup> backup) {
  try {
    const StorageHealth health{phase, error, result, dropped, backup};
    const std::string signature = health.signature();
    if (!reportedSignatures_.insert(signature).second) return;
    Logger::get(kLogTag).log("storage_health " + signature);
    if (healthSink_) healthSink_(health);
  } catch (...) {
    // Reporting never fails the storage operation.
  }
}

bool BoxWrites::strategy(std::size_t entries, std::size_t deleted) {
  // deleted / entries > 0.15, without dividing (a box emptied by deletes has no entries).
  compactionWanted_ = !compactionDisabled_ && deleted > 60 && deleted * 100 > 15 * entries;
  // The box is told not to compact inside the write; mutate() does it afterwards, so that a failed
  // compaction is not taken for a failed write.
  return false;
}

Task<void> BoxWrites::put(std::string key, std::string value) {
  return mutate([key = std::move(key), value = std::move(value)](Box& box) { box.put(key, value); });
}

Task<void> BoxWrites::remove(std::string key) {
  return mutate([key = std::move(key)](Box& box) { box.remove(key); });
}

Task<void> BoxWrites::clear() {
  return mutate([](Box& box) { box.clear(); });
}

// Runs one change with its retries and any compaction in a single turn, so later reads and writes
// wait for the final outcome. The operation can run more than once and gets the current box each
// time.
Task<void> BoxWrites::mutate(std::function<void(Box&)> operation) {
  auto self = shared_from_this();
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-capturing-lambda-coroutines): serial holds it in its frame until the task ends
  return serial<void>([self, operation = std::move(operation)]() -> Task<void> {
    // A rebuilt box is still parked: try to move onto it first. If that fails the change goes to
    // the memory box.
    if (self->lateBox_ && self->box_ && self->box_->inMemory()) co_await self->restore();
    // With a snapshot pending there is no box to write to, so a failed reopen drops the change and
    // tells the caller.
    if (self->pendingSnapshot_ && !co_await self->restore()) {
      self->report(StoragePhase::write, self->lastOpenError_.value_or(StorageError::other), StorageResult::failed,
                   true);
      throw StorageWriteError("Storage unavailable");
    }
    bool reopened = false;
    for (int i = 0;;) {
      std::exception_ptr failure;
      // The wish must come from this attempt, not from an earlier one or an earlier operation.
      self->compactionWanted_ = false;
      try {
        if (!self->box_) throw StorageWriteError("Storage unavailable");
        operation(*self->box_);
      } catch (...) {
        failure = std::current_exception();
      }
      if (!failure) {
        if (reopened) self->report(StoragePhase::write, StorageError::closed, StorageResult::reopened);
        break;
      }
      const StorageError kind = classifyStorageError(failure);
      if (kind == StorageError::closed && self->disk_) {
        // replace() runs even if the handle closes a second time, so later calls may find an open
        // box, but the change is repeated only once.
        if (co_await self->replace() && !reopened) {
          reopened = true;
          ++i;
          continue;
        }
      } else if (!reopened && i < 2 && isFsError(failure) &&
                 (kind == StorageError::lock || kind == StorageError::other)) {
        co_await Clock::current().sleep(i == 0 ? kRetryPause : kSecondRetryPause);
        ++i;
        continue;
      }
      self->report(StoragePhase::write, kind, StorageResult::failed, true);
      throw StorageWriteError(std::string("Storage write failed (") + code(kind) + ")");
    }
    if (!self->compactionWanted_) co_return;
    std::exception_ptr failure;
    try {
      self->box_->compact();
    } catch (...) {
      failure = std::current_exception();
    }
    // The change itself is already stored, so a failed compaction is reported but not thrown.
    if (failure) {
      const bool ok = co_await self->replace();
      self->report(StoragePhase::compact, classifyStorageError(failure),
                   ok ? StorageResult::reopened : StorageResult::failed);
    }
  });
}

// Swaps a broken disk box for a freshly opened one, and needs both box_ and disk_. Compaction
// stays off for the rest of this store's life.
Task<bool> BoxWrites::replace() {
  compactionDisabled_ = true;
  // Taken before the box is given up: until a reopen succeeds, reads are answered from this
  // snapshot.
  pendingSnapshot_ = box_->contents();
  auto old = std::move(box_);
  auto lock = disk_->retire(*old);
  disk_.reset();
  if (co_await restore(std::move(lock))) co_return true;
  if (openTimedOut_) co_return false;
  co_await Clock::current().sleep(kRetryPause);
  // The lock went into the first attempt, so this one has to take it anew.
  co_return co_await restore();
}

// Tries to get back onto disk and returns whether it did. It works from a parked box or a pending
// snapshot; a store that simply fell back to memory has neither and stays there.
Task<bool> BoxWrites::restore(BoxDisk::LockHandle heldLock) {
  if (openTimedOut_) co_return false;
  std::exception_ptr failure;
  try {
    if (lateBox_) {
      if (!lateBox_->isOpen()) co_return false;
      auto late = std::move(lateBox_);
      auto disk = std::move(lateDisk_);
      // If this throws, adopt() has parked the box again, and a later call can repeat the attempt.
      adopt(std::move(late), std::move(disk));
      co_return true;
    }
    if (!pendingSnapshot_) co_return false;
    co_await open(std::move(heldLock), nullptr, true);
    // An earlier reopen had failed and was reported, so its recovery is reported too.
    if (lastOpenError_) {
      report(StoragePhase::open, *lastOpenError_, StorageResult::reopened);
      lastOpenError_.reset();
    }
    co_return true;
  } catch (...) {
    failure = std::current_exception();
  }
  lastOpenError_ = classifyStorageError(failure);
  report(StoragePhase::open, *lastOpenError_, StorageResult::failed, false, lastBackup_);
  co_return false;
}

// Settles an open that outlasted its limit. An intact box is closed, which leaves the file for a
// later open; a rebuilt one is adopted if there is a memory box or snapshot to lay over it.
Task<void> BoxWrites::finishLate(std::shared_ptr<PendingOpen> pending) {
  auto self = shared_from_this();
  std::exception_ptr failure;
  try {
    co_await pending->wait();
    if (pending->error) std::rethrow_exception(pending->error);
    if (!pending->disk->backup()) {
      pending->disk->close(*pending->box);
    } else {
      // NOLINTNEXTLINE(cppcoreguidelines-avoid-capturing-lambda-coroutines): serial holds it in its frame until the task ends
      co_await serial<void>([self, pending]() -> Task<void> {
        if ((self->box_ && self->box_->inMemory()) || self->pendingSnapshot_) {
          self->adopt(std::move(pending->box), std::move(pending->disk));
        } else {
          pending->disk->close(*pending->box);
        }
        co_return;
      });
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // adopt() may have taken the disk before it failed, in which case the backup result is found
    // in lateDisk_.
    std::optional<StorageBackup> backup = pending->disk ? pending->disk->backup()
                                          : lateDisk_   ? lateDisk_->backup()
                                                        : std::nullopt;
    if (backup) report(StoragePhase::open, classifyStorageError(failure), StorageResult::failed, false, backup);
  }
  // Cleared last, when the late box has been closed, adopted or parked, because restore() may open
  // the file again from here on.
  openTimedOut_ = false;
}

Task<std::optional<Json>> BoxWrites::read(std::string key) {
  auto self = shared_from_this();
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-capturing-lambda-coroutines): serial holds it in its frame until the task ends
  return serial<std::optional<Json>>([self, key = std::move(key)]() -> Task<std::optional<Json>> {
    // The snapshot comes first, since box_ is empty while one is pending. Reading does not try to
    // reopen.
    if (self->pendingSnapshot_) {
      auto it = self->pendingSnapshot_->find(key);
      co_return it == self->pendingSnapshot_->end() ? std::nullopt : std::optional<Json>(it->second);
    }
    if (!self->box_ || !self->box_->isOpen()) co_return std::nullopt;
    const Json* value = self->box_->get(key);
    co_return value ? std::optional<Json>(*value) : std::nullopt;
  });
}

Task<bool> BoxWrites::ensurePersistent() {
  auto self = shared_from_this();
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-capturing-lambda-coroutines): serial holds it in its frame until the task ends
  return serial<bool>([self]() -> Task<bool> {
    if (self->isPersistent()) co_return true;
    co_return co_await self->restore();
  });
}

// Copies to a temporary name and renames, so a half-written file does not appear under the target
// name. The legacy file is kept, and failures return false instead of throwing.
Task<bool> BoxWrites::migrateBoxFileIfNeeded(fs::FileSystem& fs, const std::string& boxName,
                                             const std::string& legacyDirectory, const std::string& targetDirectory) {
  if (normalise(legacyDirectory) == normalise(targetDirectory)) co_return false;
  const std::string fileName = lowerName(boxName) + std::string(kDataExtension);
  std::string target;
  try {
    fs.createDirectories(targetDirectory);
    target = fs::textOf(fs::pathOf(targetDirectory) / fs::pathOf(fileName));
    // A file with the extra "c" is the one compaction writes; it may hold data, so it blocks the
    // copy like the data file itself.
    if (fs.exists(target) || fs.exists(target + "c")) co_return false;
  } catch (...) {
    co_return false;
  }
  std::optional<std::string> source;
  // The lower-case name is tried before the name as given, and an empty or unreadable candidate is
  // passed over.
  for (const auto& candidate : {fs::textOf(fs::pathOf(legacyDirectory) / fs::pathOf(fileName)),
                                fs::textOf(fs::pathOf(legacyDirectory) / fs::pathOf(boxName + std::string(kDataExtension)))}) {
    try {
      if (fs.exists(candidate) && fs.fileSize(candidate) > 0) {
        source = candidate;
        break;
      }
    } catch (...) {
    }
  }
  if (!source) co_return false;
  const std::string temporary = target + ".migrating";
  try {
    if (fs.exists(temporary)) fs.remove(temporary);
    fs.copy(*source, temporary);
    // Asked again because the copy takes time and the target may have appeared meanwhile.
    if (!fs.exists(target) && !fs.exists(target + "c")) {
      fs.rename(temporary, target);
      Logger::get(kMigrationLogTag).log("旧版数据文件迁移完成: " + *source);
      co_return true;
    }
    fs.remove(temporary);
    co_return false;
  } catch (const std::exception& e) {
    Logger::get(kMigrationLogTag).log(std::string("旧版数据文件迁移失败: ") + e.what());
  }
  try {
    if (fs.exists(temporary)) fs.remove(temporary);
  } catch (...) {
  }
  co_return false;
}

}  // namespace zvk::core::box
