// Windows-form path arithmetic, kept portable.
#pragma once

#include <string>

namespace zvk::coresvc {

// What GetFullPathNameW makes of a path: for a drive-absolute path "." and ".."
// resolved, doubled separators collapsed and "/" turned into "\"; any other
// form (relative, UNC, device namespace) comes back changed, so that a caller
// comparing it with the input refuses it.
std::u16string full_path_name(const std::u16string& path);

}  // namespace zvk::coresvc
