// Scripted faults for tests, per outbound tag: "refuse" (connections through it
// fail at once), "stall" (they connect but carry nothing), optionally starting
// only `after_s` seconds after the core started ("die after N seconds").
// Read from the environment variable ZVK_STANDIN_CORE_FAULTS (JSON text) and
// from "standin-core-faults.json" beside the configuration, which is read again
// whenever it changes, so a test can break an outbound while the core runs.
// A top-level "exit_after_s" makes the whole core exit after that many seconds;
// a top-level "hang" (true, or the seconds after start) makes it hang: the
// controller and the inbounds still accept connections but answer nothing.
// A top-level "plain_dial" lists trojan server addresses ("*": every one) that
// the stand-in does not speak trojan to: it dials the destination itself from
// that loopback address, so an address-echo server sees which node carried it.
// A top-level "bad_version" spoils the controller's "/version": "empty" (200
// with an empty version), "not_json" (200 with a body that is no JSON) or a
// status number (that status, no body).
//
//   {"__zvk_reality_0": "refuse", "hk-01-5": {"fault": "stall", "after_s": 3}, "exit_after_s": 20,
//    "plain_dial": ["127.0.0.2"], "hang": 30}
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "core/util/json.h"

namespace zvk::standins {

enum class OutboundFault { none, refuse, stall };

class Faults {
 public:
  Faults(std::string envText, std::filesystem::path file);

  // The fault in effect for the tag now.
  OutboundFault forOutbound(const std::string& tag);
  // Seconds after which the core exits, when scripted.
  std::optional<double> exitAfterSeconds();
  // Whether trojan outbounds to this server dial plainly instead of speaking trojan.
  bool plainDial(const std::string& server);
  // Whether the core hangs now (accepts, answers nothing).
  bool hung();
  // The scripted "bad_version", when one is.
  std::optional<Json> badVersion();
  // "closed_inbounds": the core starts without opening its inbounds (its
  // controller answers, its mixed port never opens).
  bool inboundsClosed();
  // "stop_delay_s": seconds the core keeps serving after SIGTERM or SIGINT (a slow exit).
  double stopDelaySeconds();

  // Sets a fault directly (tests running the core in-process); OutboundFault::none clears it.
  void set(const std::string& tag, OutboundFault fault, double afterSeconds = 0);
  void setPlainDial(std::set<std::string> servers);
  // Hangs the core from now on (false: answers again).
  void setHung(bool hung);
  // Spoils "/version" as "bad_version" does; nullopt answers well again.
  void setBadVersion(std::optional<Json> bad);

  static OutboundFault parseFault(const std::string& word);

 private:
  struct Rule {
    OutboundFault fault = OutboundFault::none;
    double afterSeconds = 0;
  };
  // What one source (a direct set, the file, the environment) scripts.
  struct Script {
    std::map<std::string, Rule> rules;
    std::optional<double> exitAfter;
    std::optional<std::set<std::string>> plainDial;
    std::optional<double> hangAfter;  // seconds after start; a negative value: not hung
    std::optional<Json> badVersion;
    std::optional<bool> closedInbounds;
    std::optional<double> stopDelay;
  };
  void reload();
  static Script parse(const Json& document);

  std::mutex mutex_;  // set() may come from a test's thread
  Script set_;
  Script env_;
  std::filesystem::path file_;
  std::filesystem::file_time_type fileTime_{};
  bool fileSeen_ = false;
  Script fileScript_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace zvk::standins
