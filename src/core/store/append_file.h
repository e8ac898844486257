// The data file's append handle. A failed append is rolled back: the file is
// cut back to where the append began, but only when the bytes past that point
// can be the failed write's (anything longer means someone else wrote, and
// nothing is cut). A rollback that fails stays pending and runs before the
// next write.
#pragma once

#include <memory>
#include <optional>

#include "core/fs/file_system.h"

namespace zvk::core::box {

class AppendFile {
 public:
  AppendFile(std::unique_ptr<fs::File> file, std::uint64_t end) : file_(std::move(file)), end_(end) {}

  std::uint64_t end() const { return end_; }
  fs::File& file() { return *file_; }

  // Writes at the end; on failure rolls back (when it can) and rethrows the
  // write's error.
  void append(std::span<const std::uint8_t> data);
  void truncate(std::uint64_t length);
  void close() { file_->close(); }

 private:
  void rollback();

  std::unique_ptr<fs::File> file_;
  std::uint64_t end_;
  std::optional<std::uint64_t> failedLength_;
  std::optional<std::uint64_t> rollbackPosition_;
};

}  // namespace zvk::core::box
