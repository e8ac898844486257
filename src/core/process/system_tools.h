// The Windows command-line tools the client starts ("netsh", "tasklist",
// "cmd"). Programs come only from the system folder, never from the search
// path or the working directory, so no planted program of the same name runs.
// On Windows they are the system folder's programs; elsewhere the system
// folder is an empty table, and tests fill a table of canned answers.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/async.h"
#include "core/async/clock.h"

namespace zvk::core {

struct ToolResult {
  int exitCode = 0;
  std::string output;  // standard output as text
};

class SystemTools {
 public:
  virtual ~SystemTools() = default;
  // Runs the system folder's program with the arguments (each passed as one
  // argument, never through a shell). nullopt when the system folder has no
  // such program; throws when it cannot be started.
  virtual Task<std::optional<ToolResult>> run(std::string program, std::vector<std::string> arguments) = 0;

  // The process's tools; install(nullptr) restores the system's.
  static SystemTools& current();
  static void install(std::shared_ptr<SystemTools> tools);
};

// The stand-in system folder: each program answers what the table holds.
class SystemToolTable final : public SystemTools {
 public:
  struct Program {
    ToolResult result;
    std::optional<std::string> startError;  // the start fails with this text
    Clock::Ms delay{0};                     // answers after this long
  };
  struct Call {
    std::string program;
    std::vector<std::string> arguments;
  };

  void set(std::string program, Program answer) { programs_[std::move(program)] = std::move(answer); }
  void remove(const std::string& program) { programs_.erase(program); }
  const std::vector<Call>& calls() const { return calls_; }

  Task<std::optional<ToolResult>> run(std::string program, std::vector<std::string> arguments) override;

 private:
  std::map<std::string, Program> programs_;
  std::vector<Call> calls_;
};

}  // namespace zvk::core
