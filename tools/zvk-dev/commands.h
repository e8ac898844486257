// Subcommands of zvk-dev. Each takes the arguments after its name and gives
// the process exit status.
#pragma once

#include <string>
#include <vector>

namespace zvk::dev {

using Args = std::vector<std::string>;

struct Command {
  const char* name;
  const char* usage;
  int (*run)(const Args& args);
};

// Defined in the <name>_cmd.cpp files.
int storeCommand(const Args& args);
int zstdCommand(const Args& args);

}  // namespace zvk::dev
