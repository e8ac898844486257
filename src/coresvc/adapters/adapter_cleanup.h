// The service's own TUN adapter names, and the removal of left-over adapters.
#pragma once

#include <string>

#include "coresvc/platform/platform.h"

namespace zvk::coresvc {

inline constexpr char16_t kAdapterBaseName[] = u"zevkaro-tun";

// Matching adapters, or -1 when the enumeration fails.
int count_adapters(Platform& p, const std::u16string& name);
void remove_adapter(Platform& p, const std::u16string& name, uint32_t timeoutMs);
void remove_adapters(Platform& p);
std::u16string choose_adapter_name(Platform& p);

}  // namespace zvk::coresvc
