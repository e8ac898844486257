// The text that both encrypted channels carry: headers JSON, method, path and
// parameters JSON, joined by a separator.
#pragma once

#include <string>
#include <string_view>

namespace zvk::core {

inline constexpr std::string_view kPayloadSeparator = "~!_*_!~";

// A JSON text with every "~" written as \u007e. "~" can only stand inside a
// JSON string, where the escape reads back as the same text; no value can then
// contain the separator and shift the fields the service reads.
std::string escapeTilde(std::string_view jsonText);

// headers + sep + method + sep + path + sep + body, both JSON texts escaped.
std::string joinPayload(std::string_view headersJson, std::string_view method, std::string_view path,
                        std::string_view bodyJson);

}  // namespace zvk::core
