// An in-memory StorageInterface for tests of the stored features: values live
// in a map; every operation is recorded, and each can be delayed on the clock,
// writes refused, or one key's read-back answered differently.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/async/clock.h"
#include "core/store/storage_interface.h"

namespace zvk::core {

class MemoryStorage final : public StorageInterface {
 public:
  Task<std::optional<std::string>> getString(std::string key) override {
    co_await pause();
    ops.push_back("get " + key);
    if (readBackOverride && key == readBackKey) co_return *readBackOverride;
    auto it = values.find(key);
    co_return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  Task<void> setString(std::string key, std::string value) override {
    co_await pause();
    ops.push_back("set " + key + "=" + value);
    ++writes;
    if (failWrites) throw StorageWriteError("Storage write failed (other)");
    values[std::move(key)] = std::move(value);
  }
  Task<void> remove(std::string key) override {
    co_await pause();
    ops.push_back("rm " + key);
    values.erase(key);
  }
  bool isPersistent() const override { return persistent; }

  std::map<std::string, std::string> values;
  std::vector<std::string> ops;
  int writes = 0;
  bool persistent = false;
  bool failWrites = false;
  std::chrono::milliseconds delay{0};
  std::optional<std::string> readBackOverride;
  std::string readBackKey;

 private:
  Task<void> pause() {
    if (delay.count() > 0) co_await Clock::current().sleep(delay);
  }
};

}  // namespace zvk::core
