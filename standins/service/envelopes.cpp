/*
 * Collects the bodies posted to the envelope path and answers each with a status a test can
 * change. The channel and the test share one inbox, and each of its methods takes the mutex for
 * itself, so two calls in a row are not one atomic step.
 */
#include "service/envelopes.h"

#include <algorithm>
#include <cctype>

namespace zvk::standins {

std::vector<std::string> EnvelopeInbox::received() const {
  std::lock_guard lock(mutex_);
  // The copy is made while the lock is held, so the caller's list does not change when more
  // envelopes arrive.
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

namespace {
// "/api/<project digits>/envelope/", the trailing slash optional.
bool isEnvelopePath(const std::string& path) {
  const std::string head = "/api/";
  if (!path.starts_with(head)) return false;
  const auto slash = path.find('/', head.size());
  // The project part must have 1 to 20 characters: in "/api/42/envelope/" the slash is at 7 and
  // the head ends at 5, which leaves 2.
  if (slash == std::string::npos || slash == head.size() || slash - head.size() > 20) return false;
  if (!std::all_of(path.begin() + head.size(), path.begin() + slash, [](unsigned char c) { return std::isdigit(c); })) {
    return false;
  }
  const auto rest = path.substr(slash);
  return rest == "/envelope/" || rest == "/envelope";
}
}  // namespace

StandinService::Channel envelopeChannel(std::shared_ptr<EnvelopeInbox> inbox) {
  return [inbox](const std::string& method, const std::string& target, const std::string&, const std::string& body,
                 const InnerHandler&) -> std::optional<ChannelAnswer> {
    // The query is cut off before the path is matched.
    if (method != "POST" || !isEnvelopePath(target.substr(0, target.find('?')))) return std::nullopt;
    inbox->add(body);
    ChannelAnswer answer;
    answer.status = inbox->status();
    answer.body = R"({"id":"00000000000000000000000000000000"})";
    return answer;
  };
}

}  // namespace zvk::standins
