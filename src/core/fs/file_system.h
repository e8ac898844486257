// The file-system seam of the store: every disk call of the box, the on-disk
// box and the write layer goes through FileSystem, so that tests can inject
// faults (see faulty_file_system.h).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/async/async.h"

namespace zvk::core::fs {

using Bytes = std::vector<std::uint8_t>;

// A whole file's bytes in storage that is not zeroed first: a store reads
// megabytes at its open, and zeroing them cost as much as the read's copy.
// Moving the buffer keeps its storage where it is.
class FileBytes {
 public:
  FileBytes() = default;
  explicit FileBytes(std::size_t size) : data_(std::make_unique_for_overwrite<std::uint8_t[]>(size)), size_(size) {}
  static FileBytes copyOf(std::span<const std::uint8_t> bytes);

  std::uint8_t* data() { return data_.get(); }
  const std::uint8_t* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::span<const std::uint8_t> span() const { return {data_.get(), size_}; }
  // After a short read: the bytes past size are dropped.
  void shrink(std::size_t size) { size_ = size < size_ ? size : size_; }
  friend bool operator==(const FileBytes& a, const FileBytes& b);

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_ = 0;
};

// A failed file-system call: what failed, on which path, and the OS error when
// there is one (osCode 0: none).
class FsError : public std::runtime_error {
 public:
  FsError(const std::string& message, std::string path, int osCode = 0, std::string osMessage = {});
  // The call's own message, without path and OS error.
  const std::string& message() const { return message_; }
  const std::string& path() const { return path_; }
  int osCode() const { return osCode_; }
  const std::string& osMessage() const { return osMessage_; }

  // From errno after a failed POSIX call.
  static FsError fromErrno(const std::string& message, const std::string& path, int error);

 private:
  std::string message_;
  std::string path_;
  int osCode_;
  std::string osMessage_;
};

// An open file. Positions are explicit; a failed write may leave part of its
// bytes behind.
class File {
 public:
  virtual ~File() = default;
  virtual const std::string& path() const = 0;
  virtual void writeAt(std::uint64_t offset, std::span<const std::uint8_t> data) = 0;
  // Up to count bytes; fewer at the end of the file.
  virtual Bytes readAt(std::uint64_t offset, std::size_t count) = 0;
  virtual std::uint64_t length() = 0;
  virtual void truncate(std::uint64_t length) = 0;
  // Flushes the file's data to the disk.
  virtual void sync() = 0;
  // Exclusive whole-file lock that does not wait: false when someone else holds it.
  virtual bool tryLock() = 0;
  // Closes the handle (and with it any lock); closing twice is harmless.
  virtual void close() = 0;
};

enum class OpenMode {
  read,       // existing file, read only
  readWrite,  // created (owner-only) when missing, kept otherwise; on Windows
              // readers may open it meanwhile, a second writer may not
  shared,     // as readWrite, and other writers may open it too: a lock file,
              // whose exclusion is the lock
  truncate,   // created when missing, emptied otherwise; owner-only either way
};

struct DirEntry {
  std::string path;
  bool regularFile = false;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual std::unique_ptr<File> open(const std::string& path, OpenMode mode) = 0;
  // The whole file. Asynchronous so that a slow disk can be modelled.
  virtual Task<Bytes> readFile(const std::string& path);
  // The same, into storage that is not zeroed first.
  virtual Task<FileBytes> readFileBytes(const std::string& path) = 0;
  // Whether any entry of that name exists (links are not followed).
  virtual bool exists(const std::string& path) = 0;
  virtual std::uint64_t fileSize(const std::string& path) = 0;
  // Creates the missing directories of the path, owner-only.
  virtual void createDirectories(const std::string& path) = 0;
  // Creates an empty owner-only file; fails when the name exists.
  virtual void createExclusive(const std::string& path) = 0;
  // Renames, replacing an existing target; durable once it returns.
  virtual void rename(const std::string& from, const std::string& to) = 0;
  virtual void remove(const std::string& path) = 0;
  // Copies to a new owner-only file (replacing one that exists), flushed to disk.
  virtual void copy(const std::string& from, const std::string& to);
  // Entries of a directory, without following links.
  virtual std::vector<DirEntry> list(const std::string& directory) = 0;

  // The real file system of this platform.
  static FileSystem& system();
};

}  // namespace zvk::core::fs
