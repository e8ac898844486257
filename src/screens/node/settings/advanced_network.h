// The checks of the custom DNS and port sheet.
#pragma once

#include <string>

namespace zvk::screens::settings {

// Four dot-separated decimal parts of 0 to 255, none with a leading zero.
bool isValidIpv4(const std::string& text);
// The integer value of the trimmed text; 0 when it is not a number.
int portValue(const std::string& text);

// What a field shows while typing: its border and its help line.
struct FieldCheck {
  enum class Tone { neutral, valid, invalid };
  Tone tone = Tone::neutral;
  std::string help;
};
FieldCheck checkDns(const std::string& typed);
FieldCheck checkPort(const std::string& typed);

// The row's subtitle from the stored DNS and port (0: none).
std::string advancedNetworkSubtitle(const std::string& dns, std::int64_t port);

}  // namespace zvk::screens::settings
