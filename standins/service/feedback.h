// The feedback image paths of the stand-in service: tickets bound to the
// digest and length asked for, the raw multipart upload to "/e/v2u" checked
// against its ticket, and a result that stays "pending" for a settable number
// of polls before it is "done" with the image's URL. Thread-safe: the service
// thread serves it while a test reads it.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "service/demo_api.h"
#include "service/service.h"

namespace zvk::standins {

class FeedbackImages {
 public:
  static constexpr std::uint8_t kAccepted = 0x10;
  static constexpr std::uint8_t kMismatch = 0x11;       // digest or length differ from the ticket's
  static constexpr std::uint8_t kUnknownTicket = 0x12;  // never issued, or already used

  struct Stored {
    std::string ticket;
    std::string fileName;
    std::string contentType;
    std::string bytes;
    std::string sha256;  // of the ticket
  };

  // "feedback/upload-ticket" and "feedback/upload-result", with or without a
  // leading "/".
  InnerAnswer handle(const InnerRequest& request);
  // nullopt unless the target is "/e/v2u".
  std::optional<ChannelAnswer> upload(const std::string& method, const std::string& target,
                                      const std::string& contentType, const std::string& body);

  // The plain multipart road "/upload/image" (file part "image_file"): stores
  // the image and hands the API path the request as {"complete_url",
  // "image_file": {"file_name", "content_type", "size", "url"}}; nullopt for
  // any other target.
  std::optional<ChannelAnswer> plainUpload(const std::string& method, const std::string& target,
                                           const std::string& contentType, const std::string& body,
                                           const InnerHandler& inner);
  // Polls after an upload that still answer "pending" (default 0).
  void setPendingPolls(int polls);
  // Answers the next upload with this status and body, whatever it carries.
  void overrideNextUpload(int status, std::string body);
  std::vector<Stored> stored() const;
  // Result polls answered so far.
  int polls() const;
  void reset();

  static std::string urlFor(const std::string& sha256);

 private:
  struct Ticket {
    std::string sha256;
    std::int64_t length = 0;
    bool uploaded = false;
    int polls = 0;
  };
  InnerAnswer issueTicket(const Json& params);
  InnerAnswer result(const Json& params);

  mutable std::mutex mutex_;
  std::map<std::string, Ticket> tickets_;
  std::vector<Stored> stored_;
  int pendingPolls_ = 0;
  int polls_ = 0;
  std::optional<std::pair<int, std::string>> nextUpload_;
};

// The service's channel for the raw "/e/v2u" upload and the multipart "/upload/image".
StandinService::Channel feedbackUploadChannel(std::shared_ptr<FeedbackImages> images);

}  // namespace zvk::standins
