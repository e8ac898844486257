/*
 * Exercises the box against a real file in a test directory, through a file system that counts
 * calls and injects faults. The tests compare the file's size with frames rebuilt by
 * appendTextFrame, then close the box and open it again to see what a later run would read. An
 * open box is registered under its lower-case name, so a box is closed before the same file is
 * opened afresh. The later cases break writes, truncations and length queries to check that file
 * and index stay in step.
 */
#include "core/store/box.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "core/fs/faulty_file_system.h"
#include "core/store/test_dir.h"

namespace zvk::core::box {
namespace {

using core::testing::TestDir;

struct BoxFixture : ::testing::Test {
  TestDir dir;
  fs::FaultyFileSystem fs;
  std::string path = dir.file("b.hive");

  std::shared_ptr<Box> openBox(Box::CompactionPolicy policy = {}) {
    // The read below needs a file, so a missing one is created empty; an existing one is left
    // alone, which lets a second call act as a reopen.
    if (!std::filesystem::exists(path)) TestDir::write(path, {});
    return Box::open(fs, "B", path, fs::FileBytes::copyOf(TestDir::read(path)), std::move(policy));
  }
  std::size_t size() const { return std::filesystem::file_size(path); }
};

// Predicts the bytes one frame takes on disk; nullopt stands for a delete frame.
std::size_t frameSize(std::string_view key, std::optional<std::string_view> value) {
  Bytes out;
  appendTextFrame(out, key, value);
  return out.size();
}

TEST_F(BoxFixture, EmptyFileOpensEmptyAndIsRegisteredByLowerCaseName) {
  auto box = openBox();
  EXPECT_EQ(box->entries(), 0u);
  EXPECT_EQ(Box::findOpen("b"), box);
  box->close();
  EXPECT_EQ(Box::findOpen("B"), nullptr);
}

TEST_F(BoxFixture, ReplacingAndDeletingCountObsoleteFrames) {
  auto box = openBox();
  box->put("k", "1");
  box->put("k", "2");
  box->remove("k");
  box->remove("k");       // not live: nothing written
  box->remove("absent");  // likewise
  EXPECT_EQ(size(), 2 * frameSize("k", "1") + frameSize("k", std::nullopt));
  // Replacing k makes its first frame obsolete and deleting it the second; the delete frame itself
  // is not counted.
  EXPECT_EQ(box->deleted(), 2u);
  EXPECT_EQ(box->get("k"), nullptr);
  box->close();

  auto reopened = openBox();
  EXPECT_EQ(reopened->entries(), 0u);
  EXPECT_EQ(reopened->deleted(), 2u);
}

TEST_F(BoxFixture, OneCallIsOneAppend) {
  auto box = openBox();
  const int before = fs.calls(fs::FsOp::write);
  box->putAll({{"a", "1"}, {"b", "2"}, {"a", "3"}});
  EXPECT_EQ(fs.calls(fs::FsOp::write), before + 1);
  EXPECT_EQ(*box->get("a"), "3");
  // Within one batch the later value of a wins, and its earlier frame counts as obsolete at once.
  EXPECT_EQ(box->deleted(), 1u);
}

TEST_F(BoxFixture, ClearEmptiesFileAndCounts) {
  auto box = openBox();
  box->put("a", "1");
  box->put("a", "2");
  box->clear();
  EXPECT_EQ(size(), 0u);
  EXPECT_EQ(box->entries(), 0u);
  EXPECT_EQ(box->deleted(), 0u);
  box->put("b", "1");
  box->close();
  EXPECT_EQ(openBox()->contents(), (Box::Contents{{"b", "1"}}));
}

TEST_F(BoxFixture, CompactionKeepsLiveFramesInOrderAndSyncsFirst) {
  auto box = openBox();
  for (int i = 0; i < 50; ++i) box->put("k" + std::to_string(i % 10), "v" + std::to_string(i));
  box->remove("k3");
  const auto contents = box->contents();
  const int syncs = fs.calls(fs::FsOp::sync);
  box->compact();
  EXPECT_EQ(fs.calls(fs::FsOp::sync), syncs + 1);
  EXPECT_EQ(box->deleted(), 0u);
  EXPECT_FALSE(std::filesystem::exists(path + "c"));
  // Ten keys were written and k3 removed, so nine frames must remain, each with its key's last
  // value.
  std::size_t expected = 0;
  for (const auto& [key, value] : contents) expected += frameSize(key, value.get<std::string>());
  EXPECT_EQ(size(), expected);
  box->put("after", "x");  // appends go on at the new end
  box->close();
  auto reopened = openBox();
  auto all = reopened->contents();
  EXPECT_EQ(all.size(), contents.size() + 1);
  EXPECT_EQ(all.at("k9"), "v49");
  EXPECT_EQ(reopened->deleted(), 0u);
}

// Values read at open stay views into the bytes read: they must outlive the
// caller's buffer, the index growing past its first size, and compaction.
TEST_F(BoxFixture, ValuesReadAtOpenSurviveGrowthAndCompaction) {
  {
    auto box = openBox();
    for (int i = 0; i < 100; ++i) box->put("old" + std::to_string(i), "值 " + std::to_string(i) + std::string(40, 'x'));
    box->close();
  }
  auto box = openBox();
  for (int i = 0; i < 3000; ++i) box->put("new" + std::to_string(i), std::to_string(i));
  box->put("old7", "replaced");
  box->remove("old8");
  box->compact();
  EXPECT_EQ(*box->get("old0"), "值 0" + std::string(40, 'x'));
  EXPECT_EQ(*box->get("old99"), "值 99" + std::string(40, 'x'));
  EXPECT_EQ(*box->get("old7"), "replaced");
  EXPECT_EQ(box->get("old8"), nullptr);
  box->close();
  const auto all = openBox()->contents();
  // 100 old keys plus 3000 new ones, less old8; old7 was only replaced.
  EXPECT_EQ(all.size(), 3099u);
  EXPECT_EQ(all.at("old42"), "值 42" + std::string(40, 'x'));
}

TEST_F(BoxFixture, CompactionPolicyIsAskedWithEntriesAndDeleted) {
  std::vector<std::pair<std::size_t, std::size_t>> asked;
  auto box = openBox([&](std::size_t entries, std::size_t deleted) {
    asked.emplace_back(entries, deleted);
    return deleted >= 2;
  });
  box->put("a", "1");
  box->put("a", "2");
  box->put("a", "3");  // deleted reaches 2: compacted
  // The policy is asked after every put, the first included, with the counts that put produced.
  EXPECT_EQ(asked, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 0}, {1, 1}, {1, 2}}));
  EXPECT_EQ(box->deleted(), 0u);
  EXPECT_EQ(size(), frameSize("a", "3"));
}

TEST_F(BoxFixture, FailedPartialAppendLeavesFileAndIndexAsBefore) {
  auto box = openBox();
  box->put("a", "1");
  const auto before = size();
  // Five bytes of the frame reach the file before the error; left there, they would sit as a torn
  // frame in front of c.
  fs.inject({.op = fs::FsOp::write, .osCode = ENOSPC, .partialBytes = 5});
  EXPECT_THROW(box->put("b", "2"), fs::FsError);
  EXPECT_EQ(size(), before);
  EXPECT_EQ(box->get("b"), nullptr);
  box->put("c", "3");
  box->close();
  EXPECT_EQ(openBox()->contents(), (Box::Contents{{"a", "1"}, {"c", "3"}}));
}

TEST_F(BoxFixture, FailedRollbackStaysPendingAndRunsBeforeTheNextWrite) {
  auto box = openBox();
  box->put("a", "1");
  const auto before = size();
  fs.inject({.op = fs::FsOp::write, .osCode = EIO, .partialBytes = 7});
  // Fails the truncation that should undo those 7 bytes, but only once, so the next put can finish
  // the cut before it appends b.
  fs.inject({.op = fs::FsOp::truncate, .osCode = EIO});
  EXPECT_THROW(box->put("a", "2"), fs::FsError);
  EXPECT_EQ(size(), before + 7);  // the cut itself failed
  EXPECT_EQ(*box->get("a"), "1");
  box->put("b", "2");
  box->close();
  EXPECT_EQ(openBox()->contents(), (Box::Contents{{"a", "1"}, {"b", "2"}}));
}

TEST_F(BoxFixture, RollbackCutsNothingWhenSomeoneElseWrote) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps a second writer out of an open data file (share modes; see StoreProcesses)";
#endif
  auto box = openBox();
  // One byte lands in the file, and with the length unreadable the rollback has to stay pending.
  fs.inject({.op = fs::FsOp::write, .osCode = EIO, .partialBytes = 1});
  fs.inject({.op = fs::FsOp::length, .osCode = EIO});  // the first rollback cannot look
  EXPECT_THROW(box->put("a", "1"), fs::FsError);
  // Another writer appends a whole frame meanwhile.
  auto other = fs::FileSystem::system().open(path, fs::OpenMode::readWrite);
  Bytes stranger;
  appendTextFrame(stranger, "x", "y");
  other->writeAt(other->length(), stranger);
  EXPECT_THROW(box->put("b", "2"), fs::FsError);  // unexpected length: nothing is cut
  // The file still holds the stray byte and the whole foreign frame; cutting back to the old
  // length would have destroyed the other writer's data.
  EXPECT_EQ(size(), 1 + stranger.size());
}

TEST_F(BoxFixture, InMemoryBoxTouchesNoFile) {
  auto box = Box::openInMemory("Mem");
  box->put("a", "1");
  box->compact();
  EXPECT_TRUE(box->inMemory());
  EXPECT_FALSE(box->path());
  EXPECT_EQ(*box->get("a"), "1");
  EXPECT_EQ(Box::findOpen("mem"), box);
}

}  // namespace
}  // namespace zvk::core::box
