#include "proxy/native_start_records.h"

#include <gtest/gtest.h>

namespace zvk::proxy {
namespace {

TEST(StartVpnResult, ReadsMapsBareBoolsAndAnythingElse) {
  struct Case {
    std::string name;
    Json reply;
    bool ok;
    std::string state, reason;
  };
  const std::vector<Case> cases = {
      {"ready", {{"state", "ready"}, {"reason", "ok"}}, true, "ready", "ok"},
      {"waiting", {{"state", "waiting"}}, true, "waiting", ""},
      {"empty state", {{"state", ""}, {"reason", "process_died"}}, false, "failed", "process_died"},
      {"no state", Json::object(), false, "failed", ""},
      {"older runner, true", true, true, "legacy_bool_true", "ok"},
      {"older runner, false", false, false, "legacy_bool_false", "legacy_bool_false"},
      {"none", nullptr, false, "exception", "null_or_unknown"},
      {"a list", Json::array({1}), false, "exception", "null_or_unknown"},
  };
  for (const auto& c : cases) {
    const auto r = StartVpnResult::fromNative(c.reply);
    EXPECT_EQ(r.ok, c.ok) << c.name;
    EXPECT_EQ(r.state, c.state) << c.name;
    EXPECT_EQ(r.reason, c.reason) << c.name;
  }
  EXPECT_TRUE(StartVpnResult::fromNative(true).apiReady);

  const auto full = StartVpnResult::fromNative({{"state", "failed"}, {"reason", "native_timeout"}, {"api_ready", 1},
                                                {"process_alive", true}, {"elapsed_ms", 20000.7}, {"error_code", "5"},
                                                {"detail", "core_process_alive=1"}, {"diag_residual_ticket", "x"}});
  EXPECT_FALSE(full.apiReady);  // only exactly true
  EXPECT_TRUE(full.processAlive);
  EXPECT_EQ(full.elapsedMs, 20000);
  EXPECT_EQ(full.errorCode, 5);
  EXPECT_EQ(full.diagnosticResidualTicket, 0);
  EXPECT_EQ(full.text(),
            "startVPN[state=failed reason=native_timeout apiReady=false processAlive=true elapsedMs=20000 errorCode=5 "
            "detail=core_process_alive=1]");
  EXPECT_EQ(full.toTagMap().at("startup_failure_category"), "native_timeout");
  EXPECT_EQ(full.toTagMap().at("start_process_alive"), "1");
}

TEST(StartVpnResult, ClassifiesFailures) {
  struct Case {
    Json reply;
    std::string category;
    bool cancelled;
  };
  const std::vector<Case> cases = {
      {{{"reason", "process_create_failed"}, {"error_code", 3}}, "core_missing", false},
      {{{"reason", "process_create_failed"}, {"error_code", 2}}, "core_missing", false},
      {{{"reason", "process_create_failed"}, {"error_code", 5}}, "process_create_failed", false},
      {{{"reason", "port_conflict"}, {"error_code", 1223}}, "user_cancelled", true},
      {{{"reason", "uac_cancelled"}}, "user_cancelled", true},
      {{{"reason", "process_died"}, {"stderr_tail", "\x1B[31mFATAL\x1B[0m configure tun interface: Cannot create a file when that file already exists."}},
       "tun_adapter_conflict", false},
      {{{"reason", "process_died"}, {"detail", "wintun: 对象已存在"}}, "tun_adapter_conflict", false},
      {{{"reason", "process_died"}, {"stderr_tail", "listen: file already exists"}}, "process_died", false},
      {{{"reason", "port_conflict"}}, "port_conflict", false},
      {{{"reason", "api_timeout_alive"}}, "control_api_pending", false},
      {{{"reason", "native_timeout"}}, "native_timeout", false},
  };
  for (const auto& c : cases) {
    const auto r = StartVpnResult::fromNative(c.reply);
    EXPECT_EQ(r.failureCategory(), c.category) << c.reply.dump();
    EXPECT_EQ(r.userCancelled(), c.cancelled) << c.reply.dump();
  }
}

TEST(StartVpnResult, TheDiagnosticFailureOfAReply) {
  using Issue = diag::WindowsStartupIssue;
  struct Case {
    Json reply;
    std::optional<StartDiagnosticFailure> expected;
  };
  const std::vector<Case> cases = {
      // A ready start whose core file another process holds still counts as failed.
      {{{"state", "ready"}, {"reason", "already_running"}, {"diag_file_error", 32}}, StartDiagnosticFailure{32, Issue::sharingViolation}},
      {{{"state", "ready"}, {"reason", "ok"}, {"error_code", 5}}, std::nullopt},
      {{{"state", "failed"}, {"reason", "unsafe_core_path"}, {"unsafe_detail", "core C:\\bin\\x.exe: open err=5"}},
       StartDiagnosticFailure{5, Issue::accessDenied}},
      // The core's output and the runner's last error log are read together.
      {{{"state", "failed"}, {"reason", "process_died"}, {"stderr_tail", "starting"}, {"last_error_log", "FATAL decode config: x"}},
       StartDiagnosticFailure{0, Issue::invalidConfig}},
      {{{"state", "failed"}, {"reason", "process_died"}, {"stderr_tail", "exit status 1"}}, std::nullopt},
      {Json(false), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(StartVpnResult::fromNative(c.reply).diagnosticFailure(), c.expected) << c.reply.dump();
}

TEST(NativeStartText, TunUsabilityAndAdapterConflicts) {
  struct Case {
    Json reply;
    bool unavailable;
  };
  const std::vector<Case> cases = {
      {{{"reason", "unsafe_core_path"}, {"unsafe_detail", "WINTUN.dll: acl"}}, true},
      {{{"reason", "unsafe_core_path"}, {"unsafe_detail", "zevkarosox64.exe"}}, false},
      {{{"reason", "process_died"}, {"core_error", "start inbound/tun[tun-in]: configure tun interface"}}, true},
      {{{"reason", "process_died"}, {"stderr_tail", "\x1B[31mERROR\x1B[0m TUN-IN failed"}}, true},
      {{{"reason", "uac_cancelled"}, {"stderr_tail", "wintun"}}, false},
      {{{"reason", "process_died"}, {"stderr_tail", "decode config"}}, false},
      {true, false},
  };
  for (const auto& c : cases) EXPECT_EQ(isWindowsTunUnavailable(c.reply), c.unavailable) << c.reply.dump();
  EXPECT_EQ(stripAnsi("\x1B[1;31mred\x1B[0m text\x1B[K"), "red text");
  EXPECT_FALSE(isTunAdapterConflict(""));
}

TEST(NativeStartRecords, RequestsCarryTheirKeysInOrder) {
  StartVpnRequest start{"/run/psox_config.json", "{}", 4, true, 10793};
  EXPECT_EQ(start.toJson().dump(),
            R"({"configPath":"/run/psox_config.json","configJson":"{}","proxyMode":4,"enableTun":true,"localPort":10793})");
  ReloadProxyRequest reload;
  reload.configPath = "/run/psox_config.json";
  reload.reloadSource = "config_sync";
  reload.silent = true;
  reload.configJson = "{}";
  reload.localPort = 2080;
  reload.logLevel = "warn";
  reload.nodeName = "HK";
  EXPECT_EQ(reload.toJson().dump(),
            R"({"configPath":"/run/psox_config.json","reloadSource":"config_sync","silent":true,"configJson":"{}",)"
            R"("proxyMode":1,"enableTun":false,"localPort":2080,"logEnabled":true,"logLevel":"warn","flagCode":null,"nodeName":"HK"})");
}

TEST(TunLeaseReply, AcceptsOnlyAFullSecretAndIntegerPorts) {
  const std::string secret(64, 'a');
  EXPECT_TRUE(TunLeaseReply::parse({{"auth", secret}, {"mixed", 2080}, {"control", 9090}}));
  const auto lease = *TunLeaseReply::parse({{"auth", secret}, {"mixed", 2080}, {"control", 9090}});
  EXPECT_EQ(lease.control, 9090);
  for (const Json& bad : {Json{{"auth", std::string(63, 'a')}, {"mixed", 2080}, {"control", 9090}},
                          Json{{"auth", secret}, {"mixed", "2080"}, {"control", 9090}},
                          Json{{"auth", secret}, {"mixed", 2080}},
                          Json{{"auth", secret}, {"mixed", 0}, {"control", 9090}},
                          Json{{"auth", secret}, {"mixed", 2080}, {"control", 70000}}, Json(nullptr), Json(true)})
    EXPECT_FALSE(TunLeaseReply::parse(bad)) << bad.dump();
}

}  // namespace
}  // namespace zvk::proxy
