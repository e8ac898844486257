// Reading the service's maps as the account and plan screens do: absent or
// mistyped values read as empty, and names the service gives for pictures
// become asset paths only when they are plain names.
#pragma once

#include <optional>
#include <string>

#include "core/util/json.h"

namespace zvk::screens {

// The text under the key; numbers in their JSON form; else the default.
std::string textOf(const Json& map, const char* key, const std::string& def = {});
bool boolOf(const Json& map, const char* key);
// A whole number, or a number or numeric text rounded down; else the default.
std::int64_t intOf(const Json& map, const char* key, std::int64_t def = 0);
// A number or numeric text; nullopt otherwise.
std::optional<double> numberOf(const Json& map, const char* key);
// The map (or list) under the key, or null.
const Json& memberOf(const Json& map, const char* key);

// Letters, digits, "-" and "_" only, not empty: a name the service may give
// for one of the application's pictures.
bool isPlainAssetName(const std::string& name);
// prefix + name + suffix for a plain name, else nullopt (no picture).
std::optional<std::string> assetPath(const std::string& prefix, const std::string& name,
                                     const std::string& suffix = ".png");

}  // namespace zvk::screens
