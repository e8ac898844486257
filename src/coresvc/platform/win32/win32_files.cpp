// Files opened without following reparse points, their final paths, owner and
// DACL, and the private descriptor of the service's own folders and files.
#include "coresvc/platform/win32/win32_platform.h"
#include "coresvc/platform/win32/win32_security.h"

#include <aclapi.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <vector>

namespace zvk::coresvc {

std::optional<std::u16string> Win32Platform::fullPathName(const std::u16string& path) {
  std::vector<wchar_t> buf(1024);
  DWORD n = GetFullPathNameW(win32::wide(path), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
  if (n == 0 || n >= buf.size()) return std::nullopt;
  return win32::narrowWide(buf.data(), n);
}

Handle Win32Platform::createFile(const std::u16string& path, uint32_t access, uint32_t share, Disposition disposition,
                                 bool directory, bool privateSecurity) {
  win32::LocalPtr<void> sd;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, FALSE};
  if (privateSecurity) {
    sd = win32::descriptorFromSddl(win32::kPrivateSddl);
    if (!sd) return 0;
    sa.lpSecurityDescriptor = sd.get();
  }
  DWORD create = disposition == Disposition::openExisting ? OPEN_EXISTING
                 : disposition == Disposition::openAlways ? OPEN_ALWAYS
                                                          : CREATE_NEW;
  DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | (directory ? FILE_FLAG_BACKUP_SEMANTICS : 0);
  HANDLE h = CreateFileW(win32::wide(path), access, share, &sa, create, flags, nullptr);
  return h == INVALID_HANDLE_VALUE ? 0 : toHandle(h);
}

std::optional<FileInformation> Win32Platform::fileInformation(Handle file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(fromHandle(file), &info)) return std::nullopt;
  return FileInformation{info.dwFileAttributes, info.nNumberOfLinks,
                         static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow};
}

std::optional<std::u16string> Win32Platform::finalPathName(Handle file) {
  std::vector<wchar_t> buf(1024);
  DWORD n = GetFinalPathNameByHandleW(fromHandle(file), buf.data(), static_cast<DWORD>(buf.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n == 0 || n >= buf.size()) return std::nullopt;
  return win32::narrowWide(buf.data(), n);
}

std::optional<SecuritySnapshot> Win32Platform::securityInfo(Handle file) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetSecurityInfo(fromHandle(file), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                      nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS)
    return std::nullopt;
  win32::LocalPtr<void> owned(sd);
  return win32::snapshotOf(sd, owner, dacl);
}

std::optional<std::size_t> Win32Platform::writeFile(Handle file, const std::string& bytes) {
  if (bytes.size() > 0xFFFFFFFFu) return std::nullopt;
  DWORD written = 0;
  if (!WriteFile(fromHandle(file), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
    return std::nullopt;
  return static_cast<std::size_t>(written);
}

bool Win32Platform::fileExists(const std::u16string& path) {
  return GetFileAttributesW(win32::wide(path)) != INVALID_FILE_ATTRIBUTES;
}

bool Win32Platform::deleteFile(const std::u16string& path) { return DeleteFileW(win32::wide(path)) != 0; }

bool Win32Platform::moveFileReplace(const std::u16string& from, const std::u16string& to) {
  return MoveFileExW(win32::wide(from), win32::wide(to), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool Win32Platform::createDirectory(const std::u16string& path, bool privateSecurity) {
  win32::LocalPtr<void> sd;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, FALSE};
  if (privateSecurity) {
    sd = win32::descriptorFromSddl(win32::kPrivateSddl);
    if (!sd) return false;
    sa.lpSecurityDescriptor = sd.get();
  }
  return CreateDirectoryW(win32::wide(path), &sa) || GetLastError() == ERROR_ALREADY_EXISTS;
}

std::optional<std::u16string> Win32Platform::programDataFolder() {
  PWSTR path = nullptr;
  HRESULT hr = SHGetKnownFolderPath(FOLDERID_ProgramData, KF_FLAG_DEFAULT_PATH, nullptr, &path);
  struct Free {
    PWSTR p;
    ~Free() { CoTaskMemFree(p); }
  } release{path};
  if (FAILED(hr) || !path) return std::nullopt;
  return win32::narrowWide(path, wcslen(path));
}

}  // namespace zvk::coresvc
