/*
 * Runs the store against real files in a test directory, with coroutines driven to their end by a
 * virtual clock. The cases cover use before init(), the exact bytes on disk, reading of non-text
 * values, the fallback to memory when the lock is taken, and refused text. Several close one store
 * and open another on the same directory, so what they check has gone through the file.
 */
#include "core/store/core_box_storage.h"

#include <gtest/gtest.h>

#include "core/async/clock.h"
#include "core/async/spawn.h"
#include "core/store/test_dir.h"

namespace zvk::core {
namespace {

using core::testing::TestDir;

// The lookup captures the directory by copy because it runs only when the store opens, when the
// caller's string may be gone.
CoreBoxStorageConfig configFor(const std::string& dir, std::string boxName = "ZevkaroData") {
  return {
      .directory = [dir]() -> Task<std::string> { co_return dir; },
      .boxName = std::move(boxName),
  };
}

// Member order matters: scoped refers to clock, so it is built after it and destroyed before it.
struct StorageFixture : ::testing::Test {
  TestDir dir;
  asio::io_context io;
  VirtualClock clock;
  ScopedClock scoped{clock};
};

TEST_F(StorageFixture, BeforeInitNothingIsStoredAndSetFails) {
  CoreBoxStorage storage(configFor(dir.path()));
  try {
    clock.run(io, storage.setString("k", "v"));
    FAIL() << "setString before init must fail";
  } catch (const StorageWriteError& e) {
    EXPECT_STREQ(e.what(), "Storage is not initialized");
  }
  // With no write layer, a read gives the same answer as for a missing key, and the removals
  // finish quietly.
  EXPECT_EQ(clock.run(io, storage.getString("k")), std::nullopt);
  EXPECT_NO_THROW(clock.run(io, storage.remove("k")));
  EXPECT_NO_THROW(clock.run(io, storage.clear()));
  EXPECT_FALSE(storage.isPersistent());
  EXPECT_FALSE(storage.isEphemeralStorage());
  EXPECT_FALSE(clock.run(io, storage.ensurePersistent()));
  EXPECT_TRUE(storage.storageRecoveryInfo().empty());
}

TEST_F(StorageFixture, OneTextPairIsExactlyTheSeventeenByteDataFile) {
  {
    CoreBoxStorage storage(configFor(dir.path()));
    clock.run(io, storage.init());
    clock.run(io, storage.setString("k", "v"));
    EXPECT_TRUE(storage.isPersistent());
    EXPECT_FALSE(storage.storageAutoRecovered());
  }
  const std::vector<std::uint8_t> expected = {0x11, 0x00, 0x00, 0x00, 0x01, 0x01, 0x6B, 0x04, 0x01,
                                              0x00, 0x00, 0x00, 0x76, 0xB0, 0x8A, 0x12, 0x2B};
  // The inner block has destroyed the first store by now, so the bytes come from a finished
  // session. The box name "ZevkaroData" appears in lower case in the file name.
  EXPECT_EQ(TestDir::read(dir.file("zevkarodata.hive")), expected);
  CoreBoxStorage reopened(configFor(dir.path()));
  clock.run(io, reopened.init());
  EXPECT_EQ(clock.run(io, reopened.getString("k")), "v");
}

TEST_F(StorageFixture, OlderValueKindsAreReadAsText) {
  // "m" -> map {"a": 1.5}, "n" -> bool true, written by an older version.
  std::vector<std::uint8_t> bytes;
  // Builds one frame as length, body, checksum and appends it to bytes, so successive calls lay
  // out the file in order.
  auto frame = [&](std::vector<std::uint8_t> body) {
    std::vector<std::uint8_t> f;
    // The length counts the whole frame: 4 bytes for itself, the body, and 4 for the checksum. The
    // 5-byte body for "n" gives 13, written lowest byte first as 13, 0, 0, 0.
    const auto length = static_cast<std::uint32_t>(body.size() + 8);
    for (int i = 0; i < 4; ++i) f.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    f.insert(f.end(), body.begin(), body.end());
    // Taken after the length and body are in f, so the checksum covers both but not itself.
    const auto crc = box::crc32(f);
    for (int i = 0; i < 4; ++i) f.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    bytes.insert(bytes.end(), f.begin(), f.end());
  };
  frame({0x01, 0x01, 'm', 0x0B, 1, 0, 0, 0, 0x04, 1, 0, 0, 0, 'a', 0x02, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F});
  frame({0x01, 0x01, 'n', 0x03, 0x01});
  TestDir::write(dir.file("zevkarodata.hive"), bytes);
  CoreBoxStorage storage(configFor(dir.path()));
  clock.run(io, storage.init());
  EXPECT_EQ(clock.run(io, storage.getString("m")), R"({"a":1.5})");
  EXPECT_EQ(clock.run(io, storage.getString("n")), "true");
}

TEST_F(StorageFixture, MemoryFallbackIsVisibleAndRecoveryInfoIsACopy) {
  // The test holds this lock until it returns; released earlier, init() could open the file and
  // the fallback would not occur.
  auto lock = fs::FileSystem::system().open(dir.file("zevkarodata.lock"), fs::OpenMode::shared);
  ASSERT_TRUE(lock->tryLock());
  CoreBoxStorage storage(configFor(dir.path()));
  clock.run(io, storage.init());
  EXPECT_FALSE(storage.isPersistent());
  EXPECT_TRUE(storage.isEphemeralStorage());
  EXPECT_TRUE(storage.storageAutoRecovered());
  auto info = storage.storageRecoveryInfo();
  EXPECT_EQ(info.at("type"), "lock_fallback_to_memory");
  info.clear();
  // Clearing the local map must leave the store's own record alone, so a second call still returns
  // its one entry.
  EXPECT_EQ(storage.storageRecoveryInfo().size(), 1u);
  // The memory fallback still accepts writes and reads them back, though isPersistent() is false.
  clock.run(io, storage.setString("k", "v"));
  EXPECT_EQ(clock.run(io, storage.getString("k")), "v");
}

TEST_F(StorageFixture, RemoveAndClearSwallowFailures) {
  CoreBoxStorage storage(configFor(dir.path()));
  clock.run(io, storage.init());
  clock.run(io, storage.setString("a", "1"));
  clock.run(io, storage.remove("a"));
  EXPECT_EQ(clock.run(io, storage.getString("a")), std::nullopt);
  clock.run(io, storage.setString("b", "2"));
  clock.run(io, storage.clear());
  EXPECT_EQ(clock.run(io, storage.getString("b")), std::nullopt);
  // clear() empties the data file but leaves it in place; file_size() would throw if it were gone.
  EXPECT_EQ(std::filesystem::file_size(dir.file("zevkarodata.hive")), 0u);
}

// A value that is not UTF-8 is refused: written, it would read as a damaged
// frame and take every later write with it at the next open.
TEST_F(StorageFixture, TextThatIsNotUtf8IsRefusedAndCostsNothingElse) {
  {
    CoreBoxStorage storage(configFor(dir.path()));
    clock.run(io, storage.init());
    clock.run(io, storage.setString("before", "1"));
    EXPECT_THROW(clock.run(io, storage.setString("bad", std::string("\xFF\xFE", 2))), StorageWriteError);
    // A write following the refused one must still succeed and, as checked below, survive the
    // reopening.
    clock.run(io, storage.setString("after", "2"));
    EXPECT_EQ(clock.run(io, storage.getString("bad")), std::nullopt);
  }
  CoreBoxStorage reopened(configFor(dir.path()));
  clock.run(io, reopened.init());
  // Empty recovery info means the reopening needed no repair, so the refused value left no damage
  // in the file.
  EXPECT_TRUE(reopened.storageRecoveryInfo().empty());
  EXPECT_EQ(clock.run(io, reopened.getString("before")), "1");
  EXPECT_EQ(clock.run(io, reopened.getString("after")), "2");
}

}  // namespace
}  // namespace zvk::core
