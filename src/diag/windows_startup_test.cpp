#include "diag/windows_startup.h"

#include <gtest/gtest.h>

namespace zvk::diag {
namespace {

using Issue = WindowsStartupIssue;

TEST(WindowsStartup, TheErrorCodeOfAStart) {
  struct Case {
    const char* reason;
    long long errorCode;
    const char* unsafeDetail;
    long long diagFileError;
    int expected;
  };
  const Case cases[] = {
      {"already_running", 0, "", 32, 32},
      {"already_running", 0, "", 5, 0},
      {"process_died", 0, "core C:\\Zevkaro\\bin\\zevkarosox64.exe: open err=32", 0, 32},
      {"process_died", 5, "core C:\\x.exe: open err=32", 0, 32},  // the sharing violation wins over the code
      {"unsafe_core_path", 0, "core C:\\x.exe: open err=5", 0, 5},
      {"unsafe_core_path", 0, "core C:\\x.exe: open err=5 (locked)", 0, 0},
      {"unsafe_core_path", 0, "Core C:\\x.exe: open err=5", 0, 0},  // case-sensitive
      {"unsafe_core_path", 0, "core a\ncore b: open err=5", 0, 0},  // one line only
      {"unsafe_core_path", 0, "core x: open err=99999999999999999999", 0, 0},
      {"process_died", 0, "core C:\\x.exe: open err=5", 0, 0},  // only an unsafe path takes another number
      {"process_died", 1223, "", 0, 1223},
      {"process_died", 0, "", 0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(windowsStartupErrorCode(c.reason, c.errorCode, c.unsafeDetail, c.diagFileError), c.expected)
        << c.reason << " " << c.errorCode << " " << c.unsafeDetail;
}

TEST(WindowsStartup, TheIssueOfAFailedStart) {
  struct Case {
    std::string log;
    int code;
    const char* reason;
    std::optional<Issue> expected;
  };
  const Case cases[] = {
      {"", 2, "process_died", Issue::missingFile},
      {"", 3, "", Issue::missingFile},
      {"", 5, "", Issue::accessDenied},
      {"", 32, "", Issue::sharingViolation},
      {"", 740, "", Issue::elevationRequired},
      {"", 1223, "tun_adapter_conflict", Issue::elevationCancelled},  // the code wins over the reason
      {"", 0, "uac_cancelled", Issue::elevationCancelled},
      {"", 0, "stale_process_alive", Issue::sharingViolation},
      {"", 0, "tun_adapter_conflict", Issue::tunAdapterResidual},
      {"\x1b[31mFATAL\x1b[0m start inbound/TUN[tun-in]: \x1b[1mconfigure tun interface\x1b[0m: ALREADY EXISTS", 0,
       "process_died", Issue::tunAdapterResidual},
      {"wintun: 当文件已存在时，无法创建该文件。", 0, "process_died", Issue::tunAdapterResidual},
      {"configure tun interface: failed\nobject already exists", 0, "process_died", std::nullopt},  // not one line
      {"FATAL decode config at config.json: bad", 0, "process_died", Issue::invalidConfig},
      {"json: Unknown Field \"x\"", 0, "process_died", Issue::invalidConfig},
      {"decode configuration", 0, "process_died", std::nullopt},  // a word boundary ends each phrase
      {"FATAL decode config at config.json", 0, "port_conflict", std::nullopt},
      {"", 0, "process_died", std::nullopt},
      {"", 0, "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(classifyWindowsStartup(c.log, c.code, c.reason), c.expected) << c.log << " " << c.reason;
  EXPECT_EQ(issueName(Issue::tunAdapterResidual), "tunAdapterResidual");
}

}  // namespace
}  // namespace zvk::diag
