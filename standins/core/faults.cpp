#include "faults.h"

#include <fstream>
#include <sstream>

namespace zvk::standins {

OutboundFault Faults::parseFault(const std::string& word) {
  if (word == "refuse" || word == "die") return OutboundFault::refuse;
  if (word == "stall") return OutboundFault::stall;
  return OutboundFault::none;
}

void Faults::merge(const Json& document, std::map<std::string, Rule>& rules, std::optional<double>& exitAfter) {
  if (!document.is_object()) return;
  for (const auto& [key, value] : document.items()) {
    if (key == "exit_after_s") {
      if (value.is_number()) exitAfter = value.get<double>();
      continue;
    }
    Rule rule;
    if (value.is_string()) {
      rule.fault = parseFault(value.get<std::string>());
    } else if (value.is_object()) {
      rule.fault = parseFault(value.value("fault", std::string()));
      if (value.contains("after_s") && value["after_s"].is_number()) rule.afterSeconds = value["after_s"].get<double>();
    }
    rules[key] = rule;
  }
}

Faults::Faults(std::string envText, std::filesystem::path file) : file_(std::move(file)) {
  if (!envText.empty()) merge(Json::parse(envText, nullptr, false), envRules_, envExitAfter_);
}

void Faults::reload() {
  std::error_code ec;
  const auto time = std::filesystem::last_write_time(file_, ec);
  if (ec) {
    fileSeen_ = false;
    fileRules_.clear();
    fileExitAfter_.reset();
    return;
  }
  if (fileSeen_ && time == fileTime_) return;
  fileSeen_ = true;
  fileTime_ = time;
  fileRules_.clear();
  fileExitAfter_.reset();
  std::ifstream in(file_);
  std::stringstream text;
  text << in.rdbuf();
  merge(Json::parse(text.str(), nullptr, false), fileRules_, fileExitAfter_);
}

void Faults::set(const std::string& tag, OutboundFault fault, double afterSeconds) {
  std::lock_guard lock(mutex_);
  const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  setRules_[tag] = Rule{fault, elapsed + afterSeconds};
}

OutboundFault Faults::forOutbound(const std::string& tag) {
  std::lock_guard lock(mutex_);
  reload();
  const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  for (const auto* rules : {&setRules_, &fileRules_, &envRules_}) {
    auto it = rules->find(tag);
    if (it == rules->end()) continue;
    return elapsed >= it->second.afterSeconds ? it->second.fault : OutboundFault::none;
  }
  return OutboundFault::none;
}

std::optional<double> Faults::exitAfterSeconds() {
  std::lock_guard lock(mutex_);
  reload();
  return fileExitAfter_ ? fileExitAfter_ : envExitAfter_;
}

}  // namespace zvk::standins
