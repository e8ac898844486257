// A small in-memory store for tests: records every operation and can delay
// each one on the clock, refuse writes, or answer a different read-back.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "core/async/clock.h"
#include "core/store/storage_interface.h"

namespace zvk::core {

// Every operation keeps one order: wait, log to ops, then act, so ops lists calls in the order
// their delays ended. The fields are public, so a test can seed, switch and inspect them directly.
class MemoryStorageForTests final : public StorageInterface {
 public:
  Task<std::optional<std::string>> getString(std::string key) override {
    co_await pause();
    ops.push_back("get " + key);
    // The override wins over values, but for readBackKey alone; other keys still answer from the
    // map.
    if (readBackOverride && key == readBackKey) co_return *readBackOverride;
    const auto found = values.find(key);
    if (found == values.end()) co_return std::nullopt;
    co_return found->second;
  }
  Task<void> setString(std::string key, std::string value) override {
    co_await pause();
    ops.push_back("set " + key + "=" + value);
    // A refused write is already in ops, while values keeps its old entry.
    if (failWrites) throw StorageWriteError("write refused");
    values[key] = std::move(value);
  }
  Task<void> remove(std::string key) override {
    co_await pause();
    ops.push_back("rm " + key);
    values.erase(key);
  }
  bool isPersistent() const override { return persistent; }

  std::map<std::string, std::string> values;
  std::vector<std::string> ops;
  bool persistent = true;
  bool failWrites = false;
  std::chrono::milliseconds delay{0};
  std::optional<std::string> readBackOverride;
  std::string readBackKey;

 private:
  Task<void> pause() {
    // With the default zero delay the clock is not touched.
    if (delay.count() > 0) co_await Clock::current().sleep(delay);
  }
};

}  // namespace zvk::core
