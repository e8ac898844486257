// The key-value text store that every persisted feature programs against.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "core/async/async.h"

namespace zvk::core {

// Raised by setString when the value was not stored.
class StorageWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class StorageInterface {
 public:
  virtual ~StorageInterface() = default;
  virtual Task<std::optional<std::string>> getString(std::string key) = 0;
  // Completes once the value is stored; throws StorageWriteError otherwise.
  virtual Task<void> setString(std::string key, std::string value) = 0;
  virtual Task<void> remove(std::string key) = 0;
  // Whether stored values survive a restart.
  virtual bool isPersistent() const = 0;
};

}  // namespace zvk::core
