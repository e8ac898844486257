#include "api/platform/windows/windows_client_platform.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>
#include <windows.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "core/process/win32/tool_process.h"
#include "core/win32/wide_text.h"

namespace zvk::api {

using core::win32::runTool;
using core::win32::ToolRun;
namespace windows = core::win32;
using namespace std::chrono_literals;

WindowsClientPlatform::WindowsClientPlatform(WindowsClientOptions options) : options_(std::move(options)) {
  if (options_.toolFolder.empty()) options_.toolFolder = windows::systemFolder();
}

std::wstring WindowsClientPlatform::tool(const std::wstring& relative) const {
  // No folder, no program: never a search through the path or the current folder.
  return options_.toolFolder.empty() ? std::wstring{} : options_.toolFolder + L"\\" + relative;
}

Task<std::string> WindowsClientPlatform::readDesktopDeviceId() {
  if (!options_.deviceIdChannel) throw std::runtime_error("device-id channel not connected");
  co_return co_await options_.deviceIdChannel();
}

namespace {
std::string firstLineTrimmed(const std::string& text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  auto begin = std::find_if_not(text.begin(), text.end(), blank);
  auto lineEnd = std::find(begin, text.end(), '\n');
  std::string line(begin, lineEnd);
  while (!line.empty() && blank(line.back())) line.pop_back();
  return line;
}
}  // namespace

Task<std::string> WindowsClientPlatform::queryProductUuid() {
  ToolRun run{tool(L"WindowsPowerShell\\v1.0\\powershell.exe"),
              {std::wstring(L"-NoProfile"), std::wstring(L"-NonInteractive"), std::wstring(L"-Command"),
               std::wstring(L"$ErrorActionPreference='Stop'; try { (Get-CimInstance -ClassName "
                            L"Win32_ComputerSystemProduct).UUID } catch { (Get-WmiObject -Class "
                            L"Win32_ComputerSystemProduct).UUID }")},
              10000ms};
  core::ToolResult out = co_await runTool(std::move(run));
  co_return firstLineTrimmed(out.output);
}

Task<DeviceRecord> WindowsClientPlatform::deviceRecord() {
  DeviceRecord record;
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(name, &size)) throw std::runtime_error("computer name unreadable");
  record.computerName = windows::toUtf8(std::wstring_view(name, size));
  SYSTEM_INFO info{};
  GetNativeSystemInfo(&info);
  record.cores = static_cast<int>(info.dwNumberOfProcessors);
  MEMORYSTATUSEX memory{};
  memory.dwLength = sizeof memory;
  if (!GlobalMemoryStatusEx(&memory)) throw std::runtime_error("memory size unreadable");
  record.memoryMb = static_cast<std::int64_t>(memory.ullTotalPhys / (1024 * 1024));
  co_return record;
}

Task<std::vector<std::string>> WindowsClientPlatform::connectivityKinds() {
  ULONG size = 16384;
  std::vector<unsigned char> buf;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  for (int tries = 0; tries < 3 && result == ERROR_BUFFER_OVERFLOW; ++tries) {
    buf.resize(size);
    result = GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                  nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()), &size);
  }
  if (result != NO_ERROR && result != ERROR_NO_DATA) throw std::runtime_error("adapters unreadable");
  std::vector<std::string> kinds;
  if (result == NO_ERROR) {
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()); a; a = a->Next) {
      if (a->OperStatus != IfOperStatusUp) continue;
      const char* kind = a->IfType == IF_TYPE_IEEE80211        ? "wifi"
                         : a->IfType == IF_TYPE_ETHERNET_CSMACD ? "ethernet"
                                                                : nullptr;
      if (kind && std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.emplace_back(kind);
    }
  }
  co_return kinds;
}

namespace {

std::wstring registryText(const wchar_t* value) {
  wchar_t buf[256] = {};
  DWORD size = sizeof buf - sizeof(wchar_t);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", value, RRF_RT_REG_SZ,
                   nullptr, buf, &size) != ERROR_SUCCESS)
    return {};
  return buf;
}

// The version without the compatibility shims that GetVersionEx applies.
bool kernelVersion(OSVERSIONINFOW& info) {
  using RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (!ntdll) return false;
  auto get = reinterpret_cast<RtlGetVersion>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
  info = OSVERSIONINFOW{};
  info.dwOSVersionInfoSize = sizeof info;
  return get && get(&info) == 0;
}

}  // namespace

std::string WindowsClientPlatform::osVersion() {
  OSVERSIONINFOW info{};
  if (!kernelVersion(info)) return "Windows";
  std::string product = windows::toUtf8(registryText(L"ProductName"));
  if (product.empty()) product = "Windows";
  // Windows 11 keeps "Windows 10" in ProductName; the build tells them apart.
  if (info.dwBuildNumber > 21999) {
    if (auto at = product.find("Windows 10"); at != std::string::npos) product.replace(at, 10, "Windows 11");
  }
  return "\"" + product + "\" " + std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) +
         " (Build " + std::to_string(info.dwBuildNumber) + ")";
}

Task<std::string> WindowsClientPlatform::versionCommandOutput() {
  ToolRun run{tool(L"cmd.exe"), {std::wstring(L"/c"), std::wstring(L"ver")}, std::nullopt};
  core::ToolResult out = co_await runTool(std::move(run));
  co_return out.output;
}

Task<ToolOutput> WindowsClientPlatform::queryMachineGuid() {
  ToolRun run{tool(L"reg.exe"),
              {std::wstring(L"query"), std::wstring(L"HKLM\\SOFTWARE\\Microsoft\\Cryptography"), std::wstring(L"/v"),
               std::wstring(L"MachineGuid"), std::wstring(L"/reg:64")},
              5000ms};
  core::ToolResult out = co_await runTool(std::move(run));
  co_return ToolOutput{std::move(out.output), out.exitCode};
}

std::string WindowsClientPlatform::environment(const std::string& name) {
  std::wstring wideName = windows::fromUtf8(name);
  if (wideName.empty()) return {};
  DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  DWORD n = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
  if (n == 0 || n >= size) return {};
  value.resize(n);
  return windows::toUtf8(value);
}

double WindowsClientPlatform::pixelRatio() {
  UINT dpi = GetDpiForSystem();
  return dpi == 0 ? 1.0 : dpi / 96.0;
}

LocalTimeZone WindowsClientPlatform::localTimeZone() {
  TIME_ZONE_INFORMATION zone{};
  const DWORD which = GetTimeZoneInformation(&zone);
  if (which == TIME_ZONE_ID_INVALID) return {};
  // The bias is minutes to add to local time for UTC; the one in force now.
  const bool daylight = which == TIME_ZONE_ID_DAYLIGHT;
  const LONG bias = zone.Bias + (daylight ? zone.DaylightBias : zone.StandardBias);
  const wchar_t* name = daylight ? zone.DaylightName : zone.StandardName;
  return {-static_cast<std::int64_t>(bias) * 60, windows::toUtf8(std::wstring_view(name, wcsnlen(name, 32)))};
}

std::shared_ptr<ClientPlatform> ClientPlatform::system() {
  static auto platform = std::make_shared<WindowsClientPlatform>();
  return platform;
}

}  // namespace zvk::api
