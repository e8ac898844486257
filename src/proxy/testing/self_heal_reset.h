// Self-heal's process-wide state, cleared between the tests that heal a connection.
#pragma once

#include "proxy/reports/connection_diagnostics.h"
#include "proxy/reports/protocol_reports.h"
#include "proxy/self_heal/failover_reports.h"
#include "proxy/self_heal/failover_session.h"
#include "proxy/self_heal/probe_targets.h"
#include "proxy/self_heal/self_heal.h"

namespace zvk::proxy::testing {

inline void resetSelfHealForTests() {
  ProtocolReports::resetForTests();
  ConnectionDiagnostics::resetForTests();
  FailoverSession::resetForTests();
  FailoverReports::resetForTests();
  ProbeTargets::resetForTests();
  SelfHeal::resetForTests();
}

}  // namespace zvk::proxy::testing
