// The client's Windows platform against the system (wine here): the tools of
// the system folder and nothing else, the registry's machine GUID, the
// version, the machine's record and the time zone.
#include "api/platform/windows/windows_client_platform.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <regex>

#include "core/async/spawn.h"
#include "core/process/win32/tool_process.h"
#include "core/win32/wide_text.h"

namespace zvk::api {
namespace {

namespace fs = std::filesystem;
namespace windows = core::win32;
using namespace std::chrono_literals;

template <class T>
T run(Task<T> task) {
  asio::io_context io;
  return core::runToEnd(io, std::move(task));
}

bool validUtf8(const std::string& s) { return s.empty() || !windows::fromUtf8(s).empty(); }

TEST(WindowsClientPlatform, RegistryAndVersionToolsAnswerInTheShapesTheIdentityReads) {
  WindowsClientPlatform p;
  ToolOutput guid = run(p.queryMachineGuid());
  std::smatch m;
  ASSERT_TRUE(std::regex_search(guid.output, m, std::regex(R"(MachineGuid\s+REG_SZ\s+(\S+))"))) << guid.output;
  EXPECT_TRUE(std::regex_match(m[1].str(), std::regex("[0-9a-fA-F-]{36}"))) << m[1];
  const std::string ver = run(p.versionCommandOutput());
  // Windows 10 and 11 print 10.0.<build>; wine's cmd prints the version it plays.
  EXPECT_TRUE(std::regex_search(ver, std::regex(R"(Windows.* \d+\.\d+\.\d+)"))) << ver;
  EXPECT_TRUE(std::regex_match(p.osVersion(), std::regex(R"("[^"]+" \d+\.\d+ \(Build \d+\))"))) << p.osVersion();
}

TEST(WindowsClientPlatform, ProgramsComeOnlyFromTheSystemFolder) {
  // A powershell.exe planted in the current folder and on the path never runs.
  // Wine reuses small process ids, so a run cut short leaves this folder to a later one.
  const fs::path dir = fs::temp_directory_path() / ("zvk-tools-" + std::to_string(GetCurrentProcessId()));
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  const fs::path cmd = fs::path(windows::systemFolder()) / "cmd.exe";
  fs::copy_file(cmd, dir / "powershell.exe", fs::copy_options::overwrite_existing);
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  std::wstring path = L"PATH=" + dir.wstring() + L";" + _wgetenv(L"PATH");
  _wputenv(path.c_str());
  WindowsClientPlatform system;
  const bool systemHasPowerShell = fs::exists(fs::path(windows::systemFolder()) / "WindowsPowerShell/v1.0/powershell.exe");
  const std::string uuid = run(system.queryProductUuid());
  fs::current_path(before);
  if (!systemHasPowerShell) {
    EXPECT_EQ(uuid, "");  // the fallback id follows from this empty answer
  }

  // A folder without the tools: every answer is the empty result.
  WindowsClientPlatform empty({nullptr, (dir / "none").wstring()});
  EXPECT_EQ(run(empty.queryProductUuid()), "");
  EXPECT_EQ(run(empty.versionCommandOutput()), "");
  ToolOutput guid = run(empty.queryMachineGuid());
  EXPECT_EQ(guid.output, "");
  EXPECT_EQ(guid.exitCode, -1);
  fs::remove_all(dir, ec);
}

TEST(WindowsClientPlatform, DeviceIdComesThroughTheRunnerChannel) {
  WindowsClientPlatform unconnected;
  EXPECT_THROW(run(unconnected.readDesktopDeviceId()), std::runtime_error);
  WindowsClientPlatform connected({[]() -> Task<std::string> { co_return "RAW-ID  \r\n\r\n"; }, L""});
  EXPECT_EQ(run(connected.readDesktopDeviceId()), "RAW-ID  \r\n\r\n");
}

TEST(WindowsClientPlatform, MachineRecordEnvironmentAndScale) {
  WindowsClientPlatform p;
  DeviceRecord record = run(p.deviceRecord());
  EXPECT_FALSE(record.computerName.empty());
  EXPECT_TRUE(validUtf8(record.computerName));
  EXPECT_GE(record.cores, 1);
  EXPECT_GT(record.memoryMb, 0);
  for (const auto& kind : run(p.connectivityKinds())) EXPECT_TRUE(kind == "wifi" || kind == "ethernet") << kind;
  EXPECT_GT(p.pixelRatio(), 0.0);
  // Wide environment: a name and value outside the ANSI code page come back intact.
  ASSERT_TRUE(SetEnvironmentVariableW(L"ZVK_\u540d", L"\u4e2d\u6587 \u00e9"));
  EXPECT_EQ(p.environment("ZVK_\xe5\x90\x8d"), "\xe4\xb8\xad\xe6\x96\x87 \xc3\xa9");
  EXPECT_EQ(p.environment("ZVK_UNSET_VARIABLE"), "");
}

TEST(WindowsClientPlatform, TimeZoneOffsetIsTheClocksAndItsNameIsUtf8) {
  WindowsClientPlatform p;
  const LocalTimeZone zone = p.localTimeZone();
  // The C library's own view of the same moment.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ASSERT_EQ(localtime_s(&local, &now), 0);
  const std::int64_t offset = static_cast<std::int64_t>(_mkgmtime(&local)) - now;
  EXPECT_EQ(zone.offsetSeconds, offset);
  EXPECT_TRUE(validUtf8(zone.name)) << zone.name;
  EXPECT_FALSE(zone.name.empty());
}

}  // namespace
}  // namespace zvk::api
