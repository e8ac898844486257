// The Windows programs as processes: the fake core in the service's job, and
// zevkarocoresvc's start-up as the console host and as the service program.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "coresvc/paths/access_check.h"
#include "coresvc/pipe/frame.h"
#include "coresvc/platform/win32/win32_platform.h"
#include "coresvc/platform/win32/win32_test_support.h"
#include "coresvc/util/wide_text.h"

namespace zvk::coresvc {
namespace {

namespace fs = std::filesystem;
using win32::UniqueHandle;

// Finds an unused loopback TCP port. The zeroed sin_port makes bind choose one, getsockname reads
// the choice back, and ntohs turns it from network order into a plain number. The socket is closed
// before the return so that the program under test can bind the port itself.
uint32_t freePort() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  int len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  closesocket(s);
  return ntohs(a.sin_port);
}

// The path is made absolute and put in quotes, so a space in the temporary folder's name does not
// split it into two arguments.
std::u16string quoted(const fs::path& p) { return u"\"" + from_utf8(fs::absolute(p).string()) + u"\""; }

// Adds a bin folder to the test's temporary folder and a helper that runs a program with its
// output captured. Tests copy a program into bin first, which lets them choose the file name it
// runs under.
class Win32Programs : public Win32TempFolder {
 protected:
  void SetUp() override {
    // The base must run first, because it creates the folder that dir_ names.
    Win32TempFolder::SetUp();
    bin_ = dir_ / "bin";
    fs::create_directories(bin_);
  }

  // Runs a program to its end (at most 60 s); its exit code and standard error.
  std::pair<DWORD, std::string> run(const fs::path& program, const std::u16string& arguments) {
    // TRUE makes both ends of each pipe inheritable, as the child's standard handles must be. The
    // ends the child should not get are dealt with one by one below.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    EXPECT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
    UniqueHandle reader(readEnd), writer(writeEnd);
    SetHandleInformation(reader.get(), HANDLE_FLAG_INHERIT, 0);
    // Standard input ends at once: the console host takes that as its stop.
    HANDLE inRead = nullptr, inWrite = nullptr;
    EXPECT_TRUE(CreatePipe(&inRead, &inWrite, &inherit, 0));
    UniqueHandle input(inRead);
    // Closed before the child starts, so the child cannot inherit the writing end and hold its own
    // input open.
    CloseHandle(inWrite);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    // Output and errors share one pipe, so the returned text holds both in the order they were
    // written.
    startup.hStdOutput = writer.get();
    startup.hStdError = writer.get();
    // CreateProcessW may write into the command line, so it gets a mutable string of its own.
    std::u16string line = quoted(program) + u" " + arguments;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, reinterpret_cast<wchar_t*>(line.data()), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &info)) {
      ADD_FAILURE() << "cannot start " << program.string();
      return {~0u, ""};
    }
    UniqueHandle process(info.hProcess), thread(info.hThread);
    // The parent's copy of the writing end has to go before the read loop: while it is open,
    // ReadFile never reports the end of the output and the loop would hang after the child has
    // left.
    writer.reset();
    input.reset();
    std::string out;
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(reader.get(), buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
    // The output is drained before this wait, because a child blocked on a full pipe would never
    // exit.
    EXPECT_EQ(WaitForSingleObject(process.get(), 60000), WAIT_OBJECT_0);
    DWORD code = ~0u;
    GetExitCodeProcess(process.get(), &code);
    return {code, out};
  }

  fs::path bin_;
};

TEST_F(Win32Programs, TheFakeCoreRunsInItsJobListensAndEndsWithIt) {
  fs::copy_file(ZVK_FAKE_CORE_BIN, bin_ / "zevkarosox64.exe");
  // Both ports go into the launch file below, so the listener loop knows exactly which two to look
  // for.
  uint32_t control = freePort(), mixed = freePort();
  std::ofstream(dir_ / "launch.json")
      << R"({"inbounds":[{"type":"tun","interface_name":"zevkaro-tun"},{"type":"mixed","listen_port":)" << mixed
      << R"(}],"experimental":{"clash_api":{"external_controller":"127.0.0.1:)" << control << R"("}}})";
  // Declared before the handles that refer to it, so that it outlives them when the test returns
  // early.
  Win32Platform p;
  OwnedHandle job(p, p.createJob());
  ASSERT_TRUE(job.held()) << "no job with kill-on-close and one process";
  std::u16string program = from_utf8((bin_ / "zevkarosox64.exe").string());
  std::u16string line = quoted(bin_ / "zevkarosox64.exe") + u" run -c " + quoted(dir_ / "launch.json") + u" -D " +
                        quoted(bin_);
  OwnedHandle core(p, p.createProcessInJob(job.get(), program, line, from_utf8(bin_.string())));
  // The error code is read right after the failed creation, before another system call can replace
  // it.
  if (!core.held() && GetLastError() == ERROR_NOT_SUPPORTED)
    GTEST_SKIP() << "this system cannot create a process inside a job (PROC_THREAD_ATTRIBUTE_JOB_LIST)";
  ASSERT_TRUE(core.held()) << GetLastError();
  BOOL inJob = FALSE;
  // Asks Windows about the membership instead of inferring it from a successful creation.
  ASSERT_TRUE(IsProcessInJob(fromHandle(core.get()), fromHandle(job.get()), &inJob));
  EXPECT_TRUE(inJob);

  // Ready once both ports show in the listener table under the core's pid.
  // Wine lists the sockets but names no owner (pid 0): then only their presence is seen.
  uint32_t pid = p.processId(core.get());
  bool controlSeen = false, mixedSeen = false, ownerless = false;
  for (uint64_t end = p.tickCount() + 30000; !(controlSeen && mixedSeen) && p.tickCount() < end;) {
    // The wait is both the 50 ms pause between table reads and an early way out: a core that dies
    // fails the test at once instead of after 30 s.
    ASSERT_FALSE(p.waitProcess(core.get(), 50)) << "the fake core ended";
    // The real pid is tried first, so ownerless becomes true only when the core's own rows did not
    // show both ports.
    for (uint32_t owner : {pid, 0u}) {
      // A table that grew between its size and its read is no answer yet, as in the readiness wait.
      auto rows = p.tcpListeners(false, owner);
      if (!rows) continue;
      bool hasControl = false, hasMixed = false;
      for (const auto& r : *rows) {
        // The control port must listen on the loopback address, while the mixed port is matched by
        // number alone.
        hasControl = hasControl || (r.port == control && r.loopbackV4);
        hasMixed = hasMixed || r.port == mixed;
      }
      if (hasControl && hasMixed) {
        controlSeen = mixedSeen = true;
        ownerless = owner == 0;
        break;
      }
    }
  }
  EXPECT_TRUE(controlSeen && mixedSeen);

  // Closing the job ends the core.
  job.reset();
  // The process handle is separate from the job's, so it can still be waited on after the job is
  // closed.
  EXPECT_TRUE(p.waitProcess(core.get(), 30000));
  // Skipped only here, at the end, so that every check above has run on such a system too.
  if (ownerless) GTEST_SKIP() << "this system's TCP listener table names no owning process (wine 8)";
}

// The test plays both neighbours of the runner: the service on the named pipe, and the program
// that feeds its standard input and reads its standard output.
TEST_F(Win32Programs, TheRunnersRelayCarriesFramesBothWaysOverThePipe) {
  const std::u16string name =
      from_utf8("\\\\.\\pipe\\zvk-test-" + std::to_string(GetCurrentProcessId()) + "-relay");
  Win32Platform service({name});
  // The pipe must exist and be listening before the runner starts, or its connection could find
  // nothing there.
  ASSERT_TRUE(service.createPipe());
  ASSERT_EQ(service.beginConnect(), ConnectStart::pending);

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE inRead, inWrite, outRead, outWrite;
  ASSERT_TRUE(CreatePipe(&inRead, &inWrite, &inherit, 0));
  ASSERT_TRUE(CreatePipe(&outRead, &outWrite, &inherit, 0));
  UniqueHandle childIn(inRead), toChild(inWrite), childOut(outWrite), fromChild(outRead);
  // If the runner inherited the writing end of its own input, resetting toChild at the end would
  // not close that input and the runner would not leave.
  SetHandleInformation(toChild.get(), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(fromChild.get(), HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = childIn.get();
  startup.hStdOutput = childOut.get();
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  std::u16string line = quoted(ZVK_FAKE_CORE_BIN) + u" relay " + name;
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(nullptr, reinterpret_cast<wchar_t*>(line.data()), nullptr, nullptr, TRUE, 0, nullptr,
                             nullptr, &startup, &info));
  UniqueHandle runner(info.hProcess), thread(info.hThread);
  childIn.reset();
  // Without this the read loop below could block forever on a runner that died before replying.
  childOut.reset();
  ASSERT_EQ(service.waitConnect(30000), WaitOutcome::signalled);
  EXPECT_EQ(service.clientProcessId(), GetProcessId(runner.get()));

  // The prefix is the body's length in four little-endian bytes: 0x11 is 17, the size of the
  // version request. The explicit 4 keeps the zero bytes, at which a plain C string would stop.
  const std::string request = std::string("\x11\0\0\0", 4) + R"({"cmd":"version"})";
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(toChild.get(), request.data(), static_cast<DWORD>(request.size()), &n, nullptr));
  std::string body;
  ASSERT_TRUE(read_frame(service, body, 30000, 16777216));
  EXPECT_EQ(body, R"({"cmd":"version"})");
  ASSERT_TRUE(write_frame(service, R"({"result":"ok"})", 30000));
  // The expected reply is 19 bytes, a 4-byte prefix and a 15-byte body. A pipe may deliver it in
  // pieces, so the loop collects until all have come.
  std::string reply;
  char buf[64];
  while (reply.size() < 19 && ReadFile(fromChild.get(), buf, sizeof buf, &n, nullptr) && n > 0) reply.append(buf, n);
  EXPECT_EQ(reply, std::string("\x0f\0\0\0", 4) + R"({"result":"ok"})");

  // The runner leaves when its input ends.
  toChild.reset();
  EXPECT_EQ(WaitForSingleObject(runner.get(), 30000), WAIT_OBJECT_0);
}

TEST_F(Win32Programs, TheServiceRefusesToRunUnderAnotherName) {
  fs::copy_file(ZVK_CORESVC_BIN, bin_ / "othername.exe");
  // The process id in the pipe name keeps test runs side by side apart.
  auto [code, err] = run(bin_ / "othername.exe", u"--pipe \\\\.\\pipe\\zvk-test-" +
                                                     from_utf8(std::to_string(GetCurrentProcessId())) + u"-name");
  EXPECT_EQ(code, 5u);
  EXPECT_NE(err.find("service stopped 5"), std::string::npos) << err;
  // The refusal has to come before the service ever reports itself as running.
  EXPECT_EQ(err.find("running"), std::string::npos) << err;
}

TEST_F(Win32Programs, TheServiceProgramOutsideTheServiceManagerExitsWithOne) {
  fs::copy_file(ZVK_CORESVC_SERVICE_BIN, bin_ / "zevkarocoresvc.exe");
  EXPECT_EQ(run(bin_ / "zevkarocoresvc.exe", u"").first, 1u);
}

TEST_F(Win32Programs, TheConsoleHostStartsBesideAPrivateDataFolder) {
  Win32Platform p;
  auto programData = p.programDataFolder();
  ASSERT_TRUE(programData);
  // Reading attributes and the security descriptor is all the check below needs, so no access to
  // the contents is asked for.
  OwnedHandle folder(p, p.createFile(*programData, win::kFileReadAttributes | win::kReadControl,
                                     win::kShareRead | win::kShareWrite, Disposition::openExisting, true, false));
  ASSERT_TRUE(folder.held());
  // Wine names the one wine user as the owner of every file, whatever was asked.
  if (!check_acl(p.securityInfo(folder.get()), true, true))
    GTEST_SKIP() << "the ProgramData folder's owner is not trusted here (wine), so the service refuses to start";
  fs::copy_file(ZVK_CORESVC_BIN, bin_ / "zevkarocoresvc.exe");
  auto [code, err] = run(bin_ / "zevkarocoresvc.exe", u"--pipe \\\\.\\pipe\\zvk-test-" +
                                                          from_utf8(std::to_string(GetCurrentProcessId())) + u"-host");
  // Its input has ended: the host stops at once after coming up.
  EXPECT_EQ(code, 0u) << err;
  EXPECT_NE(err.find("service running 0"), std::string::npos) << err;
}

}  // namespace
}  // namespace zvk::coresvc
