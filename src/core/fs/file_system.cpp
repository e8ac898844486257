#include "core/fs/file_system.h"

#include <algorithm>
#include <cstring>

namespace zvk::core::fs {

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

}  // namespace zvk::core::fs
