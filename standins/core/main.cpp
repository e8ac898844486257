// zevkarosox64 (stand-in): run -c CONFIG -D DIR | check -c CONFIG | version
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/stop_request.h"
#include "standin_core.h"

namespace {

int usage() {
  std::cerr << "Usage:\n  zevkarosox64 run -c CONFIG [-D DIR]\n  zevkarosox64 check -c CONFIG [-D DIR]\n  zevkarosox64 version\n";
  return 1;
}

int fatal(const std::string& message) {
  std::cerr << "FATAL[0000] " << message << std::endl;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  const std::string command = args[0];
  if (command == "version") {
    std::cout << "sing-box version 1.12.3\n\nEnvironment: zevkaro stand-in\nTags: with_clash_api\n";
    return 0;
  }
  std::string config, dir;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if ((args[i] == "-c" || args[i] == "--config") && i + 1 < args.size()) config = args[++i];
    else if ((args[i] == "-D" || args[i] == "--directory") && i + 1 < args.size()) dir = args[++i];
    else return usage();
  }
  if ((command != "run" && command != "check") || config.empty()) return usage();
  std::error_code ec;
  if (!dir.empty()) {
    std::filesystem::current_path(dir, ec);
    if (ec) return fatal("chdir " + dir + ": " + ec.message());
  }
  auto loaded = zvk::standins::loadConfigFile(config);
  if (!loaded.config) return fatal(loaded.error);
  if (command == "check") return 0;

  const char* faults = std::getenv("ZVK_STANDIN_CORE_FAULTS");
  const auto configDir = std::filesystem::absolute(config).parent_path();
  zvk::standins::StandinCore core(std::move(*loaded.config), std::cout, configDir, faults ? faults : "");
  // Ends when asked from outside, as the core does; watched before any thread starts.
  zvk::standins::watchStopRequests([&core] { core.signalled(); });
  if (auto error = core.start(); !error.empty()) return fatal(error);
  core.wait();
  return 0;
}
