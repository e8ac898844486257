/*
 * Serves one connected client from identification to disconnect. identify_client returns a zero id
 * unless the caller runs the expected program file, and serve_client then does nothing. Otherwise
 * the loop polls the core, reads a frame, has it handled and writes the reply until the client,
 * the idle limit or the stop event ends it. On the way out a live lease is given a deadline.
 */
#include "coresvc/pipe/client_session.h"

#include "coresvc/log/service_log.h"
#include "coresvc/pipe/frame.h"
#include "coresvc/protocol/request.h"
#include "coresvc/service/names.h"
#include "coresvc/supervisor/core_supervisor.h"
#include "coresvc/util/wide_text.h"

namespace zvk::coresvc {

bool process_image_is(Platform& p, Handle process, const std::u16string& path) {
  auto image = p.processImagePath(process);
  return image && image->size() < 260 && equals_ignore_case(*image, path);
}

// The id is assigned last, so each early return leaves it 0 and the caller is refused.
ClientIdentity identify_client(ServiceContext& ctx) {
  Platform& p = ctx.platform;
  ClientIdentity client;
  auto pid = p.clientProcessId();
  if (!pid || *pid == 0) return client;
  // Only <app>\bin is cut to <app>; any other layout has no runner.
  if (ctx.install_dir.size() < 5 || !ends_with_ignore_case(ctx.install_dir, u"\\bin")) return client;
  client.process = OwnedHandle(p, p.openProcess(*pid));
  if (!client.process.held()) return client;
  std::u16string runner = ctx.install_dir.substr(0, ctx.install_dir.size() - 4) + u"\\" + kRunnerFileName;
  // The runner's program file is checked and held like the other install files.
  if (!hold_path(p, client.runnerHold, runner, heldFile())) return client;
  if (!process_image_is(p, client.process.get(), runner)) return client;
  client.id = p.processLogonId(client.process.get()).value_or(0);
  return client;
}

void serve_client(ServiceContext& ctx) {
  Platform& p = ctx.platform;
  ClientIdentity client = identify_client(ctx);
  if (client.id == 0) return;
  uint64_t lastActivity = p.tickCount();
  while (!p.stopSet()) {
    if (p.processEnded(client.process.get())) break;
    // Runs on each pass, also while the client is silent, so the core is looked after between
    // requests.
    poll_core(ctx);
    auto available = p.peekAvailable();
    if (!available) break;
    if (*available == 0) {
      // An owner with no deadline set has a live lease, and such a session may stay silent past
      // idleMs.
      bool holdsLease = ctx.owner != 0 && ctx.lease_deadline == 0;
      if (!holdsLease && p.tickCount() - lastActivity > ctx.timings.idleMs) break;
      p.waitStop(ctx.timings.sessionPollMs);
      continue;
    }
    std::string body;
    // A bad frame ends the session because the start of the next one is no longer known. A bad
    // message inside a whole frame only gets an error reply.
    if (!read_frame(p, body, ctx.timings.frameReadMs, kMaxFrame)) {
      log_event(ctx, "bad_frame");
      break;
    }
    JsonValue request;
    JsonValue reply;
    if (parse_request(body, request)) {
      reply = handle_request(ctx, std::move(request), client.id, client.process.get());
    } else {
      log_event(ctx, "bad_message");
      reply = JsonValue::object();
      json_put_string(reply, "result", "config");
    }
    if (!write_frame(p, json_serialize(reply), ctx.timings.frameWriteMs)) break;
    lastActivity = p.tickCount();
  }
  // Reached however the loop ends. A deadline that is already running is not extended.
  if (ctx.owner != 0 && ctx.lease_deadline == 0) ctx.lease_deadline = p.tickCount() + ctx.timings.leaseMs;
}

}  // namespace zvk::coresvc
