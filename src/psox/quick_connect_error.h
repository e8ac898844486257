// The one-word failure of a quick-connect rebuild or refresh ("invalid_node", "api_size", ...).
#pragma once

#include <stdexcept>
#include <string>

namespace zvk::psox {

class QuickConnectError : public std::runtime_error {
 public:
  explicit QuickConnectError(const std::string& word) : std::runtime_error(word) {}
  std::string word() const { return what(); }
};

}  // namespace zvk::psox
