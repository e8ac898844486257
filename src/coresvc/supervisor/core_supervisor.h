// Starting, watching and stopping the proxy core for the client that owns it.
#pragma once

#include <cstdint>
#include <string>

#include "coresvc/json/json.h"
#include "coresvc/service/service_context.h"

namespace zvk::coresvc {

// A result word: "running", "busy", "acl", "config", "rule_acl", "storage",
// "launch", "cancelled", "core_exit" or "timeout".
std::string start_core(ServiceContext& ctx, JsonValue config, uint64_t clientId, Handle clientProcess);
bool launch_core(ServiceContext& ctx);
void stop_core(ServiceContext& ctx);
void poll_core(ServiceContext& ctx);
bool core_is_listening(Platform& p, uint32_t pid, uint32_t controlPort, uint32_t mixedPort);
bool core_process_running(ServiceContext& ctx);
std::string make_controller_secret(Platform& p);
std::u16string core_command_line(const ServiceContext& ctx);

}  // namespace zvk::coresvc
