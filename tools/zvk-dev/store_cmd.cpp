// zvk-dev store get|set|rm|dump DIR [KEY [VALUE]] and zvk-dev store fill DIR N:
// the application's store (box "ZevkaroData") in directory DIR.
#include <charconv>
#include <cstdio>
#include <iostream>

#include "commands.h"
#include "core/async/spawn.h"
#include "core/store/core_box_storage.h"

namespace zvk::dev {

namespace {

int usage() {
  std::fprintf(stderr, "usage: zvk-dev store get|set|rm|dump DIR [KEY [VALUE]] | store fill DIR N\n");
  return 2;
}

// Needs at least two words, checked by storeCommand. The coroutine holds args by reference, so the
// caller must keep them alive until it ends, as storeCommand does by running it to the end.
Task<int> run(const Args& args) {
  const std::string& verb = args[0];
  core::CoreBoxStorage storage({
      .directory = [dir = args[1]]() -> Task<std::string> { co_return dir; },
      .boxName = "ZevkaroData",
      .healthSink = [](const core::StorageHealth& health) {
        std::fprintf(stderr, "storage_health %s\n", health.signature().c_str());
      },
  });
  co_await storage.init();
  // Stops before any verb runs, so that "set" or "fill" cannot report success on a store that is
  // not kept on disk.
  if (!storage.isPersistent()) {
    auto info = storage.storageRecoveryInfo();
    std::fprintf(stderr, "zvk-dev store: %s cannot be opened on disk (%s)\n", args[1].c_str(),
                 info.contains("type") ? info["type"].c_str() : "unknown");
    co_return 1;
  }

  // The counts include the verb and DIR, so "get DIR KEY" is 3. A wrong count matches no branch
  // and reaches the usage text at the end, by then with the store already opened.
  if (verb == "get" && args.size() == 3) {
    auto value = co_await storage.getString(args[2]);
    if (!value) {
      std::fprintf(stderr, "zvk-dev store: no key %s\n", args[2].c_str());
      co_return 1;
    }
    std::cout << *value << std::endl;
    co_return 0;
  }
  if (verb == "set" && args.size() == 4) {
    co_await storage.setString(args[2], args[3]);
    co_return 0;
  }
  if (verb == "rm" && args.size() == 3) {
    co_await storage.remove(args[2]);
    co_return 0;
  }
  if (verb == "dump" && args.size() == 2) {
    Json all = Json::object();
    // Without a current box the object stays empty and "{}" is printed, still with exit code 0.
    if (auto box = storage.writes()->currentBox()) {
      for (auto& [key, value] : box->contents()) all[key] = value;
    }
    // The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would
    // throw and lose the whole dump.
    std::cout << all.dump(2, ' ', false, Json::error_handler_t::replace) << std::endl;
    co_return 0;
  }
  if (verb == "fill" && args.size() == 3) {
    long long count = 0;
    const auto& text = args[2];
    // Text that does not start with a number, one too large for long long and a negative one all
    // end in the usage text; 0 is accepted and writes nothing.
    if (std::from_chars(text.data(), text.data() + text.size(), count).ec != std::errc() || count < 0) {
      co_return usage();
    }
    for (long long i = 0; i < count; ++i) {
      const std::string key = "k" + std::to_string(i);
      // Writes are awaited one at a time, so keys appear in order: N = 3 stores k0=v0, k1=v1 and
      // k2=v2.
      co_await storage.setString(key, "v" + std::to_string(i));
      // Printed only once the write has completed: a reader may rely on it.
      std::cout << key << std::endl;
    }
    co_return 0;
  }
  co_return usage();
}

}  // namespace

int storeCommand(const Args& args) {
  if (args.size() < 2) return usage();
  asio::io_context io;
  try {
    return core::runToEnd(io, run(args));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zvk-dev store: %s\n", e.what());
    return 1;
  }
}

}  // namespace zvk::dev
