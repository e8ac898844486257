// zvk-dev api call [--root URL] METHOD PATH [KEY=VALUE ...]
// zvk-dev api global-data [--root URL] [--fields F]
// (race and diagnose: api_race_cmd.cpp)
// Sends one request through the API client's request entry and prints the
// decoded answer as JSON; global-data prints the merged global-data document. ZVK_STANDIN_TRUST names a file written by the
// stand-in service (--trust-out) whose authority and transport anchors are
// then trusted; ZVK_LOG=1 prints the client's log lines.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "api/api.h"
#include "api/request/app_transport_v2.h"
#include "api/global_data/global_data.h"
#include "api/request/tls_policy.h"
#include "commands.h"
#include "core/async/spawn.h"
#include "core/log/logger.h"
#include "core/settings/settings.h"
#include "core/store/memory_storage.h"

namespace zvk::dev {

namespace {

// Returns the exit status for bad arguments, so callers can write "return usage()"; failures at
// run time give 1.
int usage() {
  std::fprintf(stderr,
               "usage: zvk-dev api call [--root URL] METHOD PATH [KEY=VALUE ...]\n"
               "       zvk-dev api global-data [--root URL] [--fields F]\n"
               "       zvk-dev api race --roots URL,URL... [--current URL]\n"
               "       zvk-dev api diagnose --root URL [--roots URL,URL...]\n");
  return 2;
}

bool loadTrust(const char* file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  // Parses without exceptions: bad JSON gives a discarded value, which is not an object. A missing
  // file reads as empty text and ends in the same message.
  const auto trust = Json::parse(text.str(), nullptr, false);
  if (!trust.is_object()) {
    std::fprintf(stderr, "zvk-dev api: %s is not a trust file\n", file);
    return false;
  }
  if (trust.contains("ca_pem")) api::TlsPolicy::addTrustAnchorPem(trust["ca_pem"].get<std::string>());
  // Each part of the trust file is optional. Without "root_public" the transport's build values
  // stay untouched, even if "manifest" or "merchant" is present.
  if (trust.contains("root_public")) {
    api::TransportBuildValues values;
    values.rootPublicHex = trust["root_public"].get<std::string>();
    values.bootstrapManifestBase64 = trust.value("manifest", "");
    values.merchantId = trust.value("merchant", "1001");
    api::AppTransportV2::setBuildValues(values);
  }
  return true;
}

}  // namespace

bool applyStandinEnvironment() {
  // An unset and an empty variable both mean that no trust file is wanted; only a named file that
  // fails to load gives false.
  if (const char* trust = std::getenv("ZVK_STANDIN_TRUST"); trust && *trust && !loadTrust(trust)) return false;
  if (const char* log = std::getenv("ZVK_LOG"); log && std::string(log) == "1") {
    core::Logger::setGlobalMute(false);
    core::Logger::unmuteAll();
  }
  return true;
}

int apiCommand(const Args& args) {
  if (!args.empty() && (args[0] == "race" || args[0] == "diagnose")) {
    const int status = apiRaceCommand(args);
    // apiRaceCommand returns 2 for bad arguments without printing anything, so the usage text is
    // added here.
    return status == 2 ? usage() : status;
  }
  if (args.empty() || (args[0] != "call" && args[0] != "global-data")) return usage();
  // i is the next unread argument. --root counts only directly after the subcommand: "call --root
  // U GET /x" moves i from 1 to 3, where the method is read.
  std::size_t i = 1;
  std::string root;
  if (i + 1 < args.size() && args[i] == "--root") {
    root = args[i + 1];
    i += 2;
  }
  if (args[0] == "global-data") {
    std::string fields;
    for (; i < args.size(); ++i) {
      if (args[i] == "--fields" && i + 1 < args.size()) {
        fields = args[++i];
      } else {
        return usage();
      }
    }
    // Runs after the arguments are checked, so a usage error changes no trust or log state.
    if (!applyStandinEnvironment()) return 1;
    try {
      asio::io_context io;
      // Settings are set up over memory storage before the first API call, so a run starts without
      // stored settings. The root override comes after that.
      core::runToEnd(io, core::Settings::init(std::make_shared<core::MemoryStorage>()));
      if (!root.empty()) api::Api::setRuntimeApiRootUrl(root);
      const auto raw = core::runToEnd(io, api::Api::getGlobalData(fields));
      if (!raw) {
        std::fprintf(stderr, "zvk-dev api: the global data could not be fetched\n");
        return 1;
      }
      const Json answer = Json::parse(*raw, nullptr, false);
      std::cout << answer.dump(2) << std::endl;
      // The document is printed either way; only an object whose "_refused" is true turns the
      // status into 1.
      return answer.is_object() && answer.value("_refused", false) == true ? 1 : 0;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "zvk-dev api: %s\n", e.what());
      return 1;
    }
  }
  // Both METHOD and PATH must remain. For "call GET /x" i is 1 and the size 3, which just passes.
  if (i + 2 > args.size()) return usage();
  const std::string method = args[i];
  const std::string path = args[i + 1];
  if ((method != "GET" && method != "POST") || !path.starts_with("/")) return usage();
  Json params = Json::object();
  for (std::size_t k = i + 2; k < args.size(); ++k) {
    // Splits at the first '=', so "a=b=c" gives key "a" and value "b=c". "a=" sends an empty
    // string and "=x" is refused. Values stay strings, and a repeated key keeps its last value.
    const auto eq = args[k].find('=');
    if (eq == std::string::npos || eq == 0) return usage();
    params[args[k].substr(0, eq)] = args[k].substr(eq + 1);
  }
  if (!applyStandinEnvironment()) return 1;
  try {
    asio::io_context io;
    core::runToEnd(io, core::Settings::init(std::make_shared<core::MemoryStorage>()));
    if (!root.empty()) api::Api::setRuntimeApiRootUrl(root);
    api::RequestOptions options;
    if (!params.empty()) options.params = params;
    const auto answer = core::runToEnd(io, api::Api::invokeRequest(method, path, options));
    std::cout << answer.dump(2) << std::endl;
    // The answer is already printed, so a refused request shows its body and still exits with 1.
    return api::Api::isResponseOk(answer, false) ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zvk-dev api: %s\n", e.what());
    return 1;
  }
}

}  // namespace zvk::dev
