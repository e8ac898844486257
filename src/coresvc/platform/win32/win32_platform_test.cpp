// The Win32 layer against the real system calls (run under wine here): the
// pipe and its descriptor, frames over it, the job with the fake core, files,
// descriptors made from SDDL and the SetupAPI pass.
#include "coresvc/platform/win32/win32_platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "coresvc/adapters/adapter_cleanup.h"
#include "coresvc/paths/access_check.h"
#include "coresvc/paths/held_path.h"
#include "coresvc/pipe/frame.h"
#include "coresvc/platform/win32/win32_security.h"
#include "coresvc/platform/win32/win32_test_support.h"
#include "coresvc/util/wide_text.h"

namespace zvk::coresvc {
namespace {

namespace fs = std::filesystem;
using win32::UniqueHandle;

// A pipe name of this process alone, so that parallel tests never meet.
std::u16string uniquePipeName(const char* what) {
  static int serial = 0;
  return from_utf8("\\\\.\\pipe\\zvk-test-" + std::to_string(GetCurrentProcessId()) + "-" + what + "-" +
                   std::to_string(++serial));
}

UniqueHandle openClient(const std::u16string& name) {
  return UniqueHandle(CreateFileW(win32::wide(name), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OVERLAPPED, nullptr));
}

// The client side's blocking write of a whole buffer.
bool clientWrite(HANDLE h, std::string_view bytes) {
  UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  OVERLAPPED ov{};
  ov.hEvent = event.get();
  DWORD n = 0;
  if (!WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &ov) && GetLastError() != ERROR_IO_PENDING)
    return false;
  return GetOverlappedResult(h, &ov, &n, TRUE) && n == bytes.size();
}

std::string clientRead(HANDLE h, std::size_t n) {
  std::string out(n, '\0');
  std::size_t got = 0;
  UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  while (got < n) {
    OVERLAPPED ov{};
    ov.hEvent = event.get();
    DWORD done = 0;
    if (!ReadFile(h, out.data() + got, static_cast<DWORD>(n - got), nullptr, &ov) && GetLastError() != ERROR_IO_PENDING)
      break;
    if (!GetOverlappedResult(h, &ov, &done, TRUE) || done == 0) break;
    got += done;
  }
  out.resize(got);
  return out;
}

std::string frameOf(std::string_view body) {
  uint32_t n = static_cast<uint32_t>(body.size());
  std::string f{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF), static_cast<char>((n >> 16) & 0xFF),
                static_cast<char>(n >> 24)};
  return f + std::string(body);
}

// A connected pipe: the service's side in the platform, the client's here.
struct ConnectedPipe {
  explicit ConnectedPipe(const char* what) : name(uniquePipeName(what)), platform({name}) {
    EXPECT_TRUE(platform.createPipe());
    ConnectStart start = platform.beginConnect();
    client = openClient(name);
    EXPECT_TRUE(client.held());
    if (start == ConnectStart::pending) EXPECT_EQ(platform.waitConnect(10000), WaitOutcome::signalled);
    else EXPECT_EQ(start, ConnectStart::connected);
  }
  std::u16string name;
  Win32Platform platform;
  UniqueHandle client;
};

TEST(Win32Pipe, DescriptorReadsBackAsItsSddlAndTheNameHasOneInstance) {
  const std::u16string name = uniquePipeName("sddl");
  Win32Platform p({name});
  ASSERT_TRUE(p.createPipe());
  auto sddl = win32::sddlOf(p.pipeHandle(), true);
  ASSERT_TRUE(sddl);
  std::string text = to_utf8(*sddl);
  EXPECT_NE(text.find("D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x12008b;;;IU)"), std::string::npos) << text;
  Win32Platform second({name});
  EXPECT_FALSE(second.createPipe());  // first instance only: the name is taken
  ConnectStart start = p.beginConnect();
  EXPECT_EQ(start, ConnectStart::pending);
  UniqueHandle first = openClient(name);
  ASSERT_TRUE(first.held());
  EXPECT_EQ(p.waitConnect(10000), WaitOutcome::signalled);
  UniqueHandle another = openClient(name);
  EXPECT_FALSE(another.held());  // one client at a time
  EXPECT_EQ(p.clientProcessId(), GetCurrentProcessId());
}

TEST(Win32Pipe, FramesCrossWithinTheirDeadlinesAndAStopCancelsAPendingRead) {
  ConnectedPipe pipe("frames");
  Win32Platform& p = pipe.platform;
  // A request in two pieces is joined; the reply comes back whole.
  std::string request = frameOf(R"({"cmd":"version"})");
  std::thread writer([&] {
    clientWrite(pipe.client.get(), request.substr(0, 3));
    clientWrite(pipe.client.get(), request.substr(3));
  });
  std::string body;
  EXPECT_TRUE(read_frame(p, body, 10000, 16777216));
  writer.join();
  EXPECT_EQ(body, R"({"cmd":"version"})");
  EXPECT_EQ(p.peekAvailable(), 0u);
  ASSERT_TRUE(write_frame(p, R"({"result":"ok"})", 10000));
  EXPECT_EQ(clientRead(pipe.client.get(), 4 + 15), frameOf(R"({"result":"ok"})"));

  // A header with nothing after it: the body's read ends at the deadline.
  clientWrite(pipe.client.get(), frameOf("{}").substr(0, 4));
  EXPECT_FALSE(read_frame(p, body, 200, 16777216));

  // Nothing to read and no deadline in sight: the stop ends the read at once.
  std::thread stopper([&] { p.setStop(); });
  char buf[16];
  EXPECT_EQ(p.pipeRead(buf, sizeof buf, 600000), std::nullopt);
  stopper.join();
}

TEST(Win32Pipe, AStopEndsTheWaitForAClient) {
  const std::u16string name = uniquePipeName("stop");
  Win32Platform p({name});
  ASSERT_TRUE(p.createPipe());
  ASSERT_EQ(p.beginConnect(), ConnectStart::pending);
  EXPECT_EQ(p.waitConnect(0), WaitOutcome::timedOut);
  std::thread stopper([&] { p.setStop(); });
  EXPECT_EQ(p.waitConnect(std::nullopt), WaitOutcome::stopped);
  stopper.join();
  p.cancelConnect();
  p.closePipe();
  // The name is free again once the pipe is closed.
  Win32Platform again({name});
  EXPECT_TRUE(again.createPipe());
}

class Win32Files : public Win32TempFolder {
 protected:
  std::u16string path(const std::string& name) const {
    return from_utf8((dir_ / name).string());
  }
  Win32Platform p_;
};

TEST_F(Win32Files, HoldsFollowTheRealPathAndRefuseHardLinks) {
  std::ofstream(dir_ / "core.exe") << "x";
  HeldPathCheck plain, linked, shortCased;
  HoldOptions noSecurity = heldFile();
  noSecurity.securityCheck = false;
  EXPECT_TRUE(hold_path(p_, plain, path("core.exe"), noSecurity));
  ASSERT_TRUE(CreateHardLinkW(win32::wide(path("second.exe")), win32::wide(path("core.exe")), nullptr));
  release_holds(plain);
  EXPECT_FALSE(hold_path(p_, linked, path("core.exe"), noSecurity));
  EXPECT_FALSE(hold_path(p_, shortCased, path("core.exe\\..\\core.exe"), noSecurity));
}

TEST_F(Win32Files, WritesMovesAndDeletes) {
  OwnedHandle file(p_, p_.createFile(path("launch.json"), win::kGenericWrite, win::kShareRead,
                                     Disposition::createNew, false, true));
  ASSERT_TRUE(file.held());
  EXPECT_EQ(p_.writeFile(file.get(), "{}"), 2u);
  EXPECT_EQ(p_.fileInformation(file.get())->size, 2u);
  EXPECT_EQ(p_.finalPathName(file.get()), u"\\\\?\\" + path("launch.json"));
  EXPECT_TRUE(p_.securityInfo(file.get()));
  // Created new: a second creation of the name fails.
  EXPECT_LE(p_.createFile(path("launch.json"), win::kGenericWrite, win::kShareRead, Disposition::createNew, false,
                          true),
            0);
  file.reset();
  EXPECT_TRUE(p_.moveFileReplace(path("launch.json"), path("moved.json")));
  EXPECT_FALSE(p_.fileExists(path("launch.json")));
  EXPECT_TRUE(p_.deleteFile(path("moved.json")));
  EXPECT_TRUE(p_.createDirectory(path("private"), true));
  EXPECT_TRUE(p_.createDirectory(path("private"), true));  // already there
  EXPECT_TRUE(p_.programDataFolder());
}

TEST(Win32Security, AccessChecksHoldOverDescriptorsMadeFromSddl) {
  struct Case {
    const char* sddl;
    bool last, middle, root;
  } cases[] = {
      // TrustedInstaller's layout: full control for the trusted, read and execute for Users.
      {"O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"
       "D:P(A;;FA;;;S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464)(A;;FA;;;SY)(A;;FA;;;BA)"
       "(A;;0x1200a9;;;BU)",
       true, true, true},
      {"O:S-1-5-21-1-2-3-1001D:P(A;;FA;;;SY)", false, false, false},      // a user's own
      {"O:BAD:P(A;;FA;;;SY)(A;;0x100;;;BU)", false, false, true},         // Users may write attributes
      {"O:BAD:P(A;;FA;;;SY)(A;;0x4;;;BU)", false, true, true},            // Users may add subfolders
      {"O:BAD:P(A;;FA;;;SY)(D;;FA;;;WD)", true, true, true},              // a denial is no concern
      {"O:BAD:P(A;IO;FA;;;BU)", true, true, true},                        // inherit-only does not apply here
      {"O:SYD:P", true, true, true},                                      // empty DACL, trusted owner
      {"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", true, true, true},  // the service's private folders
  };
  for (const auto& c : cases) {
    auto snapshot = win32::snapshotFromSddl(from_utf8(c.sddl));
    ASSERT_TRUE(snapshot) << c.sddl;
    EXPECT_EQ(check_acl(snapshot, false, false), c.last) << c.sddl;
    EXPECT_EQ(check_acl(snapshot, true, false), c.middle) << c.sddl;
    EXPECT_EQ(check_acl(snapshot, true, true), c.root) << c.sddl;
  }
  // A NULL DACL grants everyone everything.
  SECURITY_DESCRIPTOR open{};
  ASSERT_TRUE(InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE));
  auto admins = win32::snapshotFromSddl(u"O:BA");
  auto nullDacl = win32::snapshotOf(&open, nullptr, nullptr);
  ASSERT_TRUE(nullDacl);
  nullDacl->owner = admins->owner;
  EXPECT_FALSE(nullDacl->dacl);
  EXPECT_FALSE(check_acl(nullDacl, true, true));

  auto privateDir = win32::snapshotFromSddl(win32::kPrivateSddl);
  ASSERT_TRUE(privateDir);
  EXPECT_TRUE(privateDir->daclProtected);
  EXPECT_EQ(privateDir->owner, sid::kAdministrators);
}

TEST(Win32Security, AnObjectEntryFailsEverywhere) {
  auto snapshot = win32::snapshotFromSddl(u"O:BAD:P(OA;;FA;bf967aba-0de6-11d0-a285-00aa003049e2;;SY)");
  if (!snapshot) GTEST_SKIP() << "this system's SDDL reader takes no object entries (wine 8)";
  ASSERT_TRUE(snapshot->dacl);
  ASSERT_EQ(snapshot->dacl->size(), 1u);
  EXPECT_EQ(snapshot->dacl->front().type, AccessEntry::Type::allowedObject);
  EXPECT_FALSE(check_acl(snapshot, false, false));
  EXPECT_FALSE(check_acl(snapshot, true, true));
}

TEST(Win32Adapters, APassOverNoWintunAdaptersFindsNothingAndFailsNothing) {
  Win32Platform p;
  AdapterPass pass = p.enumWintunAdapters(kAdapterBaseName, true);
  EXPECT_EQ(pass.error, 0u);
  EXPECT_EQ(pass.found, 0);
  EXPECT_EQ(count_adapters(p, kAdapterBaseName), 0);
  EXPECT_EQ(choose_adapter_name(p), kAdapterBaseName);
  remove_adapters(p);
}

TEST(Win32Processes, OwnProcessIsFoundByImageAndSnapshot) {
  Win32Platform p;
  OwnedHandle self(p, p.openProcess(GetCurrentProcessId()));
  ASSERT_TRUE(self.held());
  EXPECT_EQ(p.processId(self.get()), GetCurrentProcessId());
  EXPECT_FALSE(p.processEnded(self.get()));
  auto image = p.processImagePath(self.get());
  ASSERT_TRUE(image);
  EXPECT_TRUE(equals_ignore_case(*image, *p.moduleFileName()));
  auto snapshot = p.processSnapshot();
  ASSERT_TRUE(snapshot);
  bool seen = false;
  for (const auto& e : *snapshot) seen = seen || e.pid == GetCurrentProcessId();
  EXPECT_TRUE(seen);
  uint8_t a[32] = {}, b[32] = {};
  ASSERT_TRUE(p.randomBytes(a, sizeof a));
  ASSERT_TRUE(p.randomBytes(b, sizeof b));
  EXPECT_NE(std::string(a, a + 32), std::string(b, b + 32));
}

}  // namespace
}  // namespace zvk::coresvc
