// A core process left over by an earlier run, for the residual-core fix. On
// posix a child of the test outside the runner's run directory; on Windows,
// where a left-over core is one whose parent has ended, it is started by the
// runner's child helper, which then ends. Ended with this object if it still runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <filesystem>
#include <fstream>

#include "core/process/win32/tool_process.h"
#include "core/win32/unique_handle.h"
#include "core/win32/wide_text.h"
#else
#include <signal.h>
#include <sys/wait.h>

#include "runner_test_support.h"
#endif

namespace zvk::troubleshoot::testing {

class LeftOverCore {
 public:
  // `log`: its output (posix; on Windows it goes nowhere).
  LeftOverCore(const std::string& program, const std::vector<std::string>& args, const std::string& log) {
#ifdef _WIN32
    (void)log;
    const auto pidFile = std::filesystem::temp_directory_path() /
                         ("zvk-left-over-" + std::to_string(GetCurrentProcessId()) + ".pid");
    std::filesystem::remove(pidFile);
    std::wstring line = core::win32::quoteArgument(core::win32::fromUtf8(ZVK_CHILD_HELPER)) + L" orphan " +
                        core::win32::quoteArgument(core::win32::fromUtf8(program)) + L" " +
                        core::win32::quoteArgument(pidFile.wstring());
    for (const auto& arg : args) line += L" " + core::win32::quoteArgument(core::win32::fromUtf8(arg));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &info))
      return;
    core::win32::UniqueHandle helper(info.hProcess), thread(info.hThread);
    // The helper writes the pid and ends: then the core's parent is gone.
    if (WaitForSingleObject(helper.get(), 30000) != WAIT_OBJECT_0) return;
    std::ifstream in(pidFile);
    DWORD pid = 0;
    if (in >> pid) id_ = pid;
    in.close();
    std::filesystem::remove(pidFile);
#else
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    id_ = standin::testing::spawnLogged(all, {}, log);
#endif
  }
  ~LeftOverCore() {
    if (id_ <= 0 || gone()) return;
#ifdef _WIN32
    core::win32::UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(id_)));
    if (process.held() && TerminateProcess(process.get(), 9)) WaitForSingleObject(process.get(), 30000);
#else
    ::kill(static_cast<pid_t>(id_), SIGKILL);
    ::waitpid(static_cast<pid_t>(id_), nullptr, 0);
#endif
  }
  LeftOverCore(const LeftOverCore&) = delete;
  LeftOverCore& operator=(const LeftOverCore&) = delete;

  std::int64_t id() const { return id_; }
  // Whether it has ended (on posix it is reaped then).
  bool gone() {
#ifdef _WIN32
    core::win32::UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(id_)));
    return !process.held() || WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0;
#else
    const auto pid = static_cast<pid_t>(id_);
    return ::kill(pid, 0) != 0 || ::waitpid(pid, nullptr, WNOHANG) == pid;
#endif
  }

 private:
  std::int64_t id_ = -1;
};

}  // namespace zvk::troubleshoot::testing
