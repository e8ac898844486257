#include "core/settings/core_settings.h"
#include "core/util/json_parse.h"

#include <boost/asio/experimental/awaitable_operators.hpp>

namespace zvk::core {

namespace {
constexpr const char* kSystemKey = "systemSettings";
constexpr const char* kNodeKey = "nodeSettings";
constexpr const char* kUserKey = "userSettings";
}  // namespace

const Json& CoreSettings::systemDefaults() {
  static const Json defaults = {
      {"systemOpenOnStart", false}, {"globalInitTime", 0},    {"currentInitTime", 0},
      {"cloudApiUrl", ""},          {"cloudApiUrlF1", ""},    {"cloudApiUrlF2", ""},
      {"developerOptions", false},  {"forcedApiUrl", ""},     {"cloudApiFailCount", 0},
      {"cloudApiLastOkAt", 0},      {"cloudApiLastSource", ""},
  };
  return defaults;
}

const Json& CoreSettings::nodeDefaults() {
  static const Json defaults = {
      {"nodeAllowLanConnect", false},
      {"nodeAutoConnectOnOpen", true},
      {"nodeLogEnabled", false},
      {"nodeLogLevel", "info"},
      {"nodeHomeSearchKeyword", ""},
      {"nodeHomeOnlyShowCollected", false},
      {"nodeHomeSelectedCategories", nullptr},
      {"nodeHomeSelectedCountries", nullptr},
      {"nodeHomeSelectedTags", nullptr},
      {"nodeHomeSelectedRates", nullptr},
  };
  return defaults;
}

const Json& CoreSettings::userDefaults() {
  static const Json defaults = {
      {"userInfoShowRawPassword", false},
      {"userMessageFilterOnlyShowUnread", false},
  };
  return defaults;
}

CoreSettings::CoreSettings(std::shared_ptr<StorageInterface> storage) : storage_(std::move(storage)) {}

Task<void> CoreSettings::init() {
  using namespace asio::experimental::awaitable_operators;
  co_await (load(kUserKey, userDefaults(), userSettings_) && load(kNodeKey, nodeDefaults(), nodeSettings_) &&
            load(kSystemKey, systemDefaults(), systemSettings_));
}

Task<void> CoreSettings::load(const char* storeKey, const Json& defaults, Json& target) {
  std::optional<std::string> raw;
  try {
    raw = co_await storage_->getString(storeKey);
  } catch (...) {
    // An unreadable store counts as an empty one.
  }
  Json map = defaults;
  if (raw) {
    Json stored = core::parseJson(*raw);
    if (stored.is_object()) {
      for (auto& [key, value] : stored.items()) map[key] = std::move(value);
    } else {
      unreadable_.push_back(storeKey);
    }
  }
  target = std::move(map);
}

Json CoreSettings::lookup(const Json& map, std::string_view key) {
  auto it = map.find(key);
  return it == map.end() ? Json() : *it;
}

// Not a coroutine: the map changes and is encoded at the call, not when the
// caller first awaits, so the stored text is the map as of this set.
Task<void> CoreSettings::store(const char* storeKey, Json& map, std::string key, Json value) {
  map[std::move(key)] = std::move(value);
  std::string text = map.dump(-1, ' ', false, Json::error_handler_t::replace);
  return storage_->setString(storeKey, std::move(text));
}

Task<void> CoreSettings::setSystem(std::string key, Json value) {
  return store(kSystemKey, systemSettings_, std::move(key), std::move(value));
}
Task<void> CoreSettings::setNode(std::string key, Json value) {
  return store(kNodeKey, nodeSettings_, std::move(key), std::move(value));
}
Task<void> CoreSettings::setUser(std::string key, Json value) {
  return store(kUserKey, userSettings_, std::move(key), std::move(value));
}

}  // namespace zvk::core
