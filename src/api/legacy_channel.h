// The legacy encrypted channel's cipher as the request entry uses it.
#pragma once

#include <string>
#include <string_view>

namespace zvk::api::legacy {

// A fresh app token.
std::string appToken();
// The cipher text of the payload.
std::string seal(std::string_view payload);
// The plain text of an answer: binary cipher bytes, or cipher text.
std::string open(const std::string& body, bool binary);

}  // namespace zvk::api::legacy
