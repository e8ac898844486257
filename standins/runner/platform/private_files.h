// The run directory's files: a directory of this user only, files in it
// written owner-only and never through a link, and the command-line socket's
// peer check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zvk::standin {

// A fresh directory under the temporary folder, this user's only; throws
// std::runtime_error with the reason.
std::string makeFreshPrivateDirectory();
// Makes `path` (or takes it as it is) a directory of this user only; throws
// std::runtime_error with the reason when it is not a directory or belongs
// to another user.
void makePrivateDirectory(const std::string& path);
// Appends to or replaces a file (owner-only, never through a link); false
// when it cannot be written.
bool writePrivateFile(const std::string& path, const std::string& text, bool append);

// Binds the command-line socket owner-only, removing a stale one first.
class PrivateSocketScope {
 public:
  explicit PrivateSocketScope(const std::string& path);
  ~PrivateSocketScope();
  PrivateSocketScope(const PrivateSocketScope&) = delete;
  PrivateSocketScope& operator=(const PrivateSocketScope&) = delete;

 private:
  [[maybe_unused]] unsigned previous_ = 0;  // the umask before, on posix
};
// The user of the peer of a connected command-line socket, and this
// process's; none when the system does not say.
std::optional<std::int64_t> socketPeerUser(std::intptr_t socket);
std::int64_t currentUser();

}  // namespace zvk::standin
