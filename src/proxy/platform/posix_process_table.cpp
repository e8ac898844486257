#include <filesystem>
#include <fstream>

#include "proxy/process_table.h"

namespace zvk::proxy {

namespace {

// /proc/<pid>/comm holds the program's name (cut to 15 bytes by the kernel);
// the posix build of a Windows program has no ".exe".
class PosixProcessTable final : public ProcessTable {
 public:
  Task<std::optional<bool>> imageRunning(std::string imageName) override {
    std::string name = imageName;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) name.resize(name.size() - 4);
    name = name.substr(0, 15);
    std::error_code ec;
    std::filesystem::directory_iterator it("/proc", ec), end;
    if (ec) co_return std::nullopt;
    for (; it != end; it.increment(ec)) {
      if (ec) co_return std::nullopt;
      const auto pid = it->path().filename().string();
      if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream comm(it->path() / "comm");
      std::string line;
      if (std::getline(comm, line) && line == name) co_return true;
    }
    co_return false;
  }
};

}  // namespace

ProcessTable& ProcessTable::system() {
  static PosixProcessTable table;
  return table;
}

}  // namespace zvk::proxy
