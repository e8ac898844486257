// One pipe connection: who the caller is, and its requests one frame at a time.
#pragma once

#include <cstdint>
#include <string>

#include "coresvc/paths/held_path.h"
#include "coresvc/service/service_context.h"

namespace zvk::coresvc {

// The caller's identity: its logon session (0 = refused), its process, and the
// hold on the runner's program file that the check passed over.
struct ClientIdentity {
  uint64_t id = 0;
  OwnedHandle process;
  HeldPathCheck runnerHold;
};

ClientIdentity identify_client(ServiceContext& ctx);
bool process_image_is(Platform& p, Handle process, const std::u16string& path);
void serve_client(ServiceContext& ctx);

}  // namespace zvk::coresvc
