// gzip (RFC 1952) through zlib: deflate level 6, memory level 8, window bits
// 15, default strategy.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zvk::diag {

// Throws std::runtime_error when zlib fails.
std::string gzip(std::string_view data);
// Nothing for bytes that are not one complete gzip member, or that would
// inflate past the limit.
std::optional<std::string> gunzip(std::string_view data, std::size_t limit = 16u << 20);

}  // namespace zvk::diag
