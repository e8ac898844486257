// zvk-dev api race --roots URL,URL... [--current URL]
// zvk-dev api diagnose --root URL [--roots URL,URL...]
// race prints the winning root and the size of its "/user/app" answer;
// diagnose prints the service diagnosis of the root, with the given roots as
// alternatives. ZVK_STANDIN_TRUST and ZVK_LOG as for the other api subcommands.
#include <cstdio>
#include <iostream>

#include "api/api.h"
#include "commands.h"
#include "core/async/spawn.h"
#include "core/settings/settings.h"
#include "core/store/memory_storage.h"

namespace zvk::dev {

int apiRaceCommand(const Args& args) {
  const bool race = args.at(0) == "race";
  std::string roots;
  std::string root;
  for (std::size_t i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == "--roots") {
      roots = args[i + 1];
    } else if (args[i] == "--current" || args[i] == "--root") {
      root = args[i + 1];
    } else {
      return 2;
    }
  }
  if (args.size() % 2 == 0 || (race ? roots.empty() : root.empty())) return 2;
  if (!applyStandinEnvironment()) return 1;
  try {
    asio::io_context io;
    core::runToEnd(io, core::Settings::init(std::make_shared<core::MemoryStorage>()));
    // Only the roots given are tried: the built-in default is the current root.
    const std::string current = root.empty() ? "https://127.0.0.1:9" : root;
    api::Api::setBuiltInRoots(current, roots.empty() ? "{CONF_API_ROOT_LIST}" : roots);
    api::Api::setRuntimeApiRootUrl(current);
    if (race) {
      const auto winner = core::runToEnd(io, api::Api::raceProbeApiUrl(core::CancelToken()));
      if (!winner) {
        std::fprintf(stderr, "zvk-dev api race: no winner\n");
        return 1;
      }
      std::cout << Json{{"url", winner->url}, {"bytes", winner->data.size()}}.dump(2) << std::endl;
      return 0;
    }
    const auto result = core::runToEnd(io, api::Api::diagnoseService([] { return true; }, core::CancelToken()));
    std::cout << Json{{"alternate", result.alternate},
                      {"available", result.available},
                      {"offsetSeconds", result.offsetSeconds ? Json(*result.offsetSeconds) : Json()},
                      {"runtimeApiRootUrl", api::Api::runtimeApiRootUrl()}}
                     .dump(2)
              << std::endl;
    return result.available ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zvk-dev api: %s\n", e.what());
    return 1;
  }
}

}  // namespace zvk::dev
