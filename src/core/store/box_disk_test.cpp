/*
 * Runs BoxDisk against real files in a fresh temporary directory per test, covering the first
 * open, recovery of an interrupted compaction, the rebuild of a corrupt file and the handover of
 * the lock. A test writes the data or compaction file byte by byte, may queue faults in the file
 * system, opens the box, then compares its contents, the backups and the bytes on disk. A virtual
 * clock drives the coroutines and makes backup names predictable. A second BoxDisk on the same
 * directory can open only after the first has released its lock or handed it over.
 */
#include "core/store/box_disk.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "core/async/clock.h"
#include "core/fs/faulty_file_system.h"
#include "core/store/test_dir.h"

namespace zvk::core::box {
namespace {

using core::testing::TestDir;
namespace stdfs = std::filesystem;

// Encodes the pairs in the order given, repeats included, with no value standing for a delete.
// Concatenating the results of two calls therefore equals one longer call.
Bytes frames(const std::vector<std::pair<std::string, std::optional<std::string>>>& pairs) {
  Bytes out;
  for (const auto& [key, value] : pairs) appendTextFrame(out, key, value);
  return out;
}

// Member order matters: scoped refers to clock, and data is built from dir, so each must follow
// what it uses. Backup stamps come from this clock, which is why tests can compute the exact file
// name.
struct DiskFixture : ::testing::Test {
  TestDir dir;
  fs::FaultyFileSystem fs;
  asio::io_context io;
  VirtualClock clock;
  ScopedClock scoped{clock};
  std::string data = dir.file("box.hive");

  // Runs the open to its end, raising whatever it raises. The compaction policy is empty and the
  // migration hook null, so the migration step is skipped.
  std::shared_ptr<Box> open(BoxDisk& disk, BoxDisk::LockHandle lock = nullptr, bool reopening = false) {
    return clock.run(io, disk.open({}, std::move(lock), nullptr, reopening));
  }
  std::exception_ptr openFails(BoxDisk& disk, bool reopening = false) {
    try {
      open(disk, nullptr, reopening);
    } catch (...) {
      return std::current_exception();
    }
    return nullptr;
  }
  // Directory iteration has no fixed order, so the names are sorted as text, not by stamp value.
  std::vector<std::string> backups() const {
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(dir.path())) {
      const auto name = entry.path().filename().string();
      if (name.starts_with("box.hive.corrupt-")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(DiskFixture, NewBoxCreatesOwnerOnlyFilesAndKeepsTheLockFile) {
  const std::string nested = dir.file("a/b");
  BoxDisk disk(fs, nested, "box");
  auto box = open(disk);
  box->put("k", "v");
#ifndef _WIN32  // Windows files take their folder's ACL; mode bits mean nothing there.
  EXPECT_EQ(stdfs::status(nested).permissions() & stdfs::perms::all, stdfs::perms::owner_all);
  EXPECT_EQ(stdfs::status(nested + "/box.hive").permissions() & stdfs::perms::all,
            stdfs::perms::owner_read | stdfs::perms::owner_write);
#endif
  disk.close(*box);
  // Release closes the lock handle and deletes nothing.
  EXPECT_TRUE(stdfs::exists(nested + "/box.lock"));
}

TEST_F(DiskFixture, InterruptedCompactionIsRecovered) {
  // Only the compaction file: the rename had not happened yet.
  TestDir::write(data + "c", frames({{"a", "1"}}));
  {
    BoxDisk disk(fs, dir.path(), "box");
    auto box = open(disk);
    EXPECT_EQ(box->contents(), (Box::Contents{{"a", "1"}}));
    EXPECT_FALSE(stdfs::exists(data + "c"));
    disk.close(*box);
  }
  // Both: the data file is complete, the compaction file is dropped.
  TestDir::write(data + "c", frames({{"b", "2"}}));
  BoxDisk disk(fs, dir.path(), "box");
  auto box = open(disk);
  EXPECT_EQ(box->contents(), (Box::Contents{{"a", "1"}}));
  EXPECT_FALSE(stdfs::exists(data + "c"));
}

TEST_F(DiskFixture, TornTailKeepsGoodFramesAndTheFileAsFoundAsBackup) {
  Bytes found = frames({{"a", "1"}, {"b", "2"}});
  // One missing byte spoils the whole second frame, so the good length ends after the first.
  found.pop_back();
  TestDir::write(data, found);
  BoxDisk disk(fs, dir.path(), "box");
  auto box = open(disk);
  EXPECT_EQ(disk.backup(), StorageBackup::ok);
  EXPECT_EQ(box->contents(), (Box::Contents{{"a", "1"}}));
  ASSERT_EQ(backups().size(), 1u);
  EXPECT_EQ(backups()[0], "box.hive.corrupt-" + std::to_string(clock.wallMs() * 1000));
  EXPECT_EQ(TestDir::read(dir.file(backups()[0])), found);
  EXPECT_EQ(TestDir::read(data), frames({{"a", "1"}}));
  box->put("c", "3");
  disk.close(*box);
  BoxDisk again(fs, dir.path(), "box");
  EXPECT_EQ(open(again)->contents(), (Box::Contents{{"a", "1"}, {"c", "3"}}));
}

TEST_F(DiskFixture, FileCutAtEveryOffsetReopensWithEveryWholeFrameBeforeTheCut) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> pairs = {
      {"a", "1"}, {"键", "值"}, {"a", std::nullopt}, {"b", std::string(40, 'x')}, {"c", ""}};
  const Bytes full = frames(pairs);
  std::vector<std::size_t> ends;
  // Running end offsets: ends[i] is the length of a file holding exactly frames 0 to i.
  for (std::size_t i = 0, end = 0; i < pairs.size(); ++i) ends.push_back(end += frames({pairs[i]}).size());

  for (std::size_t cut = 0; cut <= full.size(); ++cut) {
    TestDir cutDir;
    TestDir::write(cutDir.file("box.hive"), Bytes(full.begin(), full.begin() + static_cast<long>(cut)));
    Box::Contents expected;
    // Replays only frames that end at or before the cut. A cut inside the third frame still
    // expects a=1, while a cut at its end expects a to be gone.
    for (std::size_t i = 0; i < pairs.size() && ends[i] <= cut; ++i) {
      if (pairs[i].second) expected[pairs[i].first] = *pairs[i].second;
      else expected.erase(pairs[i].first);
    }
    BoxDisk disk(fs, cutDir.path(), "box");
    auto box = open(disk);
    EXPECT_EQ(box->contents(), expected) << "cut at " << cut;
    // A cut between frames leaves a shorter but valid file, and length 0 is a valid empty box, so
    // no rebuild runs and backup() stays empty.
    const bool atBoundary = cut == 0 || std::find(ends.begin(), ends.end(), cut) != ends.end();
    EXPECT_EQ(disk.backup().has_value(), !atBoundary) << "cut at " << cut;
    disk.close(*box);
  }
}

TEST_F(DiskFixture, RebuildKeepsTheTwoNewestBackupsAndTriesTheNextStamp) {
  const std::int64_t now = clock.wallMs() * 1000;
  // Pruning orders the all-digit stamps by value: now+1, now, 900, 17, 5. The last three are
  // removed, while 12ab is not a number and is left alone.
  for (const auto& stamp : {"5", "17", "900", "12ab"}) TestDir::write(data + ".corrupt-" + stamp, {1});
  TestDir::write(data + ".corrupt-" + std::to_string(now), {2});  // the first stamp is taken
  TestDir::write(data, {0x11, 0x00});
  BoxDisk disk(fs, dir.path(), "box");
  open(disk);
  EXPECT_EQ(backups(), (std::vector<std::string>{"box.hive.corrupt-12ab",
                                                 "box.hive.corrupt-" + std::to_string(now),
                                                 "box.hive.corrupt-" + std::to_string(now + 1)}));
  EXPECT_EQ(TestDir::read(data + ".corrupt-" + std::to_string(now + 1)), (Bytes{0x11, 0x00}));
}

TEST_F(DiskFixture, RefusedMoveFallsBackToACheckedCopy) {
  const Bytes found = {0x11, 0x00, 0x00};
  TestDir::write(data, found);
  // The carrier's path box.hivec contains this text too, so the open can succeed only if the fault
  // is spent on the first rename.
  fs.inject({.op = fs::FsOp::rename, .pathPart = "box.hive", .osCode = EBUSY});
  BoxDisk disk(fs, dir.path(), "box");
  auto box = open(disk);
  EXPECT_EQ(disk.backup(), StorageBackup::ok);
  ASSERT_EQ(backups().size(), 1u);
  EXPECT_EQ(TestDir::read(dir.file(backups()[0])), found);
  EXPECT_EQ(stdfs::file_size(data), 0u);
}

// Putting the carrier in place fails only after the torn bytes have been backed up, so the open
// raises the error with a backup present. If no data file is left at that point, the carrier stays
// for the next open to adopt.
TEST_F(DiskFixture, GoodFramesSurviveWhenNeitherFileCanBeRenamedIntoPlace) {
  const Bytes good = frames({{"a", "1"}});
  Bytes torn = good;
  torn.push_back(0x11);
  TestDir::write(data, torn);
  fs.inject({.op = fs::FsOp::rename, .pathPart = "box.hivec", .osCode = EIO});
  fs.inject({.op = fs::FsOp::rename, .pathPart = ".corrupt-", .osCode = EIO});
  BoxDisk disk(fs, dir.path(), "box");
  EXPECT_TRUE(openFails(disk));
  ASSERT_EQ(backups().size(), 1u);
  EXPECT_EQ(TestDir::read(dir.file(backups()[0])), torn);
  BoxDisk next(fs, dir.path(), "box");
  auto box = open(next);
  ASSERT_TRUE(box->get("a"));
  EXPECT_EQ(*box->get("a"), "1");
}

TEST_F(DiskFixture, CorruptFileWithoutAnyBackupIsLeftAsItIs) {
  const Bytes found = frames({{"a", "1"}, {"b", "2"}});
  Bytes torn(found.begin(), found.end() - 3);
  TestDir::write(data, torn);
  fs.inject({.op = fs::FsOp::rename, .osCode = EACCES});
  fs.inject({.op = fs::FsOp::copy, .osCode = ENOSPC});
  BoxDisk disk(fs, dir.path(), "box");
  EXPECT_TRUE(openFails(disk));
  EXPECT_EQ(disk.backup(), StorageBackup::failed);
  EXPECT_EQ(TestDir::read(data), torn);
  EXPECT_TRUE(backups().empty());
  EXPECT_FALSE(stdfs::exists(data + "c"));
  // The lock was released with the failure.
  BoxDisk next(fs, dir.path(), "box");
  // The data file is still torn, so this open goes through a rebuild of its own and needs both
  // injected faults to be spent.
  EXPECT_NO_THROW(open(next));
}

TEST_F(DiskFixture, FileThatChangesWhileReadIsNotRebuilt) {
  TestDir::write(data, {0x11, 0x00});
  // Skips the first read and stalls the second, the one that confirms the corruption before a
  // rebuild.
  fs.inject({.op = fs::FsOp::readFile, .skip = 1, .stall = std::chrono::milliseconds(100)});
  BoxDisk disk(fs, dir.path(), "box");
  std::exception_ptr error;
  bool done = false;
  // Spawned directly because the fixture's open would run to the end, leaving no moment to change
  // the file between the two reads.
  asio::co_spawn(io, disk.open({}), [&](std::exception_ptr e, std::shared_ptr<Box>) {
    error = e;
    done = true;
  });
  clock.advance(io, std::chrono::milliseconds(10));
  ASSERT_FALSE(done);
  // Whether the stalled read returns the old or the new bytes, the open refuses: two bytes differ
  // from the file's size of three, and three bytes differ from the first capture.
  TestDir::write(data, {0x11, 0x00, 0x00});  // someone else writes meanwhile
  clock.advance(io, std::chrono::milliseconds(100));
  ASSERT_TRUE(done);
  ASSERT_TRUE(error);
  EXPECT_EQ(classifyStorageError(error), StorageError::other);
  EXPECT_FALSE(disk.backup());
  EXPECT_TRUE(backups().empty());
}

TEST_F(DiskFixture, UnknownValueTypeFailsTheOpenWithoutRebuild) {
  Bytes body = {0x01, 0x01, 'k', 0x10};
  // The length counts itself and the checksum: 4 + 4 + 4 = 12 here. With a correct checksum over
  // length and body the frame is whole, so the failure is not a frame error and must not trigger a
  // rebuild.
  Bytes frame = {static_cast<std::uint8_t>(body.size() + 8), 0, 0, 0};
  frame.insert(frame.end(), body.begin(), body.end());
  const auto crc = crc32(frame);
  for (int i = 0; i < 4; ++i) frame.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
  TestDir::write(data, frame);
  BoxDisk disk(fs, dir.path(), "box");
  EXPECT_TRUE(openFails(disk));
  EXPECT_FALSE(disk.backup());
  EXPECT_EQ(TestDir::read(data), frame);
}

TEST_F(DiskFixture, ReopenNeverStartsFromAMissingDataFile) {
  BoxDisk disk(fs, dir.path(), "box");
  auto lock = disk.retire(*open(disk));
  stdfs::remove(data);
  BoxDisk again(fs, dir.path(), "box");
  std::exception_ptr error;
  try {
    // The retired lock must be passed in: openFails would try to take a new one and could fail for
    // that reason instead of the missing file.
    clock.run(io, again.open({}, std::move(lock), nullptr, true));
  } catch (...) {
    error = std::current_exception();
  }
  EXPECT_TRUE(error);
  EXPECT_FALSE(stdfs::exists(data));
}

TEST_F(DiskFixture, RetireHandsOverTheLockWithoutReleasingIt) {
  BoxDisk disk(fs, dir.path(), "box");
  auto box = open(disk);
  box->put("a", "1");
  auto lock = disk.retire(*box);
  EXPECT_FALSE(box->isOpen());
  // A separate handle on the lock file acts as the rival: it must be refused after retire and
  // during the reopened box's life, and succeed once that box is closed.
  auto other = fs::FileSystem::system().open(disk.lockPath(), fs::OpenMode::shared);
  EXPECT_FALSE(other->tryLock());
  BoxDisk again(fs, dir.path(), "box");
  auto reopened = open(again, std::move(lock), true);
  EXPECT_EQ(reopened->contents(), (Box::Contents{{"a", "1"}}));
  EXPECT_FALSE(other->tryLock());
  again.close(*reopened);
  EXPECT_TRUE(other->tryLock());
}

}  // namespace
}  // namespace zvk::core::box
