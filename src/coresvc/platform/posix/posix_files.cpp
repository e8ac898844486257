// Files in the sandbox that stands for drive C:, with owner and mode bits as their security.
#include "coresvc/platform/posix/posix_internal.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "coresvc/util/wide_text.h"
#include "coresvc/util/win_path.h"

namespace zvk::coresvc {

using namespace posix;

std::optional<std::u16string> PosixPlatform::fullPathName(const std::u16string& path) {
  return full_path_name(path);
}

Handle PosixPlatform::createFile(const std::u16string& path, uint32_t access, uint32_t, Disposition disposition,
                                 bool, bool privateSecurity) {
  std::string p = toPosix(path);
  if (p.empty()) return 0;
  bool writes = access & (win::kGenericWrite | win::kFileAppendData);
  int flags = O_CLOEXEC | O_NOFOLLOW;
  if (!writes) {
    flags |= O_PATH;  // holds and security reads need no data access
  } else {
    flags |= O_WRONLY | ((access & win::kFileAppendData) ? O_APPEND : 0);
    if (disposition == Disposition::openAlways) flags |= O_CREAT;
    if (disposition == Disposition::createNew) flags |= O_CREAT | O_EXCL;
  }
  int fd = open(p.c_str(), flags, privateSecurity ? 0600 : 0644);
  if (fd < 0) return 0;
  auto o = std::make_unique<Object>();
  o->fd = fd;
  return add(std::move(o));
}

std::optional<FileInformation> PosixPlatform::fileInformation(Handle h) {
  struct stat st{};
  int fd = fdOf(h);
  if (fd < 0 || fstat(fd, &st) != 0) return std::nullopt;
  FileInformation info;
  if (S_ISDIR(st.st_mode)) info.attributes |= win::kAttributeDirectory;
  if (S_ISLNK(st.st_mode)) info.attributes |= win::kAttributeReparsePoint;
  info.links = static_cast<uint32_t>(st.st_nlink);
  info.size = static_cast<uint64_t>(st.st_size);
  return info;
}

std::optional<std::u16string> PosixPlatform::finalPathName(Handle h) {
  int fd = fdOf(h);
  if (fd < 0) return std::nullopt;
  std::u16string w = toWindows(readLink("/proc/self/fd/" + std::to_string(fd)));
  if (w.empty()) return std::nullopt;
  return u"\\\\?\\" + w;
}

std::string PosixPlatform::sidOfUser(unsigned uid) const {
  if (uid == geteuid()) return sid::kLocalSystem;  // the account the service runs as
  if (uid == 0) return sid::kAdministrators;
  return "S-1-22-1-" + std::to_string(uid);
}

std::string PosixPlatform::sidOfGroup(unsigned gid) const {
  if (gid == 0) return sid::kAdministrators;
  return "S-1-22-2-" + std::to_string(gid);
}

std::optional<SecuritySnapshot> PosixPlatform::securityInfo(Handle h) {
  struct stat st{};
  int fd = fdOf(h);
  if (fd < 0 || fstat(fd, &st) != 0) return std::nullopt;
  SecuritySnapshot s;
  s.owner = sidOfUser(st.st_uid);
  s.daclProtected = true;  // mode bits are never inherited
  std::vector<AccessEntry> dacl;
  // The owner may always change the mode: full control.
  dacl.push_back({AccessEntry::Type::allowed, false, kFileAllAccess, *s.owner});
  auto entry = [&](unsigned bits, const std::string& who) {
    if (!bits) return;
    uint32_t mask = kReadExecute;
    if (bits & 2) {
      // Others may add entries to a sticky directory but not remove or rename theirs.
      mask = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) ? kReadExecute | kAddFileAndSubdir : kFileAllAccess;
    }
    dacl.push_back({AccessEntry::Type::allowed, false, mask, who});
  };
  entry((st.st_mode >> 3) & 7, sidOfGroup(st.st_gid));
  entry(st.st_mode & 7, sid::kEveryone);
  s.dacl = std::move(dacl);
  return s;
}

std::optional<std::size_t> PosixPlatform::writeFile(Handle h, const std::string& bytes) {
  int fd = fdOf(h);
  if (fd < 0) return std::nullopt;
  ssize_t n = write(fd, bytes.data(), bytes.size());
  if (n < 0) return std::nullopt;
  return static_cast<std::size_t>(n);
}

bool PosixPlatform::fileExists(const std::u16string& path) {
  struct stat st{};
  std::string p = toPosix(path);
  return !p.empty() && lstat(p.c_str(), &st) == 0;
}

bool PosixPlatform::deleteFile(const std::u16string& path) {
  std::string p = toPosix(path);
  return !p.empty() && unlink(p.c_str()) == 0;
}

bool PosixPlatform::moveFileReplace(const std::u16string& from, const std::u16string& to) {
  std::string a = toPosix(from), b = toPosix(to);
  return !a.empty() && !b.empty() && rename(a.c_str(), b.c_str()) == 0;
}

bool PosixPlatform::createDirectory(const std::u16string& path, bool privateSecurity) {
  std::string p = toPosix(path);
  if (p.empty()) return false;
  return mkdir(p.c_str(), privateSecurity ? 0700 : 0755) == 0 || errno == EEXIST;
}

std::optional<std::u16string> PosixPlatform::programDataFolder() { return u"C:\\ProgramData"; }

}  // namespace zvk::coresvc
