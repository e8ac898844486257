/*
 * Looks up the first command-line word in a fixed table and hands the words after it to the
 * matching command, whose return value becomes the exit status. The help text is printed from the
 * same table, so a new entry is both reachable and listed. A missing or unknown command prints
 * that help to stderr and exits with 2.
 */
#include <cstdio>
#include <cstring>

#include "commands.h"

namespace {

using zvk::dev::Command;

constexpr Command kCommands[] = {
    {"store", "store get|set|rm|dump DIR [KEY [VALUE]] | store fill DIR N", zvk::dev::storeCommand},
    {"zstd", "zstd decode [--v1] [-D DICT] IN OUT", zvk::dev::zstdCommand},
    {"config", "config build --node NODE.json [--mode N] [--rules RULES.json] [--settings SETTINGS.json] [--tun]",
     zvk::dev::configCommand},
    {"rules", "rules validate FILE | rules test TARGET --rules RULES.json [--mode N]", zvk::dev::rulesCommand},
    {"api", "api call [--root URL] METHOD PATH [KEY=VALUE ...] | api global-data [--root URL] [--fields F] | "
     "api race --roots URL,URL... [--current URL] | api diagnose --root URL [--roots URL,URL...]",
     zvk::dev::apiCommand},
    {"health", "health [--root URL] [--stalls N] [--user ID]", zvk::dev::healthCommand},
    {"bootstrap",
     "bootstrap [--root URL] [--alt URL] [--cloud URL] [--cloud-f1 URL] [--cloud-f2 URL] [--fallback URL ...]",
     zvk::dev::bootstrapCommand},
    {"feedback", "feedback shrink IN OUT | feedback upload [--root URL] FILE", zvk::dev::feedbackCommand},
};

int usage() {
  std::fprintf(stderr, "usage: zvk-dev COMMAND ...\n");
  for (const auto& command : kCommands) std::fprintf(stderr, "  zvk-dev %s\n", command.usage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  for (const auto& command : kCommands) {
    if (std::strcmp(argv[1], command.name) == 0) {
      // Skips the program and command words: for "zvk-dev rules validate F" the command sees
      // "validate" as args[0]. With argc == 2 the range is empty, so a command must check the size
      // before indexing.
      return command.run(zvk::dev::Args(argv + 2, argv + argc));
    }
  }
  return usage();
}
