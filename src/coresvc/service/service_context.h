// The service's one state record: install and data directories, the running
// core with its lease, and every handle and hold it owns.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "coresvc/paths/held_path.h"
#include "coresvc/platform/platform.h"

namespace zvk::coresvc {

// Waits of the service, in milliseconds.
struct ServiceTimings {
  uint32_t leaseMs = 10000;       // an unclaimed core lives this long after its owner's connection ends
  uint32_t idleMs = 2000;         // a connection that holds no lease is dropped after this silence
  uint32_t readyMs = 15000;       // a start waits this long for the core to listen
  uint32_t frameReadMs = 2500;
  uint32_t frameWriteMs = 1000;
  uint32_t sessionPollMs = 50;
  uint32_t loopPollMs = 200;
};

struct ServiceContext {
  explicit ServiceContext(Platform& p) : platform(p) {}
  ~ServiceContext();  // destroy_context
  ServiceContext(const ServiceContext&) = delete;
  ServiceContext& operator=(const ServiceContext&) = delete;

  Platform& platform;
  ServiceTimings timings;

  std::u16string install_dir;
  std::u16string data_dir;
  std::array<HeldPathCheck, 3> data_dir_holds;
  uint64_t owner = 0;
  uint64_t lease_deadline = 0;
  std::string controller_secret;
  uint32_t mixed_port = 0;
  uint32_t control_port = 0;
  std::u16string launch_path;
  std::string config_text;
  OwnedHandle core_process;
  OwnedHandle core_job;
  OwnedHandle launch_file;
  std::unique_ptr<LayoutHolds> layout_holds;
  std::vector<std::unique_ptr<HeldPathCheck>> rule_file_holds;
};

}  // namespace zvk::coresvc
