// Files of the run directory on Windows. The directory is made under the
// user's temporary folder, inside the profile that only the user (and
// administrators) may enter; files are opened without following a link
// (a reparse point) and not shared for writing.
#include "platform/private_files.h"

#include <windows.h>

#include <filesystem>
#include <random>
#include <stdexcept>

#include "core/win32/unique_handle.h"
#include "core/win32/wide_text.h"

namespace zvk::standin {

namespace {

using core::win32::UniqueHandle;
using core::win32::fromUtf8;

std::runtime_error failure(const std::string& path, const std::string& why) {
  return std::runtime_error("run directory " + path + ": " + why);
}

}  // namespace

std::string makeFreshPrivateDirectory() {
  const auto temp = std::filesystem::temp_directory_path();
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto path = temp / ("zevkaro-run-" + std::to_string(random()));
    if (CreateDirectoryW(path.wstring().c_str(), nullptr)) return core::win32::toUtf8(path.wstring());
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("run directory: error " + std::to_string(GetLastError()));
}

void makePrivateDirectory(const std::string& path) {
  const auto wide = fromUtf8(path);
  if (!CreateDirectoryW(wide.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    throw failure(path, "error " + std::to_string(GetLastError()));
  }
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    throw failure(path, "not a directory");
  }
}

bool writePrivateFile(const std::string& path, const std::string& text, bool append) {
  UniqueHandle file(CreateFileW(fromUtf8(path).c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE, FILE_SHARE_READ,
                                nullptr, append ? OPEN_ALWAYS : CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.held()) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return false;
  }
  DWORD written = 0;
  return text.empty() ||
         (WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size());
}

PrivateSocketScope::PrivateSocketScope(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(std::filesystem::path(fromUtf8(path)), ec);
}

PrivateSocketScope::~PrivateSocketScope() = default;

// Windows' Unix sockets carry no peer credentials; the socket's folder, the
// run directory in the user's profile, is what keeps other users out.
std::optional<std::int64_t> socketPeerUser(std::intptr_t) { return currentUser(); }

std::int64_t currentUser() { return 0; }

}  // namespace zvk::standin
