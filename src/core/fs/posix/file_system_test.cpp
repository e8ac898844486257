#include "core/fs/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace zvk::core::fs {
namespace {

// A file that already exists with wider permissions: truncating it makes it
// owner-only before anything is written; opening it to read and write keeps them.
TEST(PosixFileSystem, TruncatingMakesAnExistingFileOwnerOnly) {
  const auto dir = std::filesystem::temp_directory_path() / ("zvk_fs_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  struct Case {
    OpenMode mode;
    mode_t after;
    std::uintmax_t size;
  };
  for (const Case& c : {Case{OpenMode::truncate, 0600, 0}, Case{OpenMode::readWrite, 0644, 3}}) {
    const std::string path = (dir / "shared.json").string();
    { std::ofstream(path) << "old"; }
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    FileSystem::system().open(path, c.mode)->close();
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.after);
    EXPECT_EQ(std::filesystem::file_size(path), c.size);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zvk::core::fs
