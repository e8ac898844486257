// FileSystem over Win32 calls, with paths as UTF-16 (a profile folder named
// in any script works; the ANSI code page is never involved).
//
// Windows quirks and what this file does about them:
// - A file opened for writing shares only reading and deletion: a reader (a
//   backup tool, an editor, a second instance looking) gets in, a second
//   writer is refused with ERROR_SHARING_VIOLATION (32, classified as a lock).
//   Lock files (OpenMode::shared) share writing too: the lock is the exclusion.
// - Readers share reading, writing and deletion, so they never stand in the
//   way of the store's own writer or of its renames.
// - Locks are LockFileEx byte-range locks over the whole file; they belong to
//   the handle, so a second handle in this process is refused like another
//   process, as flock does on posix.
// - rename is MoveFileExW with MOVEFILE_WRITE_THROUGH, which returns only once
//   the move is on the disk (posix syncs the directory for the same promise).
//   It fails while another process holds the target open without
//   FILE_SHARE_DELETE; the box keeps its data file then (see Box::compact).
// - New files and folders take the ACL of the folder they are made in: the
//   user's profile grants only the user, SYSTEM and Administrators.
#include <windows.h>

#include <filesystem>

#include "core/fs/file_system.h"
#include "core/fs/path_text.h"
#include "core/win32/unique_handle.h"
#include "core/win32/wide_text.h"

namespace zvk::core::fs {

namespace {

using win32::UniqueHandle;

std::string systemMessage(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                 reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message(text ? text : L"", n);
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
    message.pop_back();
  return message.empty() ? "error " + std::to_string(code) : win32::toUtf8(message);
}

[[noreturn]] void fail(const std::string& message, const std::string& path, DWORD code = GetLastError()) {
  throw FsError(message, path, static_cast<int>(code), systemMessage(code));
}

std::wstring widePath(const std::string& path) {
  std::wstring wide = win32::fromUtf8(path);
  if (wide.empty()) fail("Invalid path", path, ERROR_INVALID_NAME);
  return wide;
}

bool notFound(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

class Win32File final : public File {
 public:
  Win32File(HANDLE h, std::string path) : h_(h), path_(std::move(path)) {}
  ~Win32File() override { close(); }

  const std::string& path() const override { return path_; }

  void writeAt(std::uint64_t offset, std::span<const std::uint8_t> data) override {
    checkOpen("Write failed");
    std::size_t done = 0;
    while (done < data.size()) {
      OVERLAPPED at = positioned(offset + done);
      DWORD n = 0;
      if (!WriteFile(h_.get(), data.data() + done, chunk(data.size() - done), &n, &at)) fail("Write failed", path_);
      done += n;
    }
  }

  Bytes readAt(std::uint64_t offset, std::size_t count) override {
    Bytes out(count);
    out.resize(readInto(offset, out.data(), count));
    return out;
  }

  // Up to count bytes at offset into `into`; fewer only at the file's end.
  std::size_t readInto(std::uint64_t offset, std::uint8_t* into, std::size_t count) {
    checkOpen("Read failed");
    std::size_t done = 0;
    while (done < count) {
      OVERLAPPED at = positioned(offset + done);
      DWORD n = 0;
      if (!ReadFile(h_.get(), into + done, chunk(count - done), &n, &at)) {
        if (GetLastError() == ERROR_HANDLE_EOF) break;
        fail("Read failed", path_);
      }
      if (n == 0) break;
      done += n;
    }
    return done;
  }

  std::uint64_t length() override {
    checkOpen("Length failed");
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h_.get(), &size)) fail("Length failed", path_);
    return static_cast<std::uint64_t>(size.QuadPart);
  }

  void truncate(std::uint64_t length) override {
    checkOpen("Truncate failed");
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
    if (!SetFileInformationByHandle(h_.get(), FileEndOfFileInfo, &end, sizeof end)) fail("Truncate failed", path_);
  }

  void sync() override {
    checkOpen("Flush failed");
    if (!FlushFileBuffers(h_.get())) fail("Flush failed", path_);
  }

  bool tryLock() override {
    checkOpen("lock failed");
    OVERLAPPED whole{};
    if (LockFileEx(h_.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole))
      return true;
    const DWORD code = GetLastError();
    // A range held through another handle; IO_PENDING is what a handle opened
    // for overlapped I/O reports for the same.
    if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return false;
    fail("lock failed", path_, code);
  }

  void close() override { h_.reset(); }

 private:
  static OVERLAPPED positioned(std::uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
  }
  // One call moves at most 1 GiB: DWORD counts, and well below their limit.
  static DWORD chunk(std::size_t left) { return static_cast<DWORD>(left < (1u << 30) ? left : (1u << 30)); }

  void checkOpen(const char* what) const {
    if (!h_.held()) fail(what, path_, ERROR_INVALID_HANDLE);
  }

  UniqueHandle h_;
  std::string path_;
};

class Win32FileSystem final : public FileSystem {
 public:
  std::unique_ptr<File> open(const std::string& path, OpenMode mode) override { return openWin32(path, mode); }

  std::unique_ptr<Win32File> openWin32(const std::string& path, OpenMode mode) {
    DWORD access = GENERIC_READ | GENERIC_WRITE;
    DWORD share = FILE_SHARE_READ | FILE_SHARE_DELETE;
    DWORD disposition = OPEN_ALWAYS;
    switch (mode) {
      case OpenMode::read:
        access = GENERIC_READ;
        share |= FILE_SHARE_WRITE;
        disposition = OPEN_EXISTING;
        break;
      case OpenMode::readWrite: break;
      case OpenMode::shared: share |= FILE_SHARE_WRITE; break;
      case OpenMode::truncate: disposition = CREATE_ALWAYS; break;
    }
    HANDLE h = CreateFileW(widePath(path).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) fail("Cannot open file", path);
    return std::make_unique<Win32File>(h, path);
  }

  Task<FileBytes> readFileBytes(const std::string& path) override {
    auto file = openWin32(path, OpenMode::read);
    FileBytes out(static_cast<std::size_t>(file->length()));
    out.shrink(file->readInto(0, out.data(), out.size()));
    co_return out;
  }

  bool exists(const std::string& path) override {
    // GetFileAttributesW looks at a link itself, never at what it points to.
    if (GetFileAttributesW(widePath(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    const DWORD code = GetLastError();
    if (notFound(code) || code == ERROR_INVALID_NAME) return false;
    fail("Cannot examine file", path, code);
  }

  std::uint64_t fileSize(const std::string& path) override {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(widePath(path).c_str(), GetFileExInfoStandard, &data)) fail("Cannot examine file", path);
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  }

  void createDirectories(const std::string& path) override {
    const std::filesystem::path whole(widePath(path));
    // The drive or share itself is never made.
    std::filesystem::path current = whole.root_path();
    for (const auto& part : whole.relative_path()) {
      current /= part;
      if (!CreateDirectoryW(current.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        fail("Creation failed", win32::toUtf8(current.native()));
    }
  }

  void createExclusive(const std::string& path) override {
    UniqueHandle h(CreateFileW(widePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.held()) fail("Cannot create file", path);
  }

  void rename(const std::string& from, const std::string& to) override {
    if (!MoveFileExW(widePath(from).c_str(), widePath(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      fail("Cannot rename file to '" + to + "'", from);
  }

  void remove(const std::string& path) override {
    if (!DeleteFileW(widePath(path).c_str())) fail("Cannot delete file", path);
  }

  std::vector<DirEntry> list(const std::string& directory) override {
    const std::wstring pattern = widePath(directory) + L"\\*";
    WIN32_FIND_DATAW found{};
    HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) fail("Directory listing failed", directory);
    std::unique_ptr<void, decltype(&FindClose)> search(h, FindClose);
    std::vector<DirEntry> entries;
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      // A reparse point (link, junction) is never taken for a regular file.
      const bool regular = !(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                                                       FILE_ATTRIBUTE_DEVICE));
      entries.push_back({fs::textOf(std::filesystem::path(widePath(directory)) / name), regular});
    } while (FindNextFileW(h, &found));
    if (GetLastError() != ERROR_NO_MORE_FILES) fail("Directory listing failed", directory);
    return entries;
  }
};

}  // namespace

FileSystem& FileSystem::system() {
  static Win32FileSystem instance;
  return instance;
}

}  // namespace zvk::core::fs
