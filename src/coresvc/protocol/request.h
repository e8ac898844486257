// Requests on the pipe, their replies, and the lease that ties a running core
// to the logon session that started it.
#pragma once

#include <cstdint>
#include <string_view>

#include "coresvc/json/json.h"
#include "coresvc/service/service_context.h"

namespace zvk::coresvc {

bool parse_request(std::string_view text, JsonValue& out);
JsonValue handle_request(ServiceContext& ctx, JsonValue request, uint64_t clientId, Handle clientProcess);
bool claim_lease(ServiceContext& ctx, uint64_t clientId, uint64_t now);

}  // namespace zvk::coresvc
