#pragma once

#include <cstdint>
#include <string>

namespace zvk::core {

class Datetime {
 public:
  // Current Unix time in whole seconds.
  static std::int64_t time();
  // Local wall-clock time as HH:mm:ss, a point and `digits` digits of the
  // second's fraction (0 gives "HH:mm:ss.").
  static std::string timeFormatted(int digits = 3);
};

}  // namespace zvk::core
