// An in-memory StorageInterface for tests of the stored features: values live
// in a map, and writes can be made to fail.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "core/store/storage_interface.h"

namespace zvk::core {

class MemoryStorage final : public StorageInterface {
 public:
  Task<std::optional<std::string>> getString(std::string key) override {
    auto it = values.find(key);
    co_return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  Task<void> setString(std::string key, std::string value) override {
    ++writes;
    if (failWrites) throw StorageWriteError("Storage write failed (other)");
    values[std::move(key)] = std::move(value);
    co_return;
  }
  Task<void> remove(std::string key) override {
    values.erase(key);
    co_return;
  }
  bool isPersistent() const override { return false; }

  std::map<std::string, std::string> values;
  bool failWrites = false;
  int writes = 0;
};

}  // namespace zvk::core
