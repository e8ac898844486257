// The failure toast and the troubleshooter's opener: one toast per failure
// key, one opening for a double tap, nothing while the troubleshooter is open.
#include <gtest/gtest.h>

#include "screens/node/probe/client_diagnostics.h"
#include "screens/testing/screen_harness.h"

namespace zvk::screens::probe {
namespace {

using testing::group;
using testing::node;
using testing::ScreenHarness;
using ui::Finder;

TEST(ClientDiagnostics, OneToastPerKeyOneOpeningAndSilenceWhileOpen) {
  ClientDiagnostics::resetForTests();
  ScreenHarness h;
  h.setNodeGroups({group("亚洲", {node(1, "东京 01", "NORMAL")})});
  h.open("/home/scaffold");
  const auto toasts = [&] { return h.d().count(Finder::key("diagnostics_toast")); };
  ClientDiagnostics::showClientDiagnosticsFailure("连接失败，请重试", std::string("attempt-1"));
  ClientDiagnostics::showClientDiagnosticsFailure("连接失败，请重试", std::string("attempt-1"));
  h.d().pump();
  EXPECT_EQ(toasts(), 1u) << "two failures of one attempt";
  const auto depth = h.d().nav().depth();
  h.d().tap(Finder::key("diagnostics_toast_button"));
  EXPECT_EQ(h.d().nav().topPath(), "/node/diagnostics");
  EXPECT_EQ(h.d().nav().depth(), depth + 1);
  EXPECT_TRUE(ClientDiagnostics::isOpen());

  // While it is open: no toast, and the probe's button opens nothing.
  ClientDiagnostics::showClientDiagnosticsFailure("连接失败，请重试", std::string("attempt-2"));
  h.d().run(ClientDiagnostics::openClientDiagnostics(&h.d().nav(), false));
  h.d().pump();
  EXPECT_EQ(toasts(), 0u);
  EXPECT_EQ(h.d().nav().depth(), depth + 1);

  h.d().back();
  h.d().pump();
  EXPECT_FALSE(ClientDiagnostics::isOpen());
  ClientDiagnostics::showClientDiagnosticsFailure("连接失败，请重试", std::string("attempt-3"));
  h.d().pump();
  EXPECT_EQ(toasts(), 1u) << "a new attempt after it closed";
  // The toast goes after 6.5 s.
  h.d().advance(std::chrono::milliseconds(6600));
  EXPECT_EQ(toasts(), 0u);
  ClientDiagnostics::resetForTests();
}

}  // namespace
}  // namespace zvk::screens::probe
