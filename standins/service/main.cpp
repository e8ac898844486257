// zvk-standin-service: the stand-in for the service's API on loopback.
//   zvk-standin-service [--host 127.0.0.1] [--port P] [--tls-port P] [--untrusted-port P]
//                       [--trust-out FILE] [--fault PATH=KIND ...] [--file PATH=FILE ...]
//                       [--app-patch FILE] [--app-merge-patch FILE] [--link-host HOST]
// Prints its roots, one per line, then serves until SIGINT or SIGTERM.
// --trust-out writes what a client must trust to talk to it (the authority of
// its HTTPS certificate, the transport's root key and manifest) as JSON.
// --file serves a local file's bytes on GET PATH (an endpoint manifest, say).
// --app-patch takes the "patch" map of a JSON file (zvk-standin-nodes writes
// one) and serves its fields over the demo global data; --app-merge-patch
// lays a file's JSON merge patch over the result (single switches, links, texts).
// The file's "exits" (the nodes' addresses and processes) make a connection a
// node carried answer as that node's address. --link-host names the TLS root in
// "base_url" by another host: 127.1, a name to the core, which leaves it to the
// node to resolve, sends the client's exit-IP tool request through its node.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "manifests.h"
#include "service.h"

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }

int usage() {
  std::fprintf(stderr,
               "usage: zvk-standin-service [--host H] [--port P] [--tls-port P] [--untrusted-port P] "
               "[--trust-out FILE] [--fault PATH=KIND ...] [--file PATH=FILE ...] [--app-patch FILE] "
               "[--app-merge-patch FILE] [--link-host HOST]\n");
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  zvk::standins::ServiceOptions options;
  std::string trustOut;
  std::vector<std::pair<std::string, zvk::standins::Fault>> faults;
  std::vector<std::pair<std::string, std::string>> files;
  zvk::standins::Json appPatch;
  zvk::standins::Json appMergePatch;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return usage();
    const std::string value = argv[++i];
    if (arg == "--host") {
      options.host = value;
    } else if (arg == "--port") {
      options.plainPort = static_cast<std::uint16_t>(std::stoi(value));
    } else if (arg == "--tls-port") {
      options.tlsPort = static_cast<std::uint16_t>(std::stoi(value));
    } else if (arg == "--untrusted-port") {
      options.untrustedPort = static_cast<std::uint16_t>(std::stoi(value));
    } else if (arg == "--link-host") {
      options.linkHost = value;
    } else if (arg == "--trust-out") {
      trustOut = value;
    } else if (arg == "--fault") {
      const auto eq = value.find('=');
      auto fault = eq == std::string::npos ? std::nullopt : zvk::standins::Fault::parse(value.substr(eq + 1));
      if (!fault) return usage();
      faults.emplace_back(value.substr(0, eq), *fault);
    } else if (arg == "--app-patch") {
      std::ifstream in(value);
      const auto document = zvk::standins::Json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
      if (!in || !document.is_object() || !document.value("patch", zvk::standins::Json()).is_object()) {
        std::fprintf(stderr, "zvk-standin-service: %s holds no \"patch\" map\n", value.c_str());
        return 1;
      }
      appPatch = document["patch"];
      for (const auto& exit : document.value("exits", zvk::standins::Json::array())) {
        if (exit.is_object() && exit.value("address", zvk::standins::Json()).is_string() &&
            exit.value("pid", zvk::standins::Json()).is_number_integer())
          options.nodeExits.push_back({exit["address"].get<std::string>(), exit["pid"].get<int>()});
      }
    } else if (arg == "--app-merge-patch") {
      std::ifstream in(value);
      appMergePatch = zvk::standins::Json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
      if (!in || !appMergePatch.is_object()) {
        std::fprintf(stderr, "zvk-standin-service: %s holds no JSON map\n", value.c_str());
        return 1;
      }
    } else if (arg == "--file") {
      const auto eq = value.find('=');
      if (eq == std::string::npos || eq == 0 || value[0] != '/') return usage();
      std::ifstream in(value.substr(eq + 1), std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "zvk-standin-service: cannot read %s\n", value.substr(eq + 1).c_str());
        return 1;
      }
      files.emplace_back(value.substr(0, eq), std::string(std::istreambuf_iterator<char>(in), {}));
    } else {
      return usage();
    }
  }
  try {
    zvk::standins::StandinService service(options);
    for (auto& [path, fault] : faults) service.setFault(path, fault);
    if (appPatch.is_object()) service.api().setAppPatch(appPatch);
    // The program stands in for the real service, whose answers carry their time.
    service.api().setLiveServerTime(true);
    if (appMergePatch.is_object()) service.api().setAppMergePatch(appMergePatch);
    zvk::standins::ManifestFiles served(service);
    for (auto& [path, body] : files) served.setRaw(path, std::move(body));
    service.start();
    if (!trustOut.empty()) std::ofstream(trustOut) << service.trustDocument().dump(2) << "\n";
    std::cout << "plain " << service.plainRoot() << "\n"
              << "tls " << service.tlsRoot() << "\n"
              << "untrusted " << service.untrustedRoot() << std::endl;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    while (!stopRequested) ::pause();
    service.stop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zvk-standin-service: %s\n", e.what());
    return 1;
  }
  return 0;
}
