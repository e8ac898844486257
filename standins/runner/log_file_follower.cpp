/*
 * Polls a log file on a repeating timer and turns the appended bytes into lines. The offset counts
 * the bytes already read, and text after the last line feed waits in partial_ until a later poll
 * completes it.
 */
#include "log_file_follower.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace zvk::standin {

namespace {
// One poll reads at most this much; the rest waits for the next.
constexpr std::uint64_t kMaxRead = 1 << 20;
// A line the core never ends is handed on in pieces of this size.
constexpr std::size_t kMaxLine = 64 * 1024;

// A missing file counts as empty, so one that appears later is read from its start.
std::uint64_t sizeOf(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}
}  // namespace

LogFileFollower::LogFileFollower(asio::any_io_executor executor, std::string path,
                                 std::function<void(const std::string& line)> onLine)
    : executor_(std::move(executor)), path_(std::move(path)), onLine_(std::move(onLine)), offset_(sizeOf(path_)) {
  arm();
}

void LogFileFollower::arm() {
  timer_.arm(executor_, kPeriod, [this] {
    poll();
    arm();
  });
}

void LogFileFollower::poll() {
  const std::uint64_t size = sizeOf(path_);
  if (size < offset_) {
    offset_ = size;
    // The unfinished line belongs to the old content and must not be joined to new text.
    partial_.clear();
    return;
  }
  if (size == offset_) return;
  std::ifstream in(path_, std::ios::binary);
  if (!in) return;
  in.seekg(static_cast<std::streamoff>(offset_));
  std::string chunk(static_cast<std::size_t>(std::min(size - offset_, kMaxRead)), '\0');
  in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  chunk.resize(static_cast<std::size_t>(in.gcount()));
  // Advances by what was really read, so the rest of a short or capped read is left for the next
  // poll.
  offset_ += chunk.size();
  partial_ += chunk;
  std::size_t start = 0;
  for (auto end = partial_.find('\n'); end != std::string::npos; end = partial_.find('\n', start)) {
    std::string line = partial_.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) onLine_(line);
    start = end + 1;
  }
  partial_.erase(0, start);
  if (partial_.size() > kMaxLine) {
    onLine_(partial_);
    partial_.clear();
  }
}

}  // namespace zvk::standin
