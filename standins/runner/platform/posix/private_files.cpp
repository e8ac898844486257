/*
 * Makes directories with mode 0700, writes files without following a link at the path's end, and
 * reads the user id of a socket's peer. PrivateSocketScope narrows the umask of the whole process
 * while it lives, so the socket must be bound within its lifetime.
 */
#include "platform/private_files.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace zvk::standin {

std::string makeFreshPrivateDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zevkaro-run-XXXXXX").string();
  // mkdtemp() writes the chosen name over the X's, so it needs a writable, terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) throw std::runtime_error(std::string("run directory: ") + std::strerror(errno));
  return buffer.data();
}

void makePrivateDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    throw std::runtime_error("run directory " + path + ": " + std::strerror(errno));
  }
  struct stat st {};
  // lstat() does not follow a link, so a link to a directory is refused too.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) throw std::runtime_error("run directory " + path + ": not a directory");
  if (st.st_uid != ::geteuid()) throw std::runtime_error("run directory " + path + ": belongs to another user");
  // A directory that already existed may have had a wider mode.
  if (::chmod(path.c_str(), 0700) != 0) throw std::runtime_error("run directory " + path + ": " + std::strerror(errno));
}

bool writePrivateFile(const std::string& path, const std::string& text, bool append) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC) | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  // write() may take less than asked: if 4096 of 10000 bytes go, the next call offers the
  // remaining 5904.
  while (done < text.size()) {
    const auto n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return done == text.size();
}

PrivateSocketScope::PrivateSocketScope(const std::string& path) {
  ::unlink(path.c_str());
  // A socket asked for as 0777 loses the bits of 0177, which leaves 0600.
  previous_ = ::umask(0177);  // the socket is created 0600
}

PrivateSocketScope::~PrivateSocketScope() { ::umask(static_cast<mode_t>(previous_)); }

std::optional<std::int64_t> socketPeerUser(std::intptr_t socket) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(static_cast<int>(socket), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return std::nullopt;
  return peer.uid;
}

std::int64_t currentUser() { return ::geteuid(); }

}  // namespace zvk::standin
