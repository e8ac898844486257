// The fake proxy core and the fake runner of the service-process tests, one
// program copied under both names.
//   run -c CONFIG -D DIR   as the core; DIR/fake-core.mode steers it:
//                          "listen" (default), "exit", "silent", "listen6",
//                          "die-after MS"; a line "netdir PATH" makes it create
//                          its TUN adapter there.
//   relay PIPE             as the runner: relays stdin to the service and the
//                          service's bytes to stdout until either side ends.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "coresvc/config/value_checks.h"
#include "coresvc/fake_core/fake_core.h"
#include "coresvc/json/json.h"

using namespace zvk::coresvc;

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int runCore(const std::string& configPath, const std::string& dir) {
  std::string mode = "listen", netDir;
  long dieAfter = -1;
  std::istringstream steer(readFile(dir + "/fake-core.mode"));
  for (std::string line; std::getline(steer, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("netdir ", 0) == 0) netDir = line.substr(7);
    else if (line.rfind("die-after ", 0) == 0) mode = "listen", dieAfter = std::stol(line.substr(10));
    else if (!line.empty()) mode = line;
  }
  if (mode == "exit") return 3;
  JsonValue config;
  if (!json_parse(readFile(configPath), config)) return 4;
  const JsonValue& inbounds = json_member(config, "inbounds");
  if (!inbounds.isArray() || inbounds.items.size() != 2) return 4;
  std::string adapter = json_member(inbounds.items[0], "interface_name").text;
  if (!netDir.empty() && !adapter.empty()) fake_core::makeAdapter(netDir, adapter);
  if (mode == "silent") fake_core::sleepForever();
  std::string controller = json_member(json_member(json_member(config, "experimental"), "clash_api"),
                                       "external_controller").text;
  uint32_t control = parse_port(controller.substr(controller.find(':') + 1));
  uint32_t mixed = parse_port(json_member(inbounds.items[1], "listen_port").text);
  if (!fake_core::listenOn(false, control) || !fake_core::listenOn(mode == "listen6", mixed)) return 5;
  if (dieAfter >= 0) {
    fake_core::sleepMs(dieAfter);
    return 6;
  }
  fake_core::sleepForever();
}

}  // namespace

int main(int argc, char** argv) {
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "run" && argc == 6 && std::string(argv[2]) == "-c" && std::string(argv[4]) == "-D") {
    return runCore(argv[3], argv[5]);
  }
  if (cmd == "relay" && argc == 3) return fake_core::relay(argv[2]);
  std::fprintf(stderr, "usage: fake core: run -c CONFIG -D DIR | relay PIPE\n");
  return 1;
}
