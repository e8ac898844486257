// Shared by the posix stand-in's facility files; not part of the interface.
#pragma once

#include <sys/types.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "coresvc/platform/posix/posix_platform.h"

namespace zvk::coresvc {

struct PosixPlatform::Object {
  enum class Kind { file, process, job } kind = Kind::file;
  int fd = -1;
  uint32_t pid = 0;
  std::string startTime;
  bool child = false;
  bool reaped = false;
  pid_t pgid = 0;  // job: the process group it kills
};

namespace posix {
inline constexpr uint32_t kFileAllAccess = 0x1F01FF;
inline constexpr uint32_t kReadExecute = 0x1200A9;
inline constexpr uint32_t kAddFileAndSubdir = 0x6;

inline std::string readLink(const std::string& path) {
  char buf[4096];
  ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string{};
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Fields of /proc/<pid>/stat after the command name: state is [0], session [3], start time [19].
inline std::vector<std::string> statFields(uint32_t pid) {
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  std::vector<std::string> fields;
  if (close == std::string::npos) return fields;
  std::istringstream in(stat.substr(close + 2));
  for (std::string f; in >> f;) fields.push_back(f);
  return fields;
}

// Splits a Windows command line on spaces outside double quotes.
inline std::vector<std::string> splitCommandLine(const std::string& line) {
  std::vector<std::string> args;
  std::string cur;
  bool quoted = false, any = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any) args.push_back(cur);
      cur.clear();
      any = false;
    } else {
      cur.push_back(c);
      any = true;
    }
  }
  if (any) args.push_back(cur);
  return args;
}

inline void closeFrom3() {
#ifdef SYS_close_range
  if (syscall(SYS_close_range, 3u, ~0u, 0u) == 0) return;
#endif
  for (int fd = 3; fd < 65536; ++fd) close(fd);
}
}  // namespace posix
}  // namespace zvk::coresvc
