// The application's static front to its one CoreSettings.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/settings/core_settings.h"

namespace zvk::core {

// Raised by every Settings operation before Settings::init.
class SettingsNotInitialized : public std::logic_error {
 public:
  SettingsNotInitialized() : std::logic_error("Settings is not initialized") {}
};

class Settings {
 public:
  // Builds and loads the settings over the application's store; throws
  // std::invalid_argument when there is no store.
  static Task<void> init(std::shared_ptr<StorageInterface> storage);

  static Json getSystem(std::string_view key) { return instance().getSystem(key); }
  static Json getNode(std::string_view key) { return instance().getNode(key); }
  static Json getUser(std::string_view key) { return instance().getUser(key); }

  static Task<void> setSystem(std::string key, Json value) {
    return instance().setSystem(std::move(key), std::move(value));
  }
  static Task<void> setNode(std::string key, Json value) { return instance().setNode(std::move(key), std::move(value)); }
  static Task<void> setUser(std::string key, Json value) { return instance().setUser(std::move(key), std::move(value)); }

  static bool initialized();
  static CoreSettings& instance();
  // Forgets the instance (tests start from an uninitialised front).
  static void reset();
};

}  // namespace zvk::core
