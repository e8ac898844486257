// The pictures the screens name by asset path ("assets/images/logo_page.png",
// the guide's, the tabs' and the flags), built into the library. The web
// surface serves them under its token with the rest of the page.
#pragma once

#include <optional>
#include <string>

namespace zvk::shell {

class AppAssets {
 public:
  // The bytes of an asset, or nullopt for a path that names none.
  static std::optional<std::string> find(const std::string& path);
};

}  // namespace zvk::shell
