#include "proxy/proxy_service.h"

#include "core/async/clock.h"

namespace zvk::proxy {

void ProxyService::resetForTests() { s_ = Statics{}; }

bool ProxyService::noteSlowReportQueued() {
  const auto now = core::Clock::current().wallMs();
  if (s_.lastSlowReportMs && now - *s_.lastSlowReportMs < 60'000) return false;
  s_.lastSlowReportMs = now;
  s_.precededBySlowReport = true;
  return true;
}

}  // namespace zvk::proxy
