/*
 * Wraps another file system and makes chosen calls fail, stall or fall short before they reach it.
 * Operations on paths and on opened files report to one shared hit, which counts the call and
 * picks the fault it meets; without a failing fault the call is forwarded unchanged. Opened files
 * refer back to the FaultyFileSystem that made them, so it must outlive them.
 */
#include "core/fs/faulty_file_system.h"

#include <cerrno>
#include <cstring>

namespace zvk::core::fs {

namespace {

class FaultyFile final : public File {
 public:
  FaultyFile(FaultyFileSystem& fs, std::unique_ptr<File> inner) : fs_(fs), inner_(std::move(inner)) {}

  const std::string& path() const override { return inner_->path(); }

  void writeAt(std::uint64_t offset, std::span<const std::uint8_t> data) override {
    if (const Fault* fault = fs_.hit(FsOp::write, path()); fault && fault->osCode != 0) {
      // The part reaches the real file before the throw, as in a torn write: partialBytes 4 with
      // 10 bytes of data stores the first 4. The minimum keeps first() within data.
      const auto part = std::min(fault->partialBytes, data.size());
      if (part > 0) inner_->writeAt(offset, data.first(part));
      FaultyFileSystem::raise(*fault, path());
    }
    inner_->writeAt(offset, data);
  }
  Bytes readAt(std::uint64_t offset, std::size_t count) override {
    fs_.check(FsOp::read, path());
    return inner_->readAt(offset, count);
  }
  std::uint64_t length() override {
    fs_.check(FsOp::length, path());
    return inner_->length();
  }
  void truncate(std::uint64_t length) override {
    fs_.check(FsOp::truncate, path());
    inner_->truncate(length);
  }
  void sync() override {
    fs_.check(FsOp::sync, path());
    inner_->sync();
  }
  bool tryLock() override {
    if (const Fault* fault = fs_.hit(FsOp::lock, path())) {
      // A held lock wins over an error code in the same fault.
      if (fault->lockHeld) return false;
      if (fault->osCode != 0) FaultyFileSystem::raise(*fault, path());
    }
    return inner_->tryLock();
  }
  void close() override { inner_->close(); }

 private:
  FaultyFileSystem& fs_;
  std::unique_ptr<File> inner_;
};

}  // namespace

int FaultyFileSystem::calls(FsOp op) const {
  auto it = calls_.find(op);
  return it == calls_.end() ? 0 : it->second;
}

// The first fault that applies takes the call, and later ones do not count it. With skip 1 and
// times 1, the first matching call only raises seen, the second is returned, and the third finds
// failed at its limit. The pointer refers into faults_, so it must not be used after inject or
// clearFaults.
const Fault* FaultyFileSystem::hit(FsOp op, const std::string& path) {
  ++calls_[op];
  for (auto& active : faults_) {
    const Fault& fault = active.fault;
    if (fault.op != op || (!fault.pathPart.empty() && path.find(fault.pathPart) == std::string::npos)) continue;
    if (fault.times >= 0 && active.failed >= fault.times) continue;
    // A skipped call goes on to the next fault, which may still take it.
    if (active.seen++ < fault.skip) continue;
    ++active.failed;
    return &fault;
  }
  return nullptr;
}

void FaultyFileSystem::raise(const Fault& fault, const std::string& path) {
  throw FsError("Injected failure", path, fault.osCode,
                fault.osMessage.empty() ? std::strerror(fault.osCode) : fault.osMessage);
}

void FaultyFileSystem::check(FsOp op, const std::string& path) {
  // A fault with osCode 0 has used up one of its times in hit, yet the call goes through.
  if (const Fault* fault = hit(op, path); fault && fault->osCode != 0) raise(*fault, path);
}

std::unique_ptr<File> FaultyFileSystem::open(const std::string& path, OpenMode mode) {
  check(FsOp::open, path);
  return std::make_unique<FaultyFile>(*this, inner_.open(path, mode));
}

Task<void> FaultyFileSystem::beforeRead(const std::string& path) {
  // Both whole-file reads come through here, so they share one counter and one set of faults.
  const Fault* fault = hit(FsOp::readFile, path);
  if (fault) {
    const Fault copy = *fault;  // the table may change while we wait
    if (copy.stall.count() > 0) co_await Clock::current().sleep(copy.stall);
    if (copy.osCode != 0) raise(copy, path);
  }
}

Task<Bytes> FaultyFileSystem::readFile(const std::string& path) {
  co_await beforeRead(path);
  co_return co_await inner_.readFile(path);
}

Task<FileBytes> FaultyFileSystem::readFileBytes(const std::string& path) {
  co_await beforeRead(path);
  co_return co_await inner_.readFileBytes(path);
}

bool FaultyFileSystem::exists(const std::string& path) {
  check(FsOp::exists, path);
  return inner_.exists(path);
}
std::uint64_t FaultyFileSystem::fileSize(const std::string& path) {
  check(FsOp::fileSize, path);
  return inner_.fileSize(path);
}
void FaultyFileSystem::createDirectories(const std::string& path) {
  check(FsOp::createDirectories, path);
  inner_.createDirectories(path);
}
void FaultyFileSystem::createExclusive(const std::string& path) {
  check(FsOp::createExclusive, path);
  inner_.createExclusive(path);
}
void FaultyFileSystem::rename(const std::string& from, const std::string& to) {
  // Only the source path is matched against pathPart; a fault naming the target does not fire. The
  // same holds for copy.
  check(FsOp::rename, from);
  inner_.rename(from, to);
}
void FaultyFileSystem::remove(const std::string& path) {
  check(FsOp::remove, path);
  inner_.remove(path);
}
void FaultyFileSystem::copy(const std::string& from, const std::string& to) {
  check(FsOp::copy, from);
  inner_.copy(from, to);
}
std::vector<DirEntry> FaultyFileSystem::list(const std::string& directory) {
  check(FsOp::list, directory);
  return inner_.list(directory);
}

}  // namespace zvk::core::fs
