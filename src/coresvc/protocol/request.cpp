/*
 * Checks the shape of a JSON request, carries it out on the shared ServiceContext and builds the
 * reply. handle_request relies on parse_request having accepted the request, since it treats each
 * command it does not name as status. ctx.owner decides who may act, with 0 for nobody.
 */
#include "coresvc/protocol/request.h"

#include <string>

#include "coresvc/config/value_checks.h"
#include "coresvc/log/service_log.h"
#include "coresvc/service/names.h"
#include "coresvc/supervisor/core_supervisor.h"

namespace zvk::coresvc {

bool parse_request(std::string_view text, JsonValue& out) {
  if (!json_parse(text, out)) return false;
  const JsonValue& cmd = json_member(out, "cmd");
  if (cmd.isString() && cmd.text == "start") {
    return has_only_keys(out, {"cmd", "config"}) && json_member(out, "config").isObject();
  }
  return has_only_keys(out, {"cmd"}) && is_one_of(cmd, {"version", "stop", "status"});
}

// Makes the client the owner and clears the deadline. With a deadline of 5000, a claim at 4999
// succeeds and one at 5000 is refused.
bool claim_lease(ServiceContext& ctx, uint64_t clientId, uint64_t now) {
  if (clientId == 0) return false;
  if (ctx.owner != 0 && ctx.owner != clientId) return false;
  if (ctx.lease_deadline != 0 && now >= ctx.lease_deadline) return false;
  ctx.owner = clientId;
  ctx.lease_deadline = 0;
  return true;
}

JsonValue handle_request(ServiceContext& ctx, JsonValue request, uint64_t clientId, Handle clientProcess) {
  JsonValue reply = JsonValue::object();
  std::string cmd = json_member(request, "cmd").text;
  // Polled first, so the owner check below does not act on outdated state.
  poll_core(ctx);
  std::string word;
  if (cmd == "version") {
    json_put_string(reply, "result", "ok");
    json_put_string(reply, "version", std::string(kServiceVersion));
    return reply;
  }
  if (ctx.owner != 0 && ctx.owner != clientId) {
    word = "busy";
  } else if (cmd == "stop") {
    stop_core(ctx);
    word = "stopped";
  } else if (cmd == "start") {
    JsonValue config = std::move(request.members["config"]);
    word = start_core(ctx, std::move(config), clientId, clientProcess);
    if (ctx.owner == 0) {
      // A failed start leaves no core, no holds and no secret behind.
      stop_core(ctx);
      ctx.rule_file_holds.clear();
      ctx.layout_holds.reset();
      ctx.controller_secret.clear();
    }
    log_event(ctx, word);
  } else {  // status
    // A status request also renews the lease. Without the owner test, claim_lease would hand an
    // unowned context to whoever asks and report it as running.
    word = ctx.owner != 0 && claim_lease(ctx, clientId, ctx.platform.tickCount()) ? "running" : "idle";
  }
  json_put_string(reply, "result", word);
  if (word == "running") {
    json_put_string(reply, "auth", ctx.controller_secret);
    json_put_string(reply, "control", std::to_string(ctx.control_port));
    json_put_string(reply, "mixed", std::to_string(ctx.mixed_port));
  }
  return reply;
}

}  // namespace zvk::coresvc
