/*
 * Takes one directory through two stores in turn: the first is filled, cleared and held, and the
 * second must find the box empty and accept writes again.
 */
#include "shell/app_box_storage.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "core/async/spawn.h"
#include "core/store/test_dir.h"

namespace zvk::shell {
namespace {

// After the data repair a late save (settings, API data) must not bring back
// what the repair cleared, in this run or the next.
TEST(AppBoxStorageRepair, ClearAndHoldKeepsTheBoxEmptyForTheRestOfTheRun) {
  // Both directories are pointed into the test's own before the store is made, so neither the box
  // nor the migration's source is the real one.
  core::testing::TestDir dir;
  ::setenv("ZVK_APP_SUPPORT_DIR", dir.path().c_str(), 1);
  ::setenv("ZVK_DOCUMENTS_DIR", dir.file("Documents").c_str(), 1);
  asio::io_context io;
  {
    // The block destroys the first store before the second is made, as between two runs.
    AppBoxStorage store;
    core::runToEnd(io, store.init());
    core::runToEnd(io, store.setString("settings", R"({"selectedProxyMode":3})"));
    core::runToEnd(io, store.setString("apiHot", "{}"));
    core::runToEnd(io, store.clearAndHold());
    EXPECT_TRUE(store.held());
    EXPECT_EQ(core::runToEnd(io, store.getString("settings")), std::nullopt);
    EXPECT_THROW(core::runToEnd(io, store.setString("settings", "{}")), core::StorageWriteError);
    core::runToEnd(io, store.remove("apiHot"));
  }
  AppBoxStorage next;
  core::runToEnd(io, next.init());
  // The hold must not survive into the next run, which has to save its settings.
  EXPECT_FALSE(next.held());
  EXPECT_EQ(core::runToEnd(io, next.getString("settings")), std::nullopt);
  EXPECT_EQ(core::runToEnd(io, next.getString("apiHot")), std::nullopt);
  core::runToEnd(io, next.setString("settings", "{}"));
  EXPECT_EQ(core::runToEnd(io, next.getString("settings")), "{}");
  ::unsetenv("ZVK_APP_SUPPORT_DIR");
  ::unsetenv("ZVK_DOCUMENTS_DIR");
}

}  // namespace
}  // namespace zvk::shell
