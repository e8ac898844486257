// zvk-dev bootstrap [--root URL] [--alt URL] [--cloud URL] [--cloud-f1 URL]
//                   [--cloud-f2 URL] [--fallback URL ...]
// Runs one endpoint bootstrap from the given state (the API root, the
// alternative root and the three configured manifest locations; --fallback,
// repeatable, replaces the built-in batch) and prints the roots and settings it
// left behind as JSON. ZVK_STANDIN_TRUST and ZVK_LOG as for the api command.
// Exits 0 when a valid manifest was found.
#include <cstdio>
#include <iostream>

#include "api/roots/cloud_api.h"
#include "appdata/app_data.h"
#include "commands.h"
#include "core/async/spawn.h"
#include "core/settings/settings.h"
#include "core/store/memory_storage.h"

namespace zvk::dev {

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: zvk-dev bootstrap [--root URL] [--alt URL] [--cloud URL] [--cloud-f1 URL] [--cloud-f2 URL] "
               "[--fallback URL ...]\n");
  return 2;
}

}  // namespace

int bootstrapCommand(const Args& args) {
  Json settings = Json::object();
  std::string root, alt;
  std::vector<std::string> fallback;
  for (std::size_t i = 0; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return usage();
    const auto& value = args[i + 1];
    if (args[i] == "--root") {
      root = value;
    } else if (args[i] == "--alt") {
      alt = value;
    } else if (args[i] == "--cloud") {
      settings["cloudApiUrl"] = value;
    } else if (args[i] == "--cloud-f1") {
      settings["cloudApiUrlF1"] = value;
    } else if (args[i] == "--cloud-f2") {
      settings["cloudApiUrlF2"] = value;
    } else if (args[i] == "--fallback") {
      fallback.push_back(value);
    } else {
      return usage();
    }
  }
  if (!applyStandinEnvironment()) return 1;
  try {
    asio::io_context io;
    core::runToEnd(io, core::Settings::init(std::make_shared<core::MemoryStorage>()));
    for (const auto& [key, value] : settings.items()) core::runToEnd(io, core::Settings::setSystem(key, value));
    if (!root.empty()) appdata::AppData::localData["apiRootUrl"] = root;
    if (!alt.empty()) appdata::AppData::pageLinkData["api_alt"] = alt;
    if (!fallback.empty()) api::CloudApi::setBuiltInFallbackUrls(fallback);
    // Runs until the loop is empty, so an all-failed report ends too.
    const bool found = core::runToEnd(io, api::CloudApi::fetchAndUpdateApiUrl());
    Json out = {{"found", found},
                {"apiRootUrl", appdata::AppData::localData.value("apiRootUrl", "")},
                {"api_alt", appdata::AppData::pageLinkData.value("api_alt", "")}};
    for (const char* key : {"cloudApiUrl", "cloudApiUrlF1", "cloudApiUrlF2", "cloudApiFailCount", "cloudApiLastOkAt",
                            "cloudApiLastSource"}) {
      out[key] = core::Settings::getSystem(key);
    }
    std::cout << out.dump(2) << std::endl;
    return found ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zvk-dev bootstrap: %s\n", e.what());
    return 1;
  }
}

}  // namespace zvk::dev
