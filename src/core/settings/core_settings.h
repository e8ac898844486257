// The application's three preference maps (system, node, user): loaded once
// from the store over the default tables, read from memory, and written back
// whole on every change.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/async.h"
#include "core/store/storage_interface.h"
#include "core/util/json.h"

namespace zvk::core {

class CoreSettings {
 public:
  explicit CoreSettings(std::shared_ptr<StorageInterface> storage);

  // Loads the three maps; a missing or malformed stored object gives the defaults.
  Task<void> init();
  // The store keys whose stored text was no JSON object at init (their defaults are in use).
  const std::vector<std::string>& unreadableMaps() const { return unreadable_; }

  // The value in that map, or null.
  Json getSystem(std::string_view key) const { return lookup(systemSettings_, key); }
  Json getNode(std::string_view key) const { return lookup(nodeSettings_, key); }
  Json getUser(std::string_view key) const { return lookup(userSettings_, key); }

  // Sets the value in memory at once, then stores the whole map; throws the
  // store's error when the write fails (the value stays in memory).
  Task<void> setSystem(std::string key, Json value);
  Task<void> setNode(std::string key, Json value);
  Task<void> setUser(std::string key, Json value);

  const Json& systemSettings() const { return systemSettings_; }
  const Json& nodeSettings() const { return nodeSettings_; }
  const Json& userSettings() const { return userSettings_; }

  static const Json& systemDefaults();
  static const Json& nodeDefaults();
  static const Json& userDefaults();

 private:
  static Json lookup(const Json& map, std::string_view key);
  Task<void> load(const char* storeKey, const Json& defaults, Json& target);
  Task<void> store(const char* storeKey, Json& map, std::string key, Json value);

  std::shared_ptr<StorageInterface> storage_;
  Json userSettings_ = Json::object();
  Json nodeSettings_ = Json::object();
  Json systemSettings_ = Json::object();
  std::vector<std::string> unreadable_;
};

}  // namespace zvk::core
