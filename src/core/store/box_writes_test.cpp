/*
 * Drives the write layer on a virtual clock, so retry pauses and time limits are checked to the
 * millisecond without real waiting. Each test injects file system faults or holds the lock through
 * a second handle, then compares the health signatures collected in events, the recovery type and
 * the bytes on disk. Signatures read phase/error/result/dropped, with the backup result added when
 * there is one. The last two tests check error classification and signature text directly.
 */
#include "core/store/box_writes.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "core/async/clock.h"
#include "core/fs/faulty_file_system.h"
#include "core/log/log_capture.h"
#include "core/store/storage_interface.h"
#include "core/store/test_dir.h"

namespace zvk::core::box {
namespace {

using core::testing::TestDir;
using namespace std::chrono_literals;

struct WritesFixture : ::testing::Test {
  TestDir dir;
  fs::FaultyFileSystem fs;
  asio::io_context io;
  VirtualClock clock;
  // Refers to clock and must therefore be declared after it.
  ScopedClock scoped{clock};
  std::vector<std::string> events;
  // Each test its own box name: open boxes and stores are registered process-wide.
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();

  BoxWrites::DirectoryLookup lookup() {
    // The directory is captured by value; connect() keeps the function in its own frame, so the
    // capture lives as long as the lookup runs.
    return [d = dir.path()]() -> Task<std::string> { co_return d; };
  }
  std::shared_ptr<BoxWrites> connect(BoxWrites::DirectoryLookup directory = nullptr) {
    // The sink writes into this fixture, and a repeated signature would show up in events as a
    // second entry.
    return clock.run(io, BoxWrites::connect(
                             name, [this](const StorageHealth& h) { events.push_back(h.signature()); },
                             directory ? directory : lookup(), nullptr, fs));
  }
  std::string lockPath() const { return dir.file(lower() + ".lock"); }
  std::string dataPath() const { return dir.file(lower() + ".hive"); }
  std::string lower() const {
    std::string s = name;
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  std::string type(const BoxWrites& writes) const {
    return writes.recoveryInfo() ? writes.recoveryInfo()->at("type") : "";
  }
  // Returns the exception of a failed put, or null when the put went through.
  std::exception_ptr putFails(BoxWrites& writes, std::string key, std::string value) {
    try {
      clock.run(io, writes.put(std::move(key), std::move(value)));
    } catch (...) {
      return std::current_exception();
    }
    return nullptr;
  }
  std::optional<Json> read(BoxWrites& writes, std::string key) { return clock.run(io, writes.read(std::move(key))); }
  // What the data file holds, read afresh.
  Box::Contents onDisk() {
    auto bytes = TestDir::read(dataPath());
    // Parses the bytes in a memory box, so the data file is not opened a second time and its lock
    // is not touched.
    return Box::openInMemory("_disk_probe", bytes)->contents();
  }
};

// The error must be set and derive from std::exception; anything else leaves this function as an
// exception.
std::string what(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  }
}

TEST_F(WritesFixture, CleanOpenIsPersistentWithoutRecoveryInfo) {
  auto writes = connect();
  EXPECT_TRUE(writes->isPersistent());
  EXPECT_FALSE(writes->isEphemeral());
  EXPECT_FALSE(writes->recoveryInfo());
  EXPECT_TRUE(events.empty());
  clock.run(io, writes->put("k", "v"));
  EXPECT_EQ(read(*writes, "k"), Json("v"));
  EXPECT_EQ(onDisk(), (Box::Contents{{"k", "v"}}));
}

TEST_F(WritesFixture, LockHeldElsewhereRetriesOnceThenRunsInMemory) {
  std::filesystem::create_directories(dir.path());
  // Opened through the system file system, so this lock is not among the calls that fs counts.
  auto other = fs::FileSystem::system().open(lockPath(), fs::OpenMode::shared);
  ASSERT_TRUE(other->tryLock());
  const auto start = clock.now();
  auto writes = connect();
  // One retry pause: the second failed open goes straight to memory.
  EXPECT_EQ(clock.now() - start, 80ms);
  EXPECT_EQ(fs.calls(fs::FsOp::lock), 2);
  EXPECT_TRUE(writes->isEphemeral());
  // An ordinary lock conflict keeps the box's own name; only a separate memory box gets a
  // generated one.
  EXPECT_EQ(writes->currentBox()->name(), lower());
  EXPECT_EQ(type(*writes), "lock_fallback_to_memory");
  EXPECT_EQ(events, (std::vector<std::string>{"open/lock/memory_fallback/false"}));
  clock.run(io, writes->put("k", "v"));  // works for this run
  EXPECT_EQ(read(*writes, "k"), Json("v"));
  // The lock is still held, and a plain memory fallback has no snapshot or parked box to restore
  // from.
  EXPECT_FALSE(clock.run(io, writes->ensurePersistent()));
}

TEST_F(WritesFixture, RetriedOpenThatFailsOtherwiseReportsTheLaterCause) {
  fs.inject({.op = fs::FsOp::lock, .lockHeld = true});
  // The skip lets the first open of the lock file through, so attempt one fails on the held lock
  // and attempt two on the open.
  fs.inject({.op = fs::FsOp::open, .pathPart = ".lock", .osCode = EACCES, .skip = 1});
  auto writes = connect();
  EXPECT_TRUE(writes->isEphemeral());
  EXPECT_EQ(type(*writes), "corruption_fallback_to_memory");
  // The lookup gave no error, so the cause of the second attempt replaces the first one's.
  EXPECT_EQ(events, (std::vector<std::string>{"open/permission/memory_fallback/false"}));
}

TEST_F(WritesFixture, DirectoryLookupThatFailsOnceWithALockErrorIsRetried) {
  int calls = 0;
  auto writes = connect([&, d = dir.path()]() -> Task<std::string> {
    if (++calls == 1) throw fs::FsError("lookup", d, EAGAIN, "Resource temporarily unavailable");
    co_return d;
  });
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(writes->isPersistent());
  // The open itself worked at once; the type comes from the lookup error that connect() passes on
  // to start().
  EXPECT_EQ(type(*writes), "lock_file_deleted_and_reopened");
  EXPECT_EQ(events, (std::vector<std::string>{"open/lock/reopened/false"}));
}

TEST_F(WritesFixture, DirectoryLookupFailuresFallBackToMemory) {
  struct Case {
    const char* label;
    std::function<Task<std::string>()> lookup;
    int expectedCalls;
    const char* event;
    const char* type;
  };
  int calls = 0;
  const Case cases[] = {
      {"lock twice",
       [&]() -> Task<std::string> {
         ++calls;
         throw fs::FsError("lookup", "x", EAGAIN, "Resource temporarily unavailable");
         // Not reached, but without a co_return the lambda would not be a coroutine.
         co_return "";
       },
       2, "open/lock/memory_fallback/false", "lock_fallback_to_memory"},
      {"empty", [&]() -> Task<std::string> { ++calls; co_return ""; }, 1, "open/other/memory_fallback/false",
       "corruption_fallback_to_memory"},
      {"hangs",
       [&]() -> Task<std::string> {
         ++calls;
         // Sleeps past the 2 second lookup limit. The timeout counts as a lock error, yet the
         // lookup is called only once.
         co_await Clock::current().sleep(10s);
         co_return "/tmp";
       },
       1, "open/lock/memory_fallback/false", "lock_fallback_to_memory"},
  };
  for (const auto& c : cases) {
    calls = 0;
    events.clear();
    // A name of its own for each case, made from its index in the array, keeps the cases apart in
    // the process-wide registries.
    name = std::string("Lookup") + std::to_string(&c - cases);
    auto writes = connect(c.lookup);
    EXPECT_EQ(calls, c.expectedCalls) << c.label;
    EXPECT_TRUE(writes->isEphemeral()) << c.label;
    // No usable directory was found, so none is recorded.
    EXPECT_FALSE(writes->directory()) << c.label;
    EXPECT_EQ(events, (std::vector<std::string>{c.event})) << c.label;
    EXPECT_EQ(type(*writes), c.type) << c.label;
  }
}

TEST_F(WritesFixture, SlowOpenGoesToAFreshMemoryBoxAndTheLateBoxIsClosed) {
  // Longer than the 2 second open limit, so connect() returns while the read is still stalled.
  fs.inject({.op = fs::FsOp::readFile, .stall = 5s});
  const auto start = clock.now();
  auto writes = connect();
  EXPECT_EQ(clock.now() - start, 2s);
  EXPECT_TRUE(writes->isEphemeral());
  EXPECT_TRUE(writes->currentBox()->name().starts_with("_zvk_ephemeral_"));
  EXPECT_EQ(events, (std::vector<std::string>{"open/lock/memory_fallback/false"}));
  EXPECT_EQ(type(*writes), "lock_fallback_to_memory");

  // 2 s have passed already; 4 s more take the clock beyond the end of the 5 s stall.
  clock.advance(io, 4s);  // the slow open ends: its box is closed, the lock freed
  auto other = fs::FileSystem::system().open(lockPath(), fs::OpenMode::shared);
  EXPECT_TRUE(other->tryLock());
  // The late box was intact, so it is closed and not adopted; the store stays in memory.
  EXPECT_TRUE(writes->isEphemeral());
  EXPECT_FALSE(Box::findOpen(name));
}

TEST_F(WritesFixture, ClosedHandleIsReopenedWithTheSameLockAndTheWriteRepeated) {
  auto writes = connect();
  clock.run(io, writes->put("a", "1"));
  // This code is classed as a closed handle, which leads to a reopen instead of a timed retry.
  fs.inject({.op = fs::FsOp::write, .osCode = EBADF});
  clock.run(io, writes->put("b", "2"));
  EXPECT_EQ(events, (std::vector<std::string>{"write/closed/reopened/false"}));
  EXPECT_TRUE(writes->isPersistent());
  EXPECT_EQ(onDisk(), (Box::Contents{{"a", "1"}, {"b", "2"}}));
  auto other = fs::FileSystem::system().open(lockPath(), fs::OpenMode::shared);
  EXPECT_FALSE(other->tryLock());  // the lock was never given up
}

TEST_F(WritesFixture, FullDiskFailsAtOnceAndIsReportedOnce) {
  auto writes = connect();
  LogCapture log;
  // Fails every write from here on, so a single extra call below proves there was no retry.
  fs.inject({.op = fs::FsOp::write, .osCode = ENOSPC, .times = -1});
  const int before = fs.calls(fs::FsOp::write);
  auto error = putFails(*writes, "a", "1");
  ASSERT_TRUE(error);
  EXPECT_EQ(what(error), "Storage write failed (no_space)");
  EXPECT_EQ(fs.calls(fs::FsOp::write), before + 1);
  EXPECT_TRUE(putFails(*writes, "b", "2"));
  // The second failure has the same signature and is not reported again.
  EXPECT_EQ(events, (std::vector<std::string>{"write/no_space/failed/true"}));
  int lines = 0;
  for (const auto& line : log.lines()) lines += line.message == "storage_health write/no_space/failed/true";
  EXPECT_EQ(lines, 1);
  // A failed write must not show up in reads either.
  EXPECT_EQ(read(*writes, "a"), std::nullopt);
}

TEST_F(WritesFixture, LockLikeWriteErrorsAreTriedThreeTimes) {
  auto writes = connect();
  fs.inject({.op = fs::FsOp::write, .osCode = EAGAIN, .times = 2});
  auto start = clock.now();
  clock.run(io, writes->put("a", "1"));
  // 80 ms before the second try and 200 ms before the third, which succeeds; a write that gets
  // through is not reported.
  EXPECT_EQ(clock.now() - start, 280ms);
  EXPECT_TRUE(events.empty());

  // Three failures use up all tries. An unclassified file error is retried just like a lock error.
  fs.inject({.op = fs::FsOp::write, .osCode = EFBIG, .times = 3});
  auto error = putFails(*writes, "b", "2");
  EXPECT_EQ(what(error), "Storage write failed (other)");
  EXPECT_EQ(events, (std::vector<std::string>{"write/other/failed/true"}));
}

TEST_F(WritesFixture, CompactsWhenObsoleteFramesPassFifteenPercent) {
  auto writes = connect();
  for (int i = 0; i < 400; ++i) clock.run(io, writes->put("k" + std::to_string(i), "v"));
  for (int i = 0; i < 60; ++i) clock.run(io, writes->put("k" + std::to_string(i), "w"));
  EXPECT_EQ(writes->currentBox()->deleted(), 60u);  // 60 is not above 60
  // 61 passes the minimum count, and 6100 > 15 * 400 = 6000 passes the share.
  clock.run(io, writes->put("k60", "w"));          // 61 / 400 = 0.1525
  EXPECT_EQ(writes->currentBox()->deleted(), 0u);
  EXPECT_EQ(onDisk().size(), 400u);
}

TEST_F(WritesFixture, DeletingEveryKeyCompactsWithoutDividingByZero) {
  auto writes = connect();
  for (int i = 0; i < 61; ++i) clock.run(io, writes->put("k" + std::to_string(i), "v"));
  // The last remove brings 61 obsolete frames with no entries left: 6100 > 0 holds, and compaction
  // leaves an empty file.
  for (int i = 0; i < 61; ++i) clock.run(io, writes->remove("k" + std::to_string(i)));
  EXPECT_EQ(writes->currentBox()->entries(), 0u);
  EXPECT_EQ(writes->currentBox()->deleted(), 0u);
  EXPECT_EQ(std::filesystem::file_size(dataPath()), 0u);
}

TEST_F(WritesFixture, NoCompactionAfterARetireAndReopen) {
  auto writes = connect();
  fs.inject({.op = fs::FsOp::write, .osCode = EBADF});
  clock.run(io, writes->put("a", "0"));
  for (int i = 0; i < 70; ++i) clock.run(io, writes->put("a", std::to_string(i)));
  // 70 obsolete frames for one entry are far past both limits, but the reopen has switched
  // compaction off for this store.
  EXPECT_EQ(writes->currentBox()->deleted(), 70u);
}

TEST_F(WritesFixture, FailedCompactionReopensAndTheWriteStands) {
  auto writes = connect();
  // 61 puts to one key leave 60 obsolete frames; the next put makes it 61 and starts the
  // compaction that fails.
  for (int i = 0; i < 61; ++i) clock.run(io, writes->put("a", std::to_string(i)));
  fs.inject({.op = fs::FsOp::rename, .pathPart = ".hivec", .osCode = EACCES});
  clock.run(io, writes->put("a", "last"));
  // Dropped is false: the put was stored before compaction began and does not throw.
  EXPECT_EQ(events, (std::vector<std::string>{"compact/permission/reopened/false"}));
  EXPECT_TRUE(writes->isPersistent());
  EXPECT_EQ(read(*writes, "a"), Json("last"));
  EXPECT_EQ(onDisk().at("a"), "last");
}

TEST_F(WritesFixture, ReadsQueuedBehindAWriteSeeIt) {
  auto writes = connect();
  fs.inject({.op = fs::FsOp::write, .osCode = EAGAIN});  // the write waits 80 ms before it lands
  std::optional<Json> seen;
  asio::co_spawn(io, writes->put("k", "v"), asio::detached);
  // Both calls are queued before the loop runs, so the read waits while the write sleeps between
  // its tries.
  asio::co_spawn(io, writes->read("k"), [&](std::exception_ptr, std::optional<Json> value) { seen = value; });
  clock.advance(io, 100ms);
  EXPECT_EQ(seen, Json("v"));
}

TEST_F(WritesFixture, CorruptDataFileIsRebuiltAndReported) {
  Bytes bytes;
  appendTextFrame(bytes, "keep", "1");
  // A stray byte after a complete frame: the frame before the damage has to survive the rebuild.
  bytes.push_back(0x42);
  std::filesystem::create_directories(dir.path());
  TestDir::write(dataPath(), bytes);
  auto writes = connect();
  EXPECT_TRUE(writes->isPersistent());
  EXPECT_EQ(type(*writes), "corruption_rebuilt");
  // The trailing ok says that the damaged file was backed up.
  EXPECT_EQ(events, (std::vector<std::string>{"open/other/rebuilt/false/ok"}));
  EXPECT_EQ(read(*writes, "keep"), Json("1"));
}

TEST_F(WritesFixture, CorruptFileThatCannotBeBackedUpRunsInMemoryAndIsLeftAlone) {
  std::filesystem::create_directories(dir.path());
  TestDir::write(dataPath(), {0x11});
  fs.inject({.op = fs::FsOp::rename, .osCode = EACCES, .times = -1});
  // With rename and copy both failing no backup can be made, so the damaged file must not be
  // replaced.
  fs.inject({.op = fs::FsOp::copy, .osCode = EACCES, .times = -1});
  auto writes = connect();
  EXPECT_TRUE(writes->isEphemeral());
  EXPECT_EQ(type(*writes), "corruption_fallback_to_memory");
  EXPECT_EQ(events, (std::vector<std::string>{"open/other/memory_fallback/false/failed"}));
  EXPECT_EQ(TestDir::read(dataPath()), (Bytes{0x11}));
}

TEST_F(WritesFixture, SecondConnectSharesTheStoreOrGetsASeparateMemoryBox) {
  auto first = connect();
  // Same name and same directory give the very same store.
  auto again = connect();
  EXPECT_EQ(first, again);

  TestDir elsewhere;
  // The same name with another directory cannot share the open file, so it gets a memory box with
  // a generated name.
  auto separate = connect([d = elsewhere.path()]() -> Task<std::string> { co_return d; });
  EXPECT_NE(separate, first);
  EXPECT_TRUE(separate->isEphemeral());
  EXPECT_TRUE(separate->currentBox()->name().starts_with("_zvk_ephemeral_"));
  EXPECT_EQ(type(*separate), "lock_fallback_to_memory");
}

TEST_F(WritesFixture, FailingHealthSinkDoesNotAffectTheStore) {
  auto writes = clock.run(io, BoxWrites::connect(
                                  name, [](const StorageHealth&) { throw std::runtime_error("sink down"); },
                                  lookup(), nullptr, fs));
  fs.inject({.op = fs::FsOp::write, .osCode = EBADF});
  // The reopen is reported to the sink, whose exception must not turn a stored write into a failed
  // one.
  EXPECT_NO_THROW(clock.run(io, writes->put("a", "1")));
  EXPECT_EQ(read(*writes, "a"), Json("1"));
}

TEST_F(WritesFixture, LegacyMigrationCopiesOnceAndNeverOverwrites) {
  TestDir legacy;
  const std::string target = dir.file("target");
  auto migrate = [&](const std::string& from, const std::string& to) {
    return clock.run(io, BoxWrites::migrateBoxFileIfNeeded(fs, "ZevkaroData", from, to));
  };
  EXPECT_FALSE(migrate(legacy.path(), legacy.path()));  // same directory
  EXPECT_FALSE(migrate(legacy.path(), target));         // nothing to copy
  TestDir::write(legacy.file("ZevkaroData.hive"), {});
  EXPECT_FALSE(migrate(legacy.path(), target));         // empty files are skipped
  TestDir::write(legacy.file("ZevkaroData.hive"), {1, 2});
  // Written second, so that on a case-insensitive file system, where both names are one file, the
  // expected content is still 3.
  TestDir::write(legacy.file("zevkarodata.hive"), {3});  // the lower-case name wins
  EXPECT_TRUE(migrate(legacy.path(), target));
  EXPECT_EQ(TestDir::read(target + "/zevkarodata.hive"), (Bytes{3}));
  // The migration copies, so the legacy file stays where it was.
  EXPECT_TRUE(std::filesystem::exists(legacy.file("zevkarodata.hive")));
  TestDir::write(legacy.file("zevkarodata.hive"), {4});
  EXPECT_FALSE(migrate(legacy.path(), target));  // the target exists
  EXPECT_EQ(TestDir::read(target + "/zevkarodata.hive"), (Bytes{3}));
  EXPECT_FALSE(std::filesystem::exists(target + "/zevkarodata.hive.migrating"));
}

TEST(StorageHealthTest, ClassificationRules) {
  auto classify = [](auto error) { return classifyStorageError(std::make_exception_ptr(error)); };
  EXPECT_EQ(classify(fs::FsError("x", "p", 32, "")), StorageError::lock);
  EXPECT_EQ(classify(fs::FsError("x", "p", 112, "")), StorageError::noSpace);
  // The message counts as well as the code: a text about locking makes this a lock error.
  EXPECT_EQ(classify(fs::FsError("x", "p", 5, "lock failed")), StorageError::lock);
  EXPECT_EQ(classify(fs::FsError("x", "p", 13, "")), StorageError::permission);
  EXPECT_EQ(classify(fs::FsError("File is closed", "p")), StorageError::closed);
  EXPECT_EQ(classify(fs::FsError("The box data file is missing", "p")), StorageError::other);
  // This is why a hanging lookup or open is reported with the error lock.
  EXPECT_EQ(classify(StorageTimeoutError("slow")), StorageError::lock);
  // The text of an exception that is not a file system error does not lead to a class of its own.
  EXPECT_EQ(classify(std::runtime_error("no space left on device")), StorageError::other);
  EXPECT_EQ(classifyStorageError(nullptr), StorageError::other);
}

TEST(StorageHealthTest, SignatureShapes) {
  using P = StoragePhase;
  using E = StorageError;
  using R = StorageResult;
  // Dropped is not given and reads false; without a backup result the signature ends there.
  EXPECT_EQ((StorageHealth{P::open, E::lock, R::memoryFallback}).signature(), "open/lock/memory_fallback/false");
  EXPECT_EQ((StorageHealth{P::write, E::noSpace, R::failed, true}).signature(), "write/no_space/failed/true");
  EXPECT_EQ((StorageHealth{P::open, E::other, R::rebuilt, false, StorageBackup::ok}).signature(),
            "open/other/rebuilt/false/ok");
}

}  // namespace
}  // namespace zvk::core::box
