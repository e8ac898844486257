// Names the service gives for pictures become asset paths only when they are
// plain names.
#pragma once

#include <optional>
#include <string>

namespace zvk::screens {

// Letters, digits, "-" and "_" only, not empty: a name the service may give
// for one of the application's pictures.
bool isPlainAssetName(const std::string& name);
// prefix + name + suffix for a plain name, else nullopt (no picture).
std::optional<std::string> assetPath(const std::string& prefix, const std::string& name,
                                     const std::string& suffix = ".png");

}  // namespace zvk::screens
