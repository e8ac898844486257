// Wintun adapters as entries of a network-interface directory that carry tun_flags.
#include "coresvc/platform/posix/posix_internal.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>

#include "coresvc/util/wide_text.h"

namespace zvk::coresvc {

using namespace posix;

AdapterPass PosixPlatform::enumWintunAdapters(const std::u16string& name, bool remove) {
  AdapterPass pass;
  DIR* dir = opendir(options_.netDir.c_str());
  if (!dir) {
    pass.error = static_cast<uint32_t>(errno);
    return pass;
  }
  std::vector<std::string> matches;
  while (dirent* e = readdir(dir)) {
    std::string entry = options_.netDir + "/" + e->d_name;
    struct stat st{};
    // A TUN interface carries tun_flags, as a Wintun adapter carries its driver.
    if (!equals_ignore_case(from_utf8(e->d_name), name) || stat((entry + "/tun_flags").c_str(), &st) != 0) continue;
    matches.push_back(entry);
  }
  closedir(dir);
  for (const auto& entry : matches) {
    ++pass.found;
    if (!remove) continue;
    bool ok = unlink((entry + "/tun_flags").c_str()) == 0 && rmdir(entry.c_str()) == 0;
    if (ok) ++pass.removed;
    else if (!pass.error) pass.error = static_cast<uint32_t>(errno);
  }
  return pass;
}

}  // namespace zvk::coresvc
