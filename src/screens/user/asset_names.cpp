/*
 * Checks that a picture name has 1 to 64 plain characters and builds its path around it.
 */
#include "screens/user/asset_names.h"

#include <cctype>

namespace zvk::screens {

bool isPlainAssetName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  // unsigned, because std::isalnum is undefined for a negative char.
  for (unsigned char c : name) {
    if (!(std::isalnum(c) || c == '-' || c == '_')) return false;
  }
  return true;
}

std::optional<std::string> assetPath(const std::string& prefix, const std::string& name, const std::string& suffix) {
  if (!isPlainAssetName(name)) return std::nullopt;
  return prefix + name + suffix;
}

}  // namespace zvk::screens
