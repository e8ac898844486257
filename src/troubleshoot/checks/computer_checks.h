// The checks of the computer and the installation: the judgement of each is a
// pure function of its platform answer (and its dependencies' results).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "troubleshoot/platform/windows_diag_platform.h"
#include "troubleshoot/checks/fix_maker.h"
#include "troubleshoot/diag_types.h"

namespace zvk::troubleshoot::checks {

// W1: the two connectivity pages fetched without the proxy.
DiagResult judgeInternet(const std::array<int, 2>& statuses);

// W2: the official API.
DiagResult judgeBackend(const api::ServiceDiagnosis& backend);

// W3: the clock. The offset is W2's "clock_offset_s" (whole seconds only) on
// a first run, a new backend answer's on a recheck.
std::optional<std::int64_t> backendClockOffset(const DiagCheckContext& context);
DiagResult judgeClock(std::optional<std::int64_t> offsetSeconds, const FixMaker& fixes);

// W4: the core file.
DiagResult judgeCoreFile(const WindowsCoreResult& core, const FixMaker& fixes);
// The three steps for a core file security software may have quarantined.
std::vector<std::string> quarantineSteps();

// W5: a loopback connection's socket error.
DiagResult judgeLoopback(int socketError, const FixMaker& fixes);

// W7: the mixed and control ports.
DiagResult judgePorts(const WindowsPortsResult& ports, const FixMaker& fixes);

// W8: the keys of running security and VPN software.
DiagResult judgeSoftware(const std::vector<std::string>& keys);

// W9: the Windows proxy setting's state word.
DiagResult judgeSystemProxy(const std::string& state, const FixMaker& fixes);

// W10: TUN, judged only while TUN is on in the node settings.
DiagResult tunOffResult();
DiagResult judgeTun(const std::optional<WindowsTunResult>& tun, const FixMaker& fixes);

}  // namespace zvk::troubleshoot::checks
