#include "core/settings/settings.h"

namespace zvk::core {

namespace {
std::unique_ptr<CoreSettings>& slot() {
  static std::unique_ptr<CoreSettings> settings;
  return settings;
}
}  // namespace

Task<void> Settings::init(std::shared_ptr<StorageInterface> storage) {
  if (!storage) throw std::invalid_argument("Settings.init: the application store is not set");
  auto settings = std::make_unique<CoreSettings>(std::move(storage));
  co_await settings->init();
  slot() = std::move(settings);
}

bool Settings::initialized() { return slot() != nullptr; }

CoreSettings& Settings::instance() {
  if (!slot()) throw SettingsNotInitialized();
  return *slot();
}

void Settings::reset() { slot().reset(); }

}  // namespace zvk::core
