// Processes, the job that holds the core, the TCP listener tables and the
// system's random generator.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "coresvc/platform/win32/win32_platform.h"

#include <bcrypt.h>
#include <iphlpapi.h>
#include <tlhelp32.h>

#include <vector>

namespace zvk::coresvc {

using win32::UniqueHandle;

Handle Win32Platform::openProcess(uint32_t pid) {
  return toHandle(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
}

uint32_t Win32Platform::processId(Handle process) { return GetProcessId(fromHandle(process)); }

std::optional<std::u16string> Win32Platform::processImagePath(Handle process) {
  wchar_t buf[MAX_PATH];
  DWORD size = MAX_PATH;
  if (!QueryFullProcessImageNameW(fromHandle(process), 0, buf, &size)) return std::nullopt;
  return win32::narrowWide(buf, size);
}

std::optional<uint64_t> Win32Platform::processLogonId(Handle process) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(fromHandle(process), TOKEN_QUERY, &raw)) return std::nullopt;
  UniqueHandle token(raw);
  TOKEN_STATISTICS stats{};
  DWORD size = 0;
  if (!GetTokenInformation(token.get(), TokenStatistics, &stats, sizeof stats, &size)) return std::nullopt;
  return static_cast<uint64_t>(static_cast<uint32_t>(stats.AuthenticationId.HighPart)) << 32 |
         stats.AuthenticationId.LowPart;
}

bool Win32Platform::processEnded(Handle process) { return WaitForSingleObject(fromHandle(process), 0) != WAIT_TIMEOUT; }

bool Win32Platform::waitProcess(Handle process, uint32_t ms) {
  return WaitForSingleObject(fromHandle(process), ms) == WAIT_OBJECT_0;
}

bool Win32Platform::terminateProcess(Handle process, uint32_t exitCode) {
  return TerminateProcess(fromHandle(process), exitCode) != 0;
}

std::optional<std::vector<ProcessEntry>> Win32Platform::processSnapshot() {
  UniqueHandle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snap.held()) return std::nullopt;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  if (!Process32FirstW(snap.get(), &entry)) return std::nullopt;
  std::vector<ProcessEntry> out;
  do {
    out.push_back({entry.th32ProcessID, win32::narrowWide(entry.szExeFile, wcsnlen(entry.szExeFile, MAX_PATH))});
  } while (Process32NextW(snap.get(), &entry));
  return out;
}

Handle Win32Platform::createJob() {
  UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job.held()) return 0;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_ACTIVE_PROCESS;
  limits.BasicLimitInformation.ActiveProcessLimit = 1;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) return 0;
  return toHandle(job.release());
}

Handle Win32Platform::createProcessInJob(Handle job, const std::u16string& program, const std::u16string& commandLine,
                                         const std::u16string& currentDir) {
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return 0;
  struct ListEnd {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~ListEnd() { DeleteProcThreadAttributeList(list); }
  } end{attributes};
  // Created inside the job: there is no moment in which the core runs outside it.
  HANDLE jobHandle = fromHandle(job);
  if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, &jobHandle, sizeof jobHandle, nullptr,
                                 nullptr))
    return 0;
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.lpAttributeList = attributes;
  std::u16string line = commandLine;  // CreateProcessW may write into it
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(win32::wide(program), reinterpret_cast<wchar_t*>(line.data()), nullptr, nullptr, FALSE,
                      CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, win32::wide(currentDir),
                      &startup.StartupInfo, &info))
    return 0;
  CloseHandle(info.hThread);
  return toHandle(info.hProcess);
}

namespace {
inline constexpr DWORD kMaxTable = 16777216;

// The listener table of one family, read at the size the system names.
std::optional<std::vector<unsigned char>> listenerTable(ULONG family) {
  DWORD size = 0;
  if (GetExtendedTcpTable(nullptr, &size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0) !=
          ERROR_INSUFFICIENT_BUFFER ||
      size == 0 || size > kMaxTable)
    return std::nullopt;
  std::vector<unsigned char> table(size);
  if (GetExtendedTcpTable(table.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0) != NO_ERROR)
    return std::nullopt;
  return table;
}
}  // namespace

std::optional<std::vector<ListenerRow>> Win32Platform::tcpListeners(bool ipv6, uint32_t pid) {
  auto table = listenerTable(ipv6 ? AF_INET6 : AF_INET);
  if (!table) return std::nullopt;
  std::vector<ListenerRow> out;
  if (ipv6) {
    const auto* t = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(table->data());
    for (DWORD i = 0; i < t->dwNumEntries; ++i) {
      const auto& row = t->table[i];
      if (row.dwOwningPid == pid) out.push_back({pid, ntohs(static_cast<u_short>(row.dwLocalPort)), false});
    }
  } else {
    const auto* t = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table->data());
    for (DWORD i = 0; i < t->dwNumEntries; ++i) {
      const auto& row = t->table[i];
      if (row.dwOwningPid != pid) continue;
      out.push_back({pid, ntohs(static_cast<u_short>(row.dwLocalPort)), row.dwLocalAddr == htonl(INADDR_LOOPBACK)});
    }
  }
  return out;
}

bool Win32Platform::randomBytes(uint8_t* out, std::size_t n) {
  if (n > 0xFFFFFFFFu) return false;
  return BCryptGenRandom(nullptr, out, static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

}  // namespace zvk::coresvc
