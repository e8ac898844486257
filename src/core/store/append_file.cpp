#include "core/store/append_file.h"

namespace zvk::core::box {

void AppendFile::append(std::span<const std::uint8_t> data) {
  if (rollbackPosition_) rollback();
  try {
    file_->writeAt(end_, data);
  } catch (...) {
    failedLength_ = data.size();
    rollbackPosition_ = end_;
    try {
      rollback();
    } catch (...) {
      // Stays pending; the write's own error is the one to report.
    }
    throw;
  }
  end_ += data.size();
}

void AppendFile::rollback() {
  const std::uint64_t r = *rollbackPosition_;
  const std::uint64_t n = file_->length();
  if (n < r || n - r > failedLength_.value_or(0)) {
    throw fs::FsError("Unexpected data file length " + std::to_string(n) + " (expected " + std::to_string(r) +
                          ")",
                      file_->path());
  }
  if (n != r) file_->truncate(r);
  end_ = r;
  failedLength_.reset();
  rollbackPosition_.reset();
}

void AppendFile::truncate(std::uint64_t length) {
  file_->truncate(length);
  end_ = length;
  failedLength_.reset();
  rollbackPosition_.reset();
}

}  // namespace zvk::core::box
