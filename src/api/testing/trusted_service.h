// The stand-in service of a test suite, started and its authority trusted by
// the app's TLS, so that fixtures can reach its https roots.
#pragma once

#include <memory>

#include "api/request/tls_policy.h"
#include "service/service.h"

namespace zvk::api::test_support {

inline std::unique_ptr<standins::StandinService> startTrustedService() {
  auto service = std::make_unique<standins::StandinService>();
  service->start();
  TlsPolicy::addTrustAnchorPem(service->authorityPem());
  return service;
}

}  // namespace zvk::api::test_support
