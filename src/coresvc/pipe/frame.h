// Frames on the pipe: a 4-byte little-endian length (1 to 16 MiB), then the
// body. Whole frames must arrive before one deadline; the stop event ends any
// transfer at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "coresvc/platform/platform.h"

namespace zvk::coresvc {

enum class IoDirection { read, write };

bool transfer_with_deadline(Platform& p, char* buf, std::size_t n, IoDirection dir, uint64_t deadline);
bool read_frame(Platform& p, std::string& body, uint32_t timeoutMs, std::size_t maxLength);
bool write_frame(Platform& p, std::string_view body, uint32_t timeoutMs);

}  // namespace zvk::coresvc
