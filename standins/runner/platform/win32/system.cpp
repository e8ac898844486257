#include "platform/system.h"

#include <windows.h>
#include <tlhelp32.h>

#include <filesystem>

#include "core/win32/unique_handle.h"
#include "core/win32/wide_text.h"

namespace zvk::standin {

namespace {

using core::win32::UniqueHandle;
namespace fs = std::filesystem;

std::wstring imagePath(HANDLE process) {
  wchar_t buffer[32768];
  DWORD size = static_cast<DWORD>(std::size(buffer));
  if (!QueryFullProcessImageNameW(process, 0, buffer, &size)) return {};
  return std::wstring(buffer, size);
}

bool samePath(const std::wstring& a, const std::string& b) {
  std::error_code ec1, ec2;
  return fs::equivalent(fs::path(a), fs::path(core::win32::fromUtf8(b)), ec1) && !ec1 && !ec2;
}

}  // namespace

bool runsAsAdministrator() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
  UniqueHandle token(raw);
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  return GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size) &&
         elevation.TokenIsElevated != 0;
}

void setEnvironment(const std::string& name, const std::string& value) {
  SetEnvironmentVariableW(core::win32::fromUtf8(name).c_str(), core::win32::fromUtf8(value).c_str());
}

bool pathExists(const std::string& path) {
  return GetFileAttributesW(core::win32::fromUtf8(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A core the runner starts lives in a job that ends it with the runner, so a
// left-over core is never a child of a live runner: it is one whose parent is
// gone. Windows keeps the parent's id after the parent ends; an id since
// reused by a process started after the core is no parent of it either.
std::vector<std::int64_t> residualCores(const std::string& program, const std::string&) {
  std::vector<std::int64_t> found;
  UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.held()) return found;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  const auto name = fs::path(core::win32::fromUtf8(program)).filename().wstring();
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    if (_wcsicmp(entry.szExeFile, name.c_str()) != 0) continue;
    UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
    if (!process.held() || !samePath(imagePath(process.get()), program)) continue;
    FILETIME created{}, exited{}, kernel{}, user{};
    GetProcessTimes(process.get(), &created, &exited, &kernel, &user);
    // SYNCHRONIZE: without it the wait below fails and every parent would read as gone.
    UniqueHandle parent(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, entry.th32ParentProcessID));
    bool parentLives = false;
    if (parent.held() && WaitForSingleObject(parent.get(), 0) == WAIT_TIMEOUT) {
      FILETIME parentCreated{};
      GetProcessTimes(parent.get(), &parentCreated, &exited, &kernel, &user);
      parentLives = CompareFileTime(&parentCreated, &created) <= 0;
    }
    if (!parentLives) found.push_back(entry.th32ProcessID);
  }
  return found;
}

bool endResidualCore(std::int64_t pid, const std::string& program) {
  UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE,
                                   static_cast<DWORD>(pid)));
  // Only while it still runs that program.
  if (!process.held() || !samePath(imagePath(process.get()), program)) return false;
  // No request to end reaches a program without a console of its own: it is ended at once.
  if (!TerminateProcess(process.get(), 1)) return false;
  WaitForSingleObject(process.get(), 3000);
  return true;
}

}  // namespace zvk::standin
