/*
 * Looks up a picture built into the library by its path and hands out a copy of its bytes.
 */
#include "shell/app_assets.h"

#include "ui/web/web_surface.h"

namespace zvk::shell {

// Generated from assets/images (see CMakeLists.txt).
const ui::WebAsset* findAppPicture(const std::string& path);

std::optional<std::string> AppAssets::find(const std::string& path) {
  const ui::WebAsset* asset = findAppPicture(path);
  if (!asset) return std::nullopt;
  // The size is given because picture data may contain zero bytes.
  return std::string(reinterpret_cast<const char*>(asset->data), asset->size);
}

}  // namespace zvk::shell
