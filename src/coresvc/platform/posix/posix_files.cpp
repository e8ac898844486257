// Files in the sandbox that stands for drive C:, with owner, mode bits and the
// access ACL as their security.
#include "coresvc/platform/posix/posix_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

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
    // Without O_NONBLOCK a FIFO planted at the path would hang the open until someone reads it.
    flags |= O_WRONLY | O_NONBLOCK | ((access & win::kFileAppendData) ? O_APPEND : 0);
    if (disposition == Disposition::openAlways) flags |= O_CREAT;
    if (disposition == Disposition::createNew) flags |= O_CREAT | O_EXCL;
  }
  int fd = open(p.c_str(), flags, privateSecurity ? 0600 : 0644);
  if (fd < 0) return 0;
  if (writes) {
    // Only a regular file is written: no FIFO, socket or device in its place.
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
      close(fd);
      return 0;
    }
  }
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

// Only the service account's own group is trusted: members of any other group,
// root's included when the service runs as another account, are ordinary users.
std::string PosixPlatform::sidOfGroup(unsigned gid) const {
  if (gid == getegid()) return sid::kLocalSystem;
  return "S-1-22-2-" + std::to_string(gid);
}

namespace {

// One entry of a POSIX access ACL as Linux stores it in system.posix_acl_access.
struct AclEntry {
  uint16_t tag;
  uint16_t perm;
  uint32_t id;
};
constexpr uint16_t kAclUserObj = 0x01, kAclUser = 0x02, kAclGroupObj = 0x04, kAclGroup = 0x08, kAclMask = 0x10,
                   kAclOther = 0x20;

// The file's access ACL; empty when it has none beyond its mode bits, nullopt
// when it cannot be read (the file is then refused).
std::optional<std::vector<AclEntry>> accessAcl(int fd) {
  // O_PATH descriptors take no xattr calls; their /proc link reaches the file itself.
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  std::vector<char> raw(256);
  ssize_t n;
  for (;;) {
    n = getxattr(path.c_str(), "system.posix_acl_access", raw.data(), raw.size());
    if (n >= 0) break;
    if (errno == ENODATA || errno == ENOTSUP) return std::vector<AclEntry>{};
    if (errno != ERANGE || raw.size() >= 65536) return std::nullopt;
    raw.resize(raw.size() * 4);
  }
  constexpr std::size_t kHeader = 4, kEntry = 8;
  const auto size = static_cast<std::size_t>(n);
  uint32_t version = 0;
  if (size < kHeader || (size - kHeader) % kEntry != 0) return std::nullopt;
  std::memcpy(&version, raw.data(), kHeader);
  if (version != 2) return std::nullopt;
  std::vector<AclEntry> entries;
  for (std::size_t at = kHeader; at < size; at += kEntry) {
    AclEntry e{};
    std::memcpy(&e.tag, raw.data() + at, 2);
    std::memcpy(&e.perm, raw.data() + at + 2, 2);
    std::memcpy(&e.id, raw.data() + at + 4, 4);
    entries.push_back(e);
  }
  return entries;
}

}  // namespace

std::optional<SecuritySnapshot> PosixPlatform::securityInfo(Handle h) {
  struct stat st{};
  int fd = fdOf(h);
  if (fd < 0 || fstat(fd, &st) != 0) return std::nullopt;
  auto acl = accessAcl(fd);
  if (!acl) return std::nullopt;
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
  if (acl->empty()) {
    entry((st.st_mode >> 3) & 7, sidOfGroup(st.st_gid));
    entry(st.st_mode & 7, sid::kEveryone);
  } else {
    // Named users and groups, and the owning group, get what the mask leaves them.
    unsigned mask = 7;
    for (const AclEntry& e : *acl) {
      if (e.tag == kAclMask) mask = e.perm & 7;
    }
    for (const AclEntry& e : *acl) {
      switch (e.tag) {
        case kAclUserObj: case kAclMask: break;
        case kAclUser: entry(e.perm & mask, sidOfUser(e.id)); break;
        case kAclGroupObj: entry(e.perm & mask, sidOfGroup(st.st_gid)); break;
        case kAclGroup: entry(e.perm & mask, sidOfGroup(e.id)); break;
        case kAclOther: entry(e.perm & 7, sid::kEveryone); break;
        default: return std::nullopt;  // a kind of entry this check does not know
      }
    }
  }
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
