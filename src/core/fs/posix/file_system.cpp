// FileSystem over POSIX calls. Files are created 0600 and directories 0700:
// the store holds sign-in tokens and node passwords.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/fs/file_system.h"

namespace zvk::core::fs {

namespace {

// The process umask can only take bits away from these.
constexpr mode_t kFileMode = 0600;
constexpr mode_t kDirMode = 0700;

// Reads errno itself, so call it straight after the failed call, before another one can overwrite
// the code.
[[noreturn]] void fail(const std::string& message, const std::string& path) {
  throw FsError::fromErrno(message, path, errno);
}

// A bare name such as "a.json" has an empty parent, which open would refuse; "." stands for it.
std::string parentOf(const std::string& path) {
  auto parent = std::filesystem::path(path).parent_path().string();
  return parent.empty() ? "." : parent;
}

// A rename changes the directory, not the file, so the directory is what has to be flushed.
void syncDirectory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // best effort: the rename itself has happened
  ::fsync(fd);
  ::close(fd);
}

// Owns the descriptor from construction on; fd_ is -1 once closed, and then the calls that need it
// throw EBADF.
class PosixFile final : public File {
 public:
  PosixFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixFile() override { close(); }

  const std::string& path() const override { return path_; }

  void writeAt(std::uint64_t offset, std::span<const std::uint8_t> data) override {
    checkOpen("Write failed");
    std::size_t done = 0;
    // pwrite may take only part: of 10 bytes at offset 100, 6 written leave 4 for offset 106.
    // Empty data makes no call.
    while (done < data.size()) {
      const ssize_t n = ::pwrite(fd_, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
      if (n < 0) {
        // A signal came before a byte was moved; done is unchanged, so the same range is tried
        // again.
        if (errno == EINTR) continue;
        fail("Write failed", path_);
      }
      done += static_cast<std::size_t>(n);
    }
  }

  Bytes readAt(std::uint64_t offset, std::size_t count) override {
    // Memory for the full count is taken first, even when the file is much smaller.
    Bytes out(count);
    out.resize(readInto(offset, out.data(), count));
    return out;
  }

  // Up to count bytes at offset into `into`; fewer only at the file's end.
  std::size_t readInto(std::uint64_t offset, std::uint8_t* into, std::size_t count) {
    checkOpen("Read failed");
    std::size_t done = 0;
    while (done < count) {
      const ssize_t n = ::pread(fd_, into + done, count - done, static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        fail("Read failed", path_);
      }
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  }

  std::uint64_t length() override {
    checkOpen("Length failed");
    struct stat st {};
    if (::fstat(fd_, &st) != 0) fail("Length failed", path_);
    return static_cast<std::uint64_t>(st.st_size);
  }

  void truncate(std::uint64_t length) override {
    checkOpen("Truncate failed");
    if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) fail("Truncate failed", path_);
  }

  void sync() override {
    checkOpen("Flush failed");
    if (::fsync(fd_) != 0) fail("Flush failed", path_);
  }

  bool tryLock() override {
    checkOpen("lock failed");
    // flock locks belong to the open file, so a second handle in this
    // process is refused like another process.
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno == EWOULDBLOCK) return false;
      fail("lock failed", path_);
    }
    return true;
  }

  void close() override {
    if (fd_ >= 0) {
      ::close(fd_);
      // The system may hand the same number to the next open; forgetting it keeps the destructor
      // from closing a stranger's file.
      fd_ = -1;
    }
  }

 private:
  void checkOpen(const char* what) const {
    if (fd_ < 0) throw FsError::fromErrno(what, path_, EBADF);
  }

  int fd_;
  std::string path_;
};

class PosixFileSystem final : public FileSystem {
 public:
  std::unique_ptr<File> open(const std::string& path, OpenMode mode) override { return openPosix(path, mode); }

  // Returns the concrete type because readFileBytes needs readInto, which File does not have.
  std::unique_ptr<PosixFile> openPosix(const std::string& path, OpenMode mode) {
    int flags = O_CLOEXEC;
    switch (mode) {
      case OpenMode::read: flags |= O_RDONLY; break;
      // Both open alike: POSIX open shuts out no other writer, so exclusion comes from tryLock.
      case OpenMode::readWrite:
      case OpenMode::shared: flags |= O_RDWR | O_CREAT; break;
      case OpenMode::truncate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    }
    const int fd = ::open(path.c_str(), flags, kFileMode);
    if (fd < 0) fail("Cannot open file", path);
    // Owned before fchmod, so that a throw there still closes the descriptor.
    auto file = std::make_unique<PosixFile>(fd, path);
    // The mode given to open applies only to a new file: one that existed
    // keeps its own until made owner-only here, before anything is written.
    if (mode == OpenMode::truncate && ::fchmod(fd, kFileMode) != 0) fail("Cannot make the file owner-only", path);
    return file;
  }

  Task<FileBytes> readFileBytes(const std::string& path) override {
    auto file = openPosix(path, OpenMode::read);
    // The length is a snapshot: bytes appended later are left out, and a file cut meanwhile gives
    // a short read that shrink trims to.
    FileBytes out(static_cast<std::size_t>(file->length()));
    out.shrink(file->readInto(0, out.data(), out.size()));
    co_return out;
  }

  bool exists(const std::string& path) override {
    struct stat st {};
    // lstat sees the link itself, so a dangling one exists. fileSize follows links and throws on
    // it.
    if (::lstat(path.c_str(), &st) == 0) return true;
    // ENOTDIR: a parent in the path is a plain file. Other errors, such as a denied search, leave
    // the question open and throw.
    if (errno == ENOENT || errno == ENOTDIR) return false;
    fail("Cannot examine file", path);
  }

  std::uint64_t fileSize(const std::string& path) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) fail("Cannot examine file", path);
    return static_cast<std::uint64_t>(st.st_size);
  }

  void createDirectories(const std::string& path) override {
    std::filesystem::path current;
    // For "a/b" makes "a", then "a/b"; a level already there answers EEXIST and keeps its mode.
    for (const auto& part : std::filesystem::path(path)) {
      current /= part;
      if (::mkdir(current.c_str(), kDirMode) != 0 && errno != EEXIST) fail("Creation failed", current.string());
    }
  }

  void createExclusive(const std::string& path) override {
    // O_EXCL joins test and creation in one step: of two callers racing for a name, one gets it
    // and the other throws.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
    if (fd < 0) fail("Cannot create file", path);
    ::close(fd);
  }

  void rename(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) fail("Cannot rename file to '" + to + "'", from);
    syncDirectory(parentOf(to));
  }

  void remove(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) fail("Cannot delete file", path);
  }

  std::vector<DirEntry> list(const std::string& directory) override {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory.c_str()), ::closedir);
    if (!dir) fail("Directory listing failed", directory);
    std::vector<DirEntry> entries;
    errno = 0;
    while (dirent* entry = ::readdir(dir.get())) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string path = (std::filesystem::path(directory) / name).string();
      struct stat st {};
      // An entry deleted since readdir is still listed, as not regular; so is a link, whatever it
      // points to.
      const bool regular = ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
      entries.push_back({path, regular});
    }
    return entries;
  }
};

}  // namespace

FileSystem& FileSystem::system() {
  static PosixFileSystem instance;
  return instance;
}

}  // namespace zvk::core::fs
