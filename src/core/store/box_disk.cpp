#include "core/store/box_disk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/async/clock.h"
#include "core/fs/path_text.h"

namespace zvk::core::box {

BoxDisk::BoxDisk(fs::FileSystem& fs, std::string directory, std::string name)
    : fs_(fs), directory_(std::move(directory)), name_(std::move(name)) {}

BoxDisk::~BoxDisk() { dispose(); }

std::string BoxDisk::base() const { return fs::textOf(fs::pathOf(directory_) / fs::pathOf(name_)); }
std::string BoxDisk::dataPath() const { return base() + std::string(kDataExtension); }
std::string BoxDisk::lockPath() const { return base() + ".lock"; }

Task<std::shared_ptr<Box>> BoxDisk::open(Box::CompactionPolicy policy, LockHandle heldLock, MigrationHook migrate,
                                         bool reopening) {
  std::exception_ptr failure;
  std::shared_ptr<Box> box;
  try {
    if (heldLock) {
      heldLock_ = std::move(heldLock);
    } else {
      fs_.createDirectories(directory_);
      auto lock = fs_.open(lockPath(), fs::OpenMode::shared);
      if (!lock->tryLock()) {
        throw fs::FsError("lock failed: the box is in use by another process", lockPath(), EAGAIN,
                          std::strerror(EAGAIN));
      }
      heldLock_ = std::move(lock);
    }
    const std::string data = dataPath();
    if (migrate && !fs_.exists(data) && !fs_.exists(compactionPath())) co_await migrate(directory_);
    if (!fs_.exists(data)) {
      if (reopening) throw fs::FsError("The box data file is missing", data);
      if (fs_.exists(compactionPath())) {
        // A compaction that ended between its two files.
        fs_.rename(compactionPath(), data);
      } else {
        fs_.createExclusive(data);
      }
    }

    fs::FileBytes captured = co_await fs_.readFileBytes(data);
    std::optional<std::uint64_t> goodLength;
    try {
      // A box that fails on a frame leaves captured as read, for the check below.
      box = Box::open(fs_, name_, data, std::move(captured), policy);
    } catch (const BoxError& e) {
      if (!e.frameError()) throw;
      goodLength = e.goodLength();
    }
    if (!box) {
      // Corrupt: rebuild only when a second read finds the very same bytes.
      fs::FileBytes again = co_await fs_.readFileBytes(data);
      // open takes the bytes only when it succeeds: a failed open left captured as read.
      if (again.size() != fs_.fileSize(data) || again != captured) {  // NOLINT(bugprone-use-after-move)
        throw fs::FsError("The box data file changed while it was read", data);
      }
      rebuild(captured.span(), *goodLength);
      fs::FileBytes rebuilt = co_await fs_.readFileBytes(data);
      box = Box::open(fs_, name_, data, std::move(rebuilt), policy);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    dispose();
    std::rethrow_exception(failure);
  }
  try {
    if (fs_.exists(compactionPath())) fs_.remove(compactionPath());
  } catch (...) {
    // A leftover compaction file is only untidy.
  }
  co_return box;
}

void BoxDisk::rebuild(std::span<const std::uint8_t> captured, std::uint64_t goodLength) {
  const std::string data = dataPath();
  const std::string carrier = compactionPath();
  std::int64_t stamp = Clock::current().wallMs() * 1000;
  while (fs_.exists(data + ".corrupt-" + std::to_string(stamp))) ++stamp;
  const std::string backupPath = data + ".corrupt-" + std::to_string(stamp);
  backup_ = StorageBackup::failed;

  // The good frames go to the compaction file first: should the process die
  // after the corrupt file is moved away, the next open adopts them.
  {
    auto out = fs_.open(carrier, fs::OpenMode::truncate);
    out->writeAt(0, captured.first(static_cast<std::size_t>(goodLength)));
    out->sync();
    out->close();
  }

  bool moved = false;
  try {
    fs_.rename(data, backupPath);
    backup_ = StorageBackup::ok;
    moved = true;
  } catch (const fs::FsError&) {
    try {
      fs_.copy(data, backupPath);
      Bytes copy = fs_.open(backupPath, fs::OpenMode::read)->readAt(0, captured.size() + 1);
      if (std::ranges::equal(copy, captured)) backup_ = StorageBackup::ok;
    } catch (const fs::FsError&) {
    }
    if (backup_ != StorageBackup::ok) {
      try {
        if (fs_.exists(backupPath)) fs_.remove(backupPath);
      } catch (const fs::FsError&) {
      }
    }
  }

  if (backup_ != StorageBackup::ok) {
    // Without a backup the corrupt file is left exactly as it is.
    try {
      fs_.remove(carrier);
    } catch (const fs::FsError&) {
    }
    throw fs::FsError("The corrupt box data file could not be backed up", data);
  }

  std::exception_ptr failure;
  try {
    fs_.rename(carrier, data);
  } catch (...) {
    failure = std::current_exception();
    if (moved) {
      try {
        if (!fs_.exists(data)) fs_.rename(backupPath, data);
        backup_ = StorageBackup::failed;
      } catch (const fs::FsError&) {
      }
    }
    // With no data file left, the carrier is what the next open adopts.
    try {
      if (fs_.exists(data) && fs_.exists(carrier)) fs_.remove(carrier);
    } catch (const fs::FsError&) {
    }
  }
  if (backup_ == StorageBackup::ok) pruneBackups();
  if (failure) std::rethrow_exception(failure);
}

void BoxDisk::pruneBackups() {
  const std::string prefix = dataPath() + ".corrupt-";
  try {
    std::vector<std::pair<std::string, std::string>> backups;  // (number, path)
    for (const auto& entry : fs_.list(directory_)) {
      if (!entry.regularFile || !entry.path.starts_with(prefix)) continue;
      const std::string number = entry.path.substr(prefix.size());
      if (number.empty() || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
        continue;
      backups.emplace_back(number, entry.path);
    }
    // Largest number first, without parsing numbers of any length.
    auto key = [](const std::string& n) {
      const auto first = n.find_first_not_of('0');
      return first == std::string::npos ? std::string() : n.substr(first);
    };
    std::sort(backups.begin(), backups.end(), [&](const auto& a, const auto& b) {
      const auto ka = key(a.first), kb = key(b.first);
      return ka.size() != kb.size() ? ka.size() > kb.size() : ka > kb;
    });
    for (std::size_t i = 2; i < backups.size(); ++i) fs_.remove(backups[i].second);
  } catch (const fs::FsError&) {
  }
}

BoxDisk::LockHandle BoxDisk::retire(Box& box) {
  box.close();
  return std::move(heldLock_);
}

void BoxDisk::close(Box& box) {
  box.close();
  release();
}

void BoxDisk::dispose() {
  try {
    release();
  } catch (...) {
  }
}

void BoxDisk::release() {
  if (heldLock_) {
    heldLock_->close();
    heldLock_.reset();
  }
}

}  // namespace zvk::core::box
