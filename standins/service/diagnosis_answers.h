// What the stand-in answers for the endpoint probe and the service diagnosis:
// the server time in the service's zone and answers of a chosen length.
#pragma once

#include <cstdint>
#include <string>

#include "nlohmann/json.hpp"

namespace zvk::standins {

// "2026-01-01 08:00:05": the time in UTC+8, without zone, as the service writes it.
std::string serviceZoneTimeText(std::int64_t wallMs);

// The data with app_image_text_data.server_time set, unless wallMs is 0.
nlohmann::ordered_json withServerTime(std::int64_t wallMs, nlohmann::ordered_json data);

// {"code":CODE,"data":{},"message":"xx…"} (data null unless code is 0), padded
// to length characters; never shorter than without padding.
std::string answerOfLength(int code, int length);

}  // namespace zvk::standins
