/*
 * Fixes one absolute directory path at construction, under which later writes place their files.
 */
#include "run_directory.h"

#include <filesystem>

#include "platform/private_files.h"

namespace zvk::standin {

RunDirectory::RunDirectory(const std::string& path) {
  if (path.empty()) {
    path_ = makeFreshPrivateDirectory();
    fresh_ = true;
  } else {
    path_ = path;
  }
  makePrivateDirectory(path_);
  // Must follow the creation, since canonical fails on a path that does not exist.
  path_ = std::filesystem::canonical(path_).string();
}

RunDirectory::~RunDirectory() {
  if (!fresh_) return;
  // With an error code, a failed removal is ignored instead of throwing from the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void RunDirectory::append(const std::string& name, const std::string& line) const {
  writePrivateFile(file(name), line + "\n", true);
}

void RunDirectory::write(const std::string& name, const std::string& content) const {
  writePrivateFile(file(name), content, false);
}

}  // namespace zvk::standin
