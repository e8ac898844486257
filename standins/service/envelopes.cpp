#include "service/envelopes.h"

#include <regex>

namespace zvk::standins {

std::vector<std::string> EnvelopeInbox::received() const {
  std::lock_guard lock(mutex_);
  return bodies_;
}

std::size_t EnvelopeInbox::count() const {
  std::lock_guard lock(mutex_);
  return bodies_.size();
}

void EnvelopeInbox::clear() {
  std::lock_guard lock(mutex_);
  bodies_.clear();
}

void EnvelopeInbox::setStatus(int status) {
  std::lock_guard lock(mutex_);
  status_ = status;
}

void EnvelopeInbox::add(std::string body) {
  std::lock_guard lock(mutex_);
  bodies_.push_back(std::move(body));
}

int EnvelopeInbox::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

StandinService::Channel envelopeChannel(std::shared_ptr<EnvelopeInbox> inbox) {
  return [inbox](const std::string& method, const std::string& target, const std::string&, const std::string& body,
                 const InnerHandler&) -> std::optional<ChannelAnswer> {
    static const std::regex path(R"(^/api/\d{1,20}/envelope/?$)");
    if (method != "POST" || !std::regex_match(target.substr(0, target.find('?')), path)) return std::nullopt;
    inbox->add(body);
    ChannelAnswer answer;
    answer.status = inbox->status();
    answer.body = R"({"id":"00000000000000000000000000000000"})";
    return answer;
  };
}

}  // namespace zvk::standins
