#include "api/legacy_channel.h"

#include <stdexcept>

namespace zvk::api::legacy {

std::string appToken() { return {}; }

std::string seal(std::string_view) { throw std::runtime_error("legacy cipher unavailable"); }

std::string open(const std::string&, bool) { throw std::runtime_error("legacy cipher unavailable"); }

}  // namespace zvk::api::legacy
