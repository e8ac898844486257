/*
 * Builds the error text and runs whole-file reading and copying on the virtual open alone, so a
 * derived file system gets both through its own File objects. The two read by explicit offset, and
 * handles are released when their unique_ptr goes out of scope.
 */
#include "core/fs/file_system.h"

#include <algorithm>
#include <cstring>

namespace zvk::core::fs {

// The base is built first, so its text reads path and osMessage before they are moved from.
FsError::FsError(const std::string& message, std::string path, int osCode, std::string osMessage)
    : std::runtime_error(message + ", path = '" + path + "'" +
                         (osCode != 0 || !osMessage.empty()
                              ? " (OS Error: " + osMessage + ", errno = " + std::to_string(osCode) + ")"
                              : std::string())),
      message_(message),
      path_(std::move(path)),
      osCode_(osCode),
      osMessage_(std::move(osMessage)) {}

FsError FsError::fromErrno(const std::string& message, const std::string& path, int error) {
  return FsError(message, path, error, std::strerror(error));
}

FileBytes FileBytes::copyOf(std::span<const std::uint8_t> bytes) {
  FileBytes out(bytes.size());
  if (!bytes.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());
  return out;
}

bool operator==(const FileBytes& a, const FileBytes& b) { return std::ranges::equal(a.span(), b.span()); }

Task<Bytes> FileSystem::readFile(const std::string& path) {
  auto file = open(path, OpenMode::read);
  const auto size = file->length();
  co_return file->readAt(0, static_cast<std::size_t>(size));
}

void FileSystem::copy(const std::string& from, const std::string& to) {
  auto source = open(from, OpenMode::read);
  auto target = open(to, OpenMode::truncate);
  constexpr std::size_t kChunk = 64 * 1024;
  std::uint64_t offset = 0;
  for (;;) {
    auto chunk = source->readAt(offset, kChunk);
    // An empty chunk is the end: 100 KiB is copied as 64, then 36, and a third read finds nothing.
    if (chunk.empty()) break;
    target->writeAt(offset, chunk);
    offset += chunk.size();
  }
  target->sync();
}

}  // namespace zvk::core::fs
