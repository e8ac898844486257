/*
 * Forwards text operations to a write layer that init() creates by connecting to the configured
 * box. Until that pointer is set, reads find nothing, removals do nothing and writes throw. Reads
 * and removals hide errors from the caller, while setString() lets them through so that a lost
 * write is noticed.
 */
#include "core/store/core_box_storage.h"

#include "core/util/json_fields.h"
#include "core/util/tools.h"

namespace zvk::core {

CoreBoxStorage::CoreBoxStorage(CoreBoxStorageConfig config) : config_(std::move(config)) {}

Task<void> CoreBoxStorage::init() {
  fs::FileSystem& fs = config_.fileSystem ? *config_.fileSystem : fs::FileSystem::system();
  writes_ = co_await box::BoxWrites::connect(config_.boxName, config_.healthSink, config_.directory,
                                             config_.migrationHook, fs);
}

Task<std::optional<std::string>> CoreBoxStorage::getString(std::string key) {
  if (!writes_) co_return std::nullopt;
  try {
    auto value = co_await writes_->read(std::move(key));
    if (!value || value->is_null()) co_return std::nullopt;
    // Text must be returned before the JSON branch, or dump() would add quotes. The replace
    // handler there substitutes invalid UTF-8, because a throw would end in the catch below and
    // look like a missing key.
    if (value->is_string()) co_return value->get<std::string>();
    // Older data files may hold maps and lists: handed out as JSON text.
    if (value->is_object() || value->is_array()) co_return value->dump(-1, ' ', false, Json::error_handler_t::replace);
    co_return field::textOf(*value);
  } catch (...) {
    co_return std::nullopt;
  }
}

Task<void> CoreBoxStorage::setString(std::string key, std::string value) {
  if (!writes_) throw StorageWriteError("Storage is not initialized");
  co_await writes_->put(std::move(key), std::move(value));
}

Task<void> CoreBoxStorage::remove(std::string key) {
  if (!writes_) co_return;
  try {
    co_await writes_->remove(std::move(key));
  } catch (...) {
  }
}

Task<void> CoreBoxStorage::clear() {
  if (!writes_) co_return;
  try {
    co_await writes_->clear();
  } catch (...) {
  }
}

bool CoreBoxStorage::isPersistent() const { return writes_ && writes_->isPersistent(); }
bool CoreBoxStorage::isEphemeralStorage() const { return writes_ && writes_->isEphemeral(); }

Task<bool> CoreBoxStorage::ensurePersistent() {
  if (!writes_) co_return false;
  // Unlike remove() and clear(), this has no catch, so an exception from the write layer reaches
  // the caller.
  co_return co_await writes_->ensurePersistent();
}

StorageRecoveryInfo CoreBoxStorage::storageRecoveryInfo() const {
  if (!writes_ || !writes_->recoveryInfo()) return {};
  return *writes_->recoveryInfo();
}

}  // namespace zvk::core
