// The runner's children under wine: what they inherit, that they end with the
// runner however it ends, and that a core stopped is gone before the next
// one starts on its ports.
#include "platform/child_process.h"

#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <filesystem>
#include <fstream>

#include "core/async/spawn.h"
#include "core/process/win32/tool_process.h"
#include "core/win32/unique_handle.h"
#include "core/win32/wide_text.h"
#include "core_process.h"
#include "platform/system.h"

namespace zvk::standin {
namespace {

using core::win32::UniqueHandle;
namespace fs = std::filesystem;

// Runs a coroutine to its end on a loop of its own.
template <class T>
T run(asio::io_context& loop, Task<T> task) {
  std::optional<T> result;
  core::spawnDetached(loop, [](Task<T> t, std::optional<T>& out) -> Task<void> { out = co_await std::move(t); }(std::move(task), result));
  loop.restart();
  while (!result && loop.run_one()) {
  }
  return std::move(*result);
}

Task<std::string> readUntil(ChildProcess& child, std::string wanted) {
  std::string seen;
  while (seen.find(wanted) == std::string::npos) {
    auto reading = child.read();
    std::string piece = co_await std::move(reading);
    if (piece.empty()) break;
    seen += piece;
  }
  co_return seen;
}

bool ended(DWORD pid, DWORD waitMs) {
  UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, pid));
  return !process.held() || WaitForSingleObject(process.get(), waitMs) == WAIT_OBJECT_0;
}

int freePort() {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  return acceptor.local_endpoint().port();
}

// Runs the helper plainly, outside any job of the test's, in `mode`; the pid
// it writes into its file, 0 when none came.
DWORD helperPid(const std::string& mode, UniqueHandle& helper) {
  const auto pidFile = fs::temp_directory_path() / ("zvk-child-test-" + std::to_string(GetCurrentProcessId()) + ".pid");
  fs::remove(pidFile);
  std::wstring line = core::win32::quoteArgument(core::win32::fromUtf8(ZVK_CHILD_HELPER)) + L" " +
                      core::win32::fromUtf8(mode) + L" " + core::win32::quoteArgument(core::win32::fromUtf8(ZVK_CHILD_HELPER)) +
                      L" " + core::win32::quoteArgument(pidFile.wstring());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info))
    return 0;
  helper.reset(info.hProcess);
  CloseHandle(info.hThread);
  DWORD pid = 0;
  for (int i = 0; i < 600 && !pid; ++i) {
    std::ifstream in(pidFile);
    if (!(in >> pid)) Sleep(50);
  }
  fs::remove(pidFile);
  return pid;
}

class ChildProcessTest : public ::testing::Test {
 protected:
  asio::io_context loop_;
};

TEST_F(ChildProcessTest, TheChildHoldsNoHandleOfTheRunnerOnlyItsOutput) {
  // An inheritable pipe of the runner's, as a library or Asio may leave one: a child
  // holding its write end would keep it open after the runner closes its own.
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
  UniqueHandle reader(readEnd), writer(writeEnd);

  std::unique_ptr<ChildProcess> child;
  ASSERT_EQ(ChildProcess::start(loop_.get_executor(), ZVK_CHILD_HELPER, {"sleep"}, "", child), 0);
  EXPECT_NE(run(loop_, readUntil(*child, "ready")).find("ready"), std::string::npos) << "the child's output reaches the runner";
  ASSERT_TRUE(child->alive());

  // With the runner's write end closed the pipe is broken, unless the child holds one.
  writer.reset();
  DWORD available = 0;
  EXPECT_FALSE(PeekNamedPipe(reader.get(), nullptr, 0, nullptr, &available, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE)) << "the running child holds the runner's pipe";
  EXPECT_TRUE(child->alive());
}

TEST_F(ChildProcessTest, AMissingProgramIsTheSystemsError) {
  std::unique_ptr<ChildProcess> child;
  EXPECT_EQ(ChildProcess::start(loop_.get_executor(), "Z:/nowhere/zevkarosox64.exe", {}, "", child),
            static_cast<int>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(child, nullptr);
}

TEST_F(ChildProcessTest, TheChildEndsWithTheRunnerKilled) {
  // A runner ended from outside (the task manager, a crash) runs no code of its
  // own: only the job's kill-on-close ends what it started. The runner here is
  // started plainly, outside any job of the test's.
  UniqueHandle runner;
  const DWORD grandchild = helperPid("parent", runner);
  ASSERT_NE(grandchild, 0u) << "the runner started no core";
  ASSERT_FALSE(ended(grandchild, 0)) << "the runner's core runs";

  ASSERT_TRUE(TerminateProcess(runner.get(), 9));
  ASSERT_EQ(WaitForSingleObject(runner.get(), 30000), WAIT_OBJECT_0);
  EXPECT_TRUE(ended(grandchild, 30000)) << "the core outlived the runner";
  // One that did would hold the test's output open: it is ended here.
  UniqueHandle left(OpenProcess(PROCESS_TERMINATE, FALSE, grandchild));
  if (left.held()) TerminateProcess(left.get(), 9);
}

TEST_F(ChildProcessTest, ASecondCoreStartsOnlyOnceTheFirstIsGone) {
  const auto dir = fs::temp_directory_path() / ("zvk-child-test-" + std::to_string(GetCurrentProcessId()));
  fs::create_directories(dir);
  const int mixed = freePort(), controller = freePort();
  const auto config = dir / "config.json";
  std::ofstream(config) << R"({"log":{"level":"info"},"inbounds":[{"type":"mixed","tag":"mixed-in","listen":"127.0.0.1","listen_port":)"
                        << mixed << R"(}],"outbounds":[{"type":"direct","tag":"direct"}],"route":{"final":"direct"},)"
                        << R"("experimental":{"clash_api":{"external_controller":"127.0.0.1:)" << controller << R"("}}})";
  const auto listening = [&](int port) {
    for (int i = 0; i < 600; ++i) {
      if (run(loop_, portListening(static_cast<std::uint16_t>(port)))) return true;
      Sleep(50);
    }
    return false;
  };
  const auto configPath = core::win32::toUtf8(config.wstring());
  const auto dirPath = core::win32::toUtf8(dir.wstring());
  for (int round = 0; round < 2; ++round) {
    std::unique_ptr<ChildProcess> core;
    ASSERT_EQ(ChildProcess::start(loop_.get_executor(), ZVK_STANDIN_CORE_PROGRAM, {"run", "-c", configPath, "-D", dirPath},
                                  dirPath, core),
              0);
    ASSERT_TRUE(listening(mixed) && listening(controller)) << "round " << round << ": the core listens";
    const auto pid = static_cast<DWORD>(core->id());
    core->kill();
    // kill() returns once the process is gone, its ports with it.
    EXPECT_TRUE(ended(pid, 0)) << "round " << round;
    EXPECT_FALSE(core->alive());
    EXPECT_FALSE(run(loop_, portListening(static_cast<std::uint16_t>(mixed)))) << "round " << round;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

TEST_F(ChildProcessTest, ALeftOverCoreIsFoundAndEndedButNotALiveRunnersCore) {
  // A live runner's core: a child of this process.
  std::unique_ptr<ChildProcess> own;
  ASSERT_EQ(ChildProcess::start(loop_.get_executor(), ZVK_CHILD_HELPER, {"sleep"}, "", own), 0);
  // A left-over one: its parent has ended.
  UniqueHandle maker;
  const DWORD orphan = helperPid("orphan", maker);
  ASSERT_NE(orphan, 0u);
  ASSERT_EQ(WaitForSingleObject(maker.get(), 30000), WAIT_OBJECT_0);

  const auto found = residualCores(ZVK_CHILD_HELPER, "");
  EXPECT_NE(std::find(found.begin(), found.end(), orphan), found.end()) << "the left-over core is found";
  EXPECT_EQ(std::find(found.begin(), found.end(), own->id()), found.end()) << "a live runner's core is not";
  EXPECT_FALSE(endResidualCore(orphan, ZVK_STANDIN_CORE_PROGRAM)) << "a process running another program is left alone";
  EXPECT_TRUE(endResidualCore(orphan, ZVK_CHILD_HELPER));
  EXPECT_TRUE(ended(orphan, 0));
  EXPECT_TRUE(own->alive());
  UniqueHandle left(OpenProcess(PROCESS_TERMINATE, FALSE, orphan));
  if (left.held()) TerminateProcess(left.get(), 9);
}

}  // namespace
}  // namespace zvk::standin
