// The store against another process: one holding the box, and a writer
// killed with SIGKILL at random moments (win32/ holds the Windows forms).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include <gtest/gtest.h>

#include "core/async/spawn.h"
#include "core/store/box_disk.h"
#include "core/store/core_box_storage.h"
#include "core/store/storage_health.h"
#include "core/store/test_dir.h"

namespace zvk::core {
namespace {

using core::testing::TestDir;

CoreBoxStorageConfig configFor(const std::string& dir) {
  return {.directory = [dir]() -> Task<std::string> { co_return dir; }, .boxName = "ZevkaroData"};
}

TEST(StoreProcesses, LockHeldByAnotherProcessFailsTheOpenAtOnce) {
  TestDir dir;
  asio::io_context io;
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The other instance: holds the box open until told to stop.
    asio::io_context childIo;
    box::BoxDisk disk(fs::FileSystem::system(), dir.path(), "box");
    std::shared_ptr<box::Box> box;
    asio::co_spawn(childIo, disk.open({}), [&](std::exception_ptr e, std::shared_ptr<box::Box> b) {
      if (!e) box = b;
    });
    childIo.run();
    char c = box ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(release[0], &c, 1);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  box::BoxDisk disk(fs::FileSystem::system(), dir.path(), "box");
  std::exception_ptr error;
  try {
    runToEnd(io, disk.open({}));
  } catch (...) {
    error = std::current_exception();
  }
  ASSERT_TRUE(error);
  EXPECT_EQ(classifyStorageError(error), StorageError::lock);
  EXPECT_FALSE(std::filesystem::exists(dir.file("box.hive.corrupt-0")));

  ASSERT_EQ(write(release[1], "x", 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  box::BoxDisk after(fs::FileSystem::system(), dir.path(), "box");
  EXPECT_NO_THROW(runToEnd(io, after.open({})));
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

// A writer process killed with SIGKILL at random moments loses no write whose
// setString had completed, compactions included.
TEST(StorageCrashTest, KilledWriterLosesNoCompletedWrite) {
  TestDir dir;
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  constexpr int kKeys = 300;
  std::map<int, int> acknowledged;  // key number -> last acknowledged counter
  int next = 0;                     // counter where the next writer starts

  for (int round = 0; round < 6; ++round) {
    int acks[2];
    ASSERT_EQ(pipe(acks), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(acks[0]);
      asio::io_context io;
      CoreBoxStorage storage(configFor(dir.path()));
      runToEnd(io, storage.init());
      if (!storage.isPersistent()) _exit(3);
      const std::string padding(std::uniform_int_distribution<int>(50, 400)(random), 'x');
      for (int i = next;; ++i) {
        runToEnd(io, storage.setString("k" + std::to_string(i % kKeys), std::to_string(i) + ":" + padding));
        if (write(acks[1], &i, sizeof i) != sizeof i) _exit(4);
      }
    }
    close(acks[1]);
    // Kill only once the writer is under way, however slow the machine.
    int first = 0;
    ASSERT_EQ(read(acks[0], &first, sizeof first), static_cast<ssize_t>(sizeof first)) << "round " << round;
    acknowledged[first % kKeys] = first;
    next = first + 1;
    usleep(std::uniform_int_distribution<useconds_t>(20'000, 150'000)(random));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer ended by itself with " << WEXITSTATUS(status);
    int i = 0;
    while (read(acks[0], &i, sizeof i) == sizeof i) {
      acknowledged[i % kKeys] = i;
      next = i + 1;
    }
    close(acks[0]);

    asio::io_context io;
    CoreBoxStorage storage(configFor(dir.path()));
    runToEnd(io, storage.init());
    ASSERT_TRUE(storage.isPersistent()) << "round " << round;
    for (const auto& [key, counter] : acknowledged) {
      auto value = runToEnd(io, storage.getString("k" + std::to_string(key)));
      ASSERT_TRUE(value) << "round " << round << ": k" << key << " lost";
      EXPECT_GE(std::stoi(value->substr(0, value->find(':'))), counter) << "round " << round << ": k" << key;
    }
    next += kKeys;  // unacknowledged writes may have landed: never reuse their counters
  }
  EXPECT_FALSE(acknowledged.empty());
}

}  // namespace
}  // namespace zvk::core
