// What only Windows meets under the store: another process holding the box,
// its data file held open by a reader, a writer ended at random moments
// (TerminateProcess, the form of kill -9), and a folder named in another
// script. The other process is store_child_main.cpp.
#include <windows.h>

#include <gtest/gtest.h>

#include <random>

#include "core/async/clock.h"
#include "core/async/spawn.h"
#include "core/fs/path_text.h"
#include "core/store/box_disk.h"
#include "core/store/core_box_storage.h"
#include "core/store/storage_health.h"
#include "core/store/test_dir.h"
#include "core/win32/unique_handle.h"
#include "core/win32/wide_text.h"

namespace zvk::core {
namespace {

using core::testing::TestDir;
using win32::UniqueHandle;

// The child program with its standard input and output as pipes; nothing
// else of this process is inherited.
class Child {
 public:
  explicit Child(const std::vector<std::string>& args) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE r = nullptr, w = nullptr;
    if (!CreatePipe(&r, &w, &inherit, 0)) return;
    outRead_.reset(r);
    UniqueHandle outWrite(w);
    if (!CreatePipe(&r, &w, &inherit, 0)) return;
    UniqueHandle inRead(r);
    inWrite_.reset(w);
    SetHandleInformation(outRead_.get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(inWrite_.get(), HANDLE_FLAG_INHERIT, 0);

    HANDLE inherited[2] = {inRead.get(), outWrite.get()};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> storage(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited, nullptr,
                              nullptr);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = inRead.get();
    startup.StartupInfo.hStdOutput = outWrite.get();
    startup.StartupInfo.hStdError = outWrite.get();
    startup.lpAttributeList = list;
    std::wstring program = win32::fromUtf8(ZVK_STORE_CHILD);
    std::wstring line = L"\"" + program + L"\"";
    for (const auto& a : args) line += L" \"" + win32::fromUtf8(a) + L"\"";
    PROCESS_INFORMATION info{};
    const BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                        EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo, &info);
    DeleteProcThreadAttributeList(list);
    if (!started) return;
    process_.reset(info.hProcess);
    CloseHandle(info.hThread);
  }
  ~Child() {
    if (process_.held() && WaitForSingleObject(process_.get(), 0) != WAIT_OBJECT_0) {
      TerminateProcess(process_.get(), 1);
      WaitForSingleObject(process_.get(), INFINITE);
    }
  }

  bool started() const { return process_.held(); }
  // The next line the child printed; nullopt once its output has ended.
  std::optional<std::string> line() {
    std::string out;
    char c = 0;
    DWORD n = 0;
    while (ReadFile(outRead_.get(), &c, 1, &n, nullptr) && n == 1) {
      if (c == '\n') return out;
      if (c != '\r') out.push_back(c);
    }
    return out.empty() ? std::nullopt : std::optional(out);
  }
  void tell() {
    DWORD n = 0;
    WriteFile(inWrite_.get(), "go\n", 3, &n, nullptr);
  }
  DWORD exitCode() {
    WaitForSingleObject(process_.get(), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process_.get(), &code);
    return code;
  }
  void kill() {
    TerminateProcess(process_.get(), 9);
    WaitForSingleObject(process_.get(), INFINITE);
  }

 private:
  UniqueHandle process_, outRead_, inWrite_;
};

CoreBoxStorageConfig configFor(const std::string& dir) {
  return {.directory = [dir]() -> Task<std::string> { co_return dir; }, .boxName = "ZevkaroData"};
}

TEST(StoreProcesses, LockHeldByAnotherProcessFailsTheOpenAtOnce) {
  TestDir dir;
  Child other({"hold", dir.path()});
  ASSERT_TRUE(other.started());
  ASSERT_EQ(other.line(), "y");
  asio::io_context io;
  box::BoxDisk disk(fs::FileSystem::system(), dir.path(), "box");
  std::exception_ptr error;
  try {
    runToEnd(io, disk.open({}));
  } catch (...) {
    error = std::current_exception();
  }
  ASSERT_TRUE(error);
  EXPECT_EQ(classifyStorageError(error), StorageError::lock);
  other.tell();
  EXPECT_EQ(other.exitCode(), 0u);
  box::BoxDisk after(fs::FileSystem::system(), dir.path(), "box");
  EXPECT_NO_THROW(runToEnd(io, after.open({})));
}

// A backup tool or an editor reads the data file meanwhile, sharing no
// deletion: writes go on, a compaction that cannot replace the file loses
// nothing, and a second writer is kept out.
TEST(StoreProcesses, AReaderOfTheDataFileCostsNoWriteAndASecondWriterIsKeptOut) {
  TestDir dir;
  asio::io_context io;
  VirtualClock clock;
  ScopedClock scoped{clock};
  const std::string data = dir.file("zevkarodata.hive");
  {
    CoreBoxStorage storage(configFor(dir.path()));
    clock.run(io, storage.init());
    ASSERT_TRUE(storage.isPersistent());
    clock.run(io, storage.setString("before", "1"));
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::path(data)));

    Child writer({"writer", data});
    ASSERT_TRUE(writer.started());
    EXPECT_EQ(writer.line(), std::to_string(ERROR_SHARING_VIOLATION));

    Child reader({"read", data});
    ASSERT_TRUE(reader.started());
    ASSERT_EQ(reader.line(), "y");
    // Enough rewrites of one key to make the box compact at least once.
    for (int i = 0; i < 400; ++i) clock.run(io, storage.setString("k", std::to_string(i)));
    EXPECT_EQ(clock.run(io, storage.getString("k")), "399");
    reader.tell();
    EXPECT_EQ(reader.exitCode(), 0u);
  }
  CoreBoxStorage reopened(configFor(dir.path()));
  clock.run(io, reopened.init());
  ASSERT_TRUE(reopened.isPersistent());
  EXPECT_EQ(clock.run(io, reopened.getString("before")), "1");
  EXPECT_EQ(clock.run(io, reopened.getString("k")), "399");
}

// A writer ended at random moments loses no write whose setString had
// completed, compactions included.
TEST(StoreProcesses, EndedWriterLosesNoCompletedWrite) {
  TestDir dir;
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  constexpr int kKeys = 300;
  std::map<int, int> acknowledged;
  int next = 0;
  for (int round = 0; round < 4; ++round) {
    {
      Child child({"write", dir.path(), std::to_string(next)});
      ASSERT_TRUE(child.started());
      // End it only once the writer is under way, however slow the machine.
      auto first = child.line();
      ASSERT_TRUE(first) << "round " << round;
      acknowledged[std::stoi(*first) % kKeys] = std::stoi(*first);
      next = std::stoi(*first) + 1;
      Sleep(std::uniform_int_distribution<DWORD>(20, 150)(random));
      child.kill();
      while (auto line = child.line()) {
        if (line->empty()) continue;
        const int i = std::stoi(*line);
        acknowledged[i % kKeys] = i;
        next = i + 1;
      }
    }
    asio::io_context io;
    CoreBoxStorage storage(configFor(dir.path()));
    runToEnd(io, storage.init());
    ASSERT_TRUE(storage.isPersistent()) << "round " << round;
    for (const auto& [key, counter] : acknowledged) {
      auto value = runToEnd(io, storage.getString("k" + std::to_string(key)));
      ASSERT_TRUE(value) << "round " << round << ": k" << key << " lost";
      EXPECT_GE(std::stoi(value->substr(0, value->find(':'))), counter) << "round " << round << ": k" << key;
    }
    next += kKeys;
  }
  EXPECT_FALSE(acknowledged.empty());
}

// The store in a profile folder named in Chinese and with accents: the
// paths reach Windows as UTF-16, never through the ANSI code page.
TEST(StoreProcesses, AStoreInAFolderNamedInAnotherScriptKeepsItsData) {
  TestDir dir("-\xe7\x94\xa8\xe6\x88\xb7-J\xc3\xbcrgen");
  const std::string nested = dir.file("\xe6\x95\xb0\xe6\x8d\xae");
  asio::io_context io;
  VirtualClock clock;
  ScopedClock scoped{clock};
  {
    auto config = configFor(nested);
    std::string seen;
    config.healthSink = [&](const StorageHealth& h) { seen += h.signature() + " "; };
    CoreBoxStorage storage(std::move(config));
    clock.run(io, storage.init());
    ASSERT_TRUE(storage.isPersistent()) << seen;
    clock.run(io, storage.setString("name", "\xe5\xbc\xa0\xe4\xb8\x89"));
  }
  EXPECT_TRUE(std::filesystem::exists(fs::pathOf(nested) / "zevkarodata.hive"));
  CoreBoxStorage reopened(configFor(nested));
  clock.run(io, reopened.init());
  ASSERT_TRUE(reopened.isPersistent());
  EXPECT_EQ(clock.run(io, reopened.getString("name")), "\xe5\xbc\xa0\xe4\xb8\x89");
}

TEST(Win32FileSystem, ListsRenamesAndRemovesThroughTheSeam) {
  TestDir dir;
  auto& files = fs::FileSystem::system();
  files.createExclusive(dir.file("a"));
  files.createExclusive(dir.file("b"));
  files.rename(dir.file("a"), dir.file("b"));
  const auto entries = files.list(dir.path());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(std::filesystem::path(entries[0].path), std::filesystem::path(dir.file("b")));
  EXPECT_TRUE(entries[0].regularFile);
  files.remove(dir.file("b"));
  EXPECT_FALSE(files.exists(dir.file("b")));
}

}  // namespace
}  // namespace zvk::core
