// Search texts of nodes: what the node filters match against.
#pragma once

#include <string>
#include <string_view>

#include "core/util/json.h"

namespace zvk::psox::node_search {

// A short local flag code (1 to 9 characters, not starting with "http") in
// lower case; otherwise the last path segment of the image URL without its
// extension, in lower case; "" for an empty text, an empty last segment or a
// text that is no URI. Never fails.
std::string extractImageCountryToken(std::string_view image);

// The lower-case text the node filters search in: name, country name, image
// URL, flag token and tags, the non-empty ones joined by single spaces.
std::string buildNodeSearchableText(const Json& node);

}  // namespace zvk::psox::node_search
