#include "run_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace zvk::standin {

namespace {

void writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const auto n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

RunDirectory::RunDirectory(const std::string& path) {
  if (path.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zevkaro-run-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) throw std::runtime_error(std::string("run directory: ") + std::strerror(errno));
    path_ = buffer.data();
    fresh_ = true;
  } else {
    path_ = path;
    if (::mkdir(path_.c_str(), 0700) != 0 && errno != EEXIST) {
      throw std::runtime_error("run directory " + path_ + ": " + std::strerror(errno));
    }
  }
  struct stat st {};
  if (::lstat(path_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) throw std::runtime_error("run directory " + path_ + ": not a directory");
  if (st.st_uid != ::geteuid()) throw std::runtime_error("run directory " + path_ + ": belongs to another user");
  if (::chmod(path_.c_str(), 0700) != 0) throw std::runtime_error("run directory " + path_ + ": " + std::strerror(errno));
  path_ = std::filesystem::canonical(path_).string();
}

RunDirectory::~RunDirectory() {
  if (!fresh_) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void RunDirectory::append(const std::string& name, const std::string& line) const {
  const int fd = ::open(file(name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  writeAll(fd, line + "\n");
  ::close(fd);
}

void RunDirectory::write(const std::string& name, const std::string& content) const {
  const int fd = ::open(file(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  writeAll(fd, content);
  ::close(fd);
}

}  // namespace zvk::standin
