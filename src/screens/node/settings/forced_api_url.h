// What the forced API root's sheet shows while the user types.
#pragma once

#include <string>

namespace zvk::screens::settings {

// The text with every space removed, then trimmed: counted, checked and stored so.
std::string cleanForcedApiUrl(const std::string& typed);

struct ForcedApiCheck {
  enum class Tone { neutral, valid, invalid };
  Tone tone = Tone::neutral;
  std::string status = "留空则使用默认接口地址";
  std::string counter;  // "12/200"
};
ForcedApiCheck checkForcedApiUrl(const std::string& typed);

}  // namespace zvk::screens::settings
