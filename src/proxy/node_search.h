// Search texts of nodes: the flag token that a node's image names.
#pragma once

#include <string>
#include <string_view>

namespace zvk::proxy::node_search {

// A short local flag code (1 to 9 characters, not starting with "http") in
// lower case; otherwise the last path segment of the image URL without its
// extension, in lower case; "" for an empty text, an empty last segment or a
// text that is no URI. Never fails.
std::string extractImageCountryToken(std::string_view image);

}  // namespace zvk::proxy::node_search
