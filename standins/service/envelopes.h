// The crash-report service's envelope endpoint, "/api/<project>/envelope/":
// every envelope posted there is kept as it arrived, so tests see exactly
// what left the client. Thread-safe: the service thread fills it while a test
// reads it.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "service/service.h"

namespace zvk::standins {

class EnvelopeInbox {
 public:
  // The raw bodies, in the order they came.
  std::vector<std::string> received() const;
  std::size_t count() const;
  void clear();
  // Answers every envelope with this status from now on (200 by default).
  void setStatus(int status);

  void add(std::string body);
  int status() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> bodies_;
  int status_ = 200;
};

StandinService::Channel envelopeChannel(std::shared_ptr<EnvelopeInbox> inbox);

}  // namespace zvk::standins
