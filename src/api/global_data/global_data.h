// Pieces of the global-data fetch that are pure functions of their input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/async.h"
#include "core/async/cancel_token.h"
#include "core/util/json.h"

namespace zvk::api::global_data {

// "UTC+08:00", or "Asia/Shanghai;UTC+08:00" when the zone has a name.
std::string timezoneHeaderValue(std::int64_t offsetSeconds, std::string_view zoneName);

// The fields a fields text asks for: empty for "ALL" (any case), the comma
// split of a non-empty text, otherwise what the refresh policy chooses.
std::vector<std::string> requestedFields(const std::string& fields);

// Lays the data of a partial answer over the cached data: an empty user,
// node, product or FAQ list does not wipe a cached one, maps merge deeply.
// requested are the fields asked for. Throws on malformed input.
Json mergeData(const Json& cachedData, Json freshData, const std::vector<std::string>& requested);

}  // namespace zvk::api::global_data
