// The runner's run directory: created owner-only, handed to the app through
// "ZVK_WINDOWS_RUN_DIRECTORY", and home of the runner's own log files.
#pragma once

#include <optional>
#include <string>

namespace zvk::standin {

class RunDirectory {
 public:
  // Creates `path` with mode 0700 (or a fresh one under the temporary
  // directory when empty). An existing directory must belong to this user
  // and is made owner-only. Throws std::runtime_error with the reason.
  explicit RunDirectory(const std::string& path);
  ~RunDirectory();  // removes a directory it made fresh
  RunDirectory(const RunDirectory&) = delete;
  RunDirectory& operator=(const RunDirectory&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  // Appends a line to a log file of the directory (mode 0600); never fails.
  void append(const std::string& name, const std::string& line) const;
  // Replaces a file's content (mode 0600); never fails.
  void write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
  bool fresh_ = false;
};

}  // namespace zvk::standin
