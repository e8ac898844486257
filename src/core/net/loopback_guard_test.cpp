// Linked into every library's tests: a test that looked up or dialled
// anything off loopback under ZVK_LOOPBACK_ONLY fails, even when it
// swallowed the error (tests that expect a refusal clear it).
#include <gtest/gtest.h>

#include "core/net/loopback_rule.h"

namespace zvk::core {
namespace {

// CTest runs each test in its own process, so the run's end is the test's.
class LoopbackGuard : public ::testing::Environment {
  void TearDown() override {
    for (const auto& what : LoopbackRule::refusals()) ADD_FAILURE() << "left loopback: " << what;
  }
};

[[maybe_unused]] const auto* const installed = ::testing::AddGlobalTestEnvironment(new LoopbackGuard);

}  // namespace
}  // namespace zvk::core
