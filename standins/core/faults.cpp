#include "faults.h"

#include <fstream>
#include <sstream>

namespace zvk::standins {

OutboundFault Faults::parseFault(const std::string& word) {
  if (word == "refuse" || word == "die") return OutboundFault::refuse;
  if (word == "stall") return OutboundFault::stall;
  return OutboundFault::none;
}

Faults::Script Faults::parse(const Json& document) {
  Script script;
  if (!document.is_object()) return script;
  for (const auto& [key, value] : document.items()) {
    if (key == "exit_after_s") {
      if (value.is_number()) script.exitAfter = value.get<double>();
      continue;
    }
    if (key == "hang") {
      if (value.is_boolean()) script.hangAfter = value.get<bool>() ? 0.0 : -1.0;
      if (value.is_number()) script.hangAfter = value.get<double>();
      continue;
    }
    if (key == "bad_version") {
      if (value == "empty" || value == "not_json" || value.is_number_integer()) script.badVersion = value;
      continue;
    }
    if (key == "closed_inbounds") {
      if (value.is_boolean()) script.closedInbounds = value.get<bool>();
      continue;
    }
    if (key == "stop_delay_s") {
      if (value.is_number() && value.get<double>() >= 0) script.stopDelay = value.get<double>();
      continue;
    }
    if (key == "plain_dial") {
      std::set<std::string> servers;
      if (value.is_string()) servers.insert(value.get<std::string>());
      if (value.is_array())
        for (const auto& server : value)
          if (server.is_string()) servers.insert(server.get<std::string>());
      script.plainDial = std::move(servers);
      continue;
    }
    Rule rule;
    if (value.is_string()) {
      rule.fault = parseFault(value.get<std::string>());
    } else if (value.is_object()) {
      rule.fault = parseFault(value.value("fault", std::string()));
      if (value.contains("after_s") && value["after_s"].is_number()) rule.afterSeconds = value["after_s"].get<double>();
    }
    script.rules[key] = rule;
  }
  return script;
}

Faults::Faults(std::string envText, std::filesystem::path file) : file_(std::move(file)) {
  if (!envText.empty()) env_ = parse(Json::parse(envText, nullptr, false));
}

void Faults::reload() {
  std::error_code ec;
  const auto time = std::filesystem::last_write_time(file_, ec);
  if (ec) {
    fileSeen_ = false;
    fileScript_ = {};
    return;
  }
  if (fileSeen_ && time == fileTime_) return;
  fileSeen_ = true;
  fileTime_ = time;
  std::ifstream in(file_);
  std::stringstream text;
  text << in.rdbuf();
  fileScript_ = parse(Json::parse(text.str(), nullptr, false));
}

void Faults::set(const std::string& tag, OutboundFault fault, double afterSeconds) {
  std::lock_guard lock(mutex_);
  const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  set_.rules[tag] = Rule{fault, elapsed + afterSeconds};
}

void Faults::setPlainDial(std::set<std::string> servers) {
  std::lock_guard lock(mutex_);
  set_.plainDial = std::move(servers);
}

OutboundFault Faults::forOutbound(const std::string& tag) {
  std::lock_guard lock(mutex_);
  reload();
  const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  for (const auto* script : {&set_, &fileScript_, &env_}) {
    auto it = script->rules.find(tag);
    if (it == script->rules.end()) continue;
    return elapsed >= it->second.afterSeconds ? it->second.fault : OutboundFault::none;
  }
  return OutboundFault::none;
}

std::optional<double> Faults::exitAfterSeconds() {
  std::lock_guard lock(mutex_);
  reload();
  return fileScript_.exitAfter ? fileScript_.exitAfter : env_.exitAfter;
}

void Faults::setHung(bool hung) {
  std::lock_guard lock(mutex_);
  const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  set_.hangAfter = hung ? elapsed : -1.0;
}

void Faults::setBadVersion(std::optional<Json> bad) {
  std::lock_guard lock(mutex_);
  set_.badVersion = std::move(bad);
}

std::optional<Json> Faults::badVersion() {
  std::lock_guard lock(mutex_);
  reload();
  for (const auto* script : {&set_, &fileScript_, &env_})
    if (script->badVersion) return script->badVersion;
  return std::nullopt;
}

bool Faults::inboundsClosed() {
  std::lock_guard lock(mutex_);
  reload();
  for (const auto* script : {&set_, &fileScript_, &env_})
    if (script->closedInbounds) return *script->closedInbounds;
  return false;
}

double Faults::stopDelaySeconds() {
  std::lock_guard lock(mutex_);
  reload();
  for (const auto* script : {&set_, &fileScript_, &env_})
    if (script->stopDelay) return *script->stopDelay;
  return 0;
}

bool Faults::hung() {
  std::lock_guard lock(mutex_);
  reload();
  const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  for (const auto* script : {&set_, &fileScript_, &env_}) {
    if (!script->hangAfter) continue;
    return *script->hangAfter >= 0 && elapsed >= *script->hangAfter;
  }
  return false;
}

bool Faults::plainDial(const std::string& server) {
  std::lock_guard lock(mutex_);
  reload();
  for (const auto* script : {&set_, &fileScript_, &env_}) {
    if (!script->plainDial) continue;
    return script->plainDial->count("*") > 0 || script->plainDial->count(server) > 0;
  }
  return false;
}

}  // namespace zvk::standins
