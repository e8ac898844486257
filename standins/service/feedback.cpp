/*
 * Plays the image side of feedback: it issues a ticket for a digest and length, takes the upload
 * that matches it, and reports the image's URL when polled. The JSON calls arrive through handle,
 * the multipart uploads through feedbackUploadChannel, and both work on the same tickets under one
 * mutex. A ticket must be issued before its upload, and reports done only after it. The plain
 * upload path needs no ticket; it stores the image and passes the form on to the inner handler.
 */
#include "service/feedback.h"

#include <cctype>
#include <string_view>

#include "core/crypto/digest.h"

namespace zvk::standins {

namespace {

Json answer(int code, const std::string& message, Json data = nullptr) {
  return Json{{"code", code}, {"message", message}, {"data", std::move(data)}};
}

std::string normalised(const std::string& path) { return path.starts_with("/") ? path.substr(1) : path; }

std::optional<std::int64_t> integer(const Json& value) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  // At most 18 digits always fit into 64 bits, so stoll cannot overflow. A sign is refused in
  // text, but a JSON number may be negative, so the caller checks the range.
  if (text.empty() || text.size() > 18) return std::nullopt;
  for (const char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return std::stoll(text);
}

bool isDigestText(const Json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  if (text.size() != 64) return false;
  for (const char c : text) {
    // Only lower-case digits pass, because upload compares the digest as plain text.
    if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'a' || c > 'f')) return false;
  }
  return true;
}

// One part of a multipart/form-data body.
struct FormPart {
  std::string name;
  std::optional<std::string> fileName;
  std::string contentType;
  std::string content;
};

// The value of a header parameter (name="value" or name=value).
std::optional<std::string> parameter(std::string_view header, std::string_view key) {
  const std::string needle = std::string(key) + "=";
  for (std::size_t at = header.find(needle); at != std::string_view::npos; at = header.find(needle, at + 1)) {
    // A match counts only at the start of a parameter: looking for "name" in "form-data;
    // filename=..." also finds the end of "filename", which the preceding "e" rules out.
    if (at > 0 && header[at - 1] != ' ' && header[at - 1] != ';') continue;
    auto rest = header.substr(at + needle.size());
    if (rest.starts_with("\"")) {
      const auto end = rest.find('"', 1);
      if (end == std::string_view::npos) return std::nullopt;
      return std::string(rest.substr(1, end - 1));
    }
    return std::string(rest.substr(0, rest.find(';')));
  }
  return std::nullopt;
}

std::optional<std::vector<FormPart>> parseMultipart(const std::string& contentType, const std::string& body) {
  if (!contentType.starts_with("multipart/form-data")) return std::nullopt;
  const auto boundary = parameter(contentType, "boundary");
  if (!boundary || boundary->empty()) return std::nullopt;
  const std::string delimiter = "--" + *boundary;
  std::vector<FormPart> parts;
  auto at = body.find(delimiter);
  if (at == std::string::npos) return std::nullopt;
  for (;;) {
    // Each round starts with at on a delimiter. After it, "--" closes the body and a line break
    // opens another part; anything else makes the whole body invalid, and the parts read so far
    // are dropped.
    at += delimiter.size();
    if (body.compare(at, 2, "--") == 0) return parts;
    if (body.compare(at, 2, "\r\n") != 0) return std::nullopt;
    at += 2;
    const auto headersEnd = body.find("\r\n\r\n", at);
    if (headersEnd == std::string::npos) return std::nullopt;
    FormPart part;
    std::string_view headers(body.data() + at, headersEnd - at);
    while (!headers.empty()) {
      const auto lineEnd = headers.find("\r\n");
      const auto line = headers.substr(0, lineEnd);
      // The last header line has no line break of its own, since the view ends before the blank
      // line, so a missing one means the headers are used up.
      headers = lineEnd == std::string_view::npos ? std::string_view{} : headers.substr(lineEnd + 2);
      const auto colon = line.find(':');
      if (colon == std::string_view::npos) return std::nullopt;
      std::string key(line.substr(0, colon));
      // Header names are compared in lower case, so "Content-Type" and "content-type" are the
      // same.
      for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      auto value = line.substr(colon + 1);
      while (value.starts_with(" ")) value.remove_prefix(1);
      if (key == "content-disposition") {
        part.name = parameter(value, "name").value_or("");
        part.fileName = parameter(value, "filename");
      } else if (key == "content-type") {
        part.contentType = std::string(value);
      }
    }
    const auto contentStart = headersEnd + 4;
    // The line break before a delimiter belongs to the delimiter, not to the content; counting it
    // in would spoil the length and digest checks for binary files.
    const auto next = body.find("\r\n" + delimiter, contentStart);
    if (next == std::string::npos) return std::nullopt;
    part.content = body.substr(contentStart, next - contentStart);
    parts.push_back(std::move(part));
    // Skips just that line break, so that at is on the delimiter again.
    at = next + 2;
  }
}

ChannelAnswer byteAnswer(int status, std::string body) {
  ChannelAnswer out;
  out.status = status;
  out.contentType = "application/octet-stream";
  out.body = std::move(body);
  return out;
}

}  // namespace

InnerAnswer FeedbackImages::handle(const InnerRequest& request) {
  // Parameters that are not an object become an empty one, because value() throws on other JSON
  // types.
  const Json params = request.params.is_object() ? request.params : Json::object();
  if (request.method != "POST") return {405, answer(405, "只接受 POST").dump()};
  // The path is compared without its leading slash, and every path other than the ticket one is
  // taken as a poll.
  if (normalised(request.path) == "feedback/upload-ticket") return issueTicket(params);
  return result(params);
}

InnerAnswer FeedbackImages::issueTicket(const Json& params) {
  const auto length = integer(params.value("length", Json()));
  if (!isDigestText(params.value("sha256", Json())) || !length || *length <= 0) {
    // The refusal is in the JSON code; the HTTP status stays 200.
    return {200, answer(40001, "参数错误").dump()};
  }
  const std::string ticket = randomHex(16);
  std::lock_guard lock(mutex_);
  tickets_[ticket] = Ticket{params["sha256"].get<std::string>(), *length};
  return {200, answer(0, "", {{"ticket", ticket}}).dump()};
}

InnerAnswer FeedbackImages::result(const Json& params) {
  const Json ticketValue = params.value("ticket", Json());
  std::lock_guard lock(mutex_);
  // Counts every poll, those for unknown tickets included, unlike the ticket's own counter below.
  ++polls_;
  const auto it = ticketValue.is_string() ? tickets_.find(ticketValue.get<std::string>()) : tickets_.end();
  if (it == tickets_.end()) return {200, answer(40401, "票据不存在").dump()};
  auto& ticket = it->second;
  // The ticket's counter moves only once the upload is in, because the first test cuts the second
  // off. With pendingPolls_ at 2, the first two polls after the upload answer pending and the
  // third, 3 <= 2 being false, answers done.
  if (!ticket.uploaded || ++ticket.polls <= pendingPolls_) {
    return {200, answer(0, "", {{"status", "pending"}, {"url", nullptr}}).dump()};
  }
  return {200, answer(0, "", {{"status", "done"}, {"url", urlFor(ticket.sha256)}}).dump()};
}

std::optional<ChannelAnswer> FeedbackImages::upload(const std::string& method, const std::string& target,
                                                    const std::string& contentType, const std::string& body) {
  if (target.substr(0, target.find('?')) != "/e/v2u") return std::nullopt;
  if (method != "POST") return byteAnswer(405, "");
  std::unique_lock lock(mutex_);
  // A forced answer is used once and comes before the body is parsed, so it leaves tickets and
  // stored images as they are.
  if (nextUpload_) {
    auto forced = std::move(*nextUpload_);
    // Moving the value out does not empty the optional; without the reset the next upload would be
    // forced too.
    nextUpload_.reset();
    return byteAnswer(forced.first, std::move(forced.second));
  }
  // Parsing and hashing run without the lock, so a large image does not hold up polls. The ticket
  // is looked up only after the lock is taken again.
  lock.unlock();

  const auto parts = parseMultipart(contentType, body);
  if (!parts) return byteAnswer(400, "");
  const FormPart* ticketPart = nullptr;
  const FormPart* filePart = nullptr;
  for (const auto& part : *parts) {
    // The ticket must be a text field and the image a file field; if a name is repeated, the last
    // such part wins.
    if (part.name == "t" && !part.fileName) ticketPart = &part;
    if (part.name == "f" && part.fileName) filePart = &part;
  }
  if (!ticketPart || !filePart) return byteAnswer(400, "");
  const std::string digest = core::crypto::toHex(core::crypto::sha256(std::string_view(filePart->content)));

  lock.lock();
  const auto it = tickets_.find(ticketPart->content);
  // A ticket that has already been used gets the same byte as one that was never issued, so each
  // ticket stores at most one image.
  if (it == tickets_.end() || it->second.uploaded) return byteAnswer(200, std::string(1, char(kUnknownTicket)));
  auto& ticket = it->second;
  // A mismatch leaves the ticket unused, so the client can send the right file with it afterwards.
  if (ticket.sha256 != digest || ticket.length != static_cast<std::int64_t>(filePart->content.size())) {
    return byteAnswer(200, std::string(1, char(kMismatch)));
  }
  ticket.uploaded = true;
  stored_.push_back({it->first, *filePart->fileName, filePart->contentType, filePart->content, ticket.sha256});
  return byteAnswer(200, std::string(1, char(kAccepted)));
}

std::optional<ChannelAnswer> FeedbackImages::plainUpload(const std::string& method, const std::string& target,
                                                         const std::string& contentType, const std::string& body,
                                                         const InnerHandler& inner) {
  const std::string path = target.substr(0, target.find('?'));
  if (method != "POST" || path != "/upload/image" || !contentType.starts_with("multipart/form-data")) return std::nullopt;
  InnerRequest request{.channel = "plain", .method = method, .path = path};
  // A body that cannot be parsed is still passed on, with empty parameters, and the inner handler
  // decides the answer.
  if (const auto parts = parseMultipart(contentType, body)) {
    for (const auto& part : *parts) {
      if (!part.fileName) {
        request.params[part.name] = part.content;
      } else if (part.name == "image_file") {
        const std::string digest = core::crypto::toHex(core::crypto::sha256(std::string_view(part.content)));
        {
          // The inner block frees the mutex before inner is called; handle's methods lock it too.
          std::lock_guard lock(mutex_);
          // The empty first field marks an image that came without a ticket.
          stored_.push_back({"", *part.fileName, part.contentType, part.content, digest});
        }
        request.params["image_file"] = {{"file_name", *part.fileName}, {"content_type", part.contentType},
                                        {"size", part.content.size()}, {"url", urlFor(digest)}};
      }
    }
  }
  return inner(std::move(request));
}

void FeedbackImages::setPendingPolls(int polls) {
  std::lock_guard lock(mutex_);
  // The new number also holds for tickets already issued, because each poll compares against the
  // current value.
  pendingPolls_ = polls;
}

void FeedbackImages::overrideNextUpload(int status, std::string body) {
  std::lock_guard lock(mutex_);
  nextUpload_.emplace(status, std::move(body));
}

std::vector<FeedbackImages::Stored> FeedbackImages::stored() const {
  std::lock_guard lock(mutex_);
  return stored_;
}

int FeedbackImages::polls() const {
  std::lock_guard lock(mutex_);
  return polls_;
}

void FeedbackImages::reset() {
  std::lock_guard lock(mutex_);
  // Tickets handed out earlier are unknown from here on, for uploads and polls alike.
  tickets_.clear();
  stored_.clear();
  pendingPolls_ = 0;
  polls_ = 0;
  nextUpload_.reset();
}

std::string FeedbackImages::urlFor(const std::string& sha256) {
  // The address depends on the digest alone, so the same image gets the same URL on both upload
  // paths.
  return "https://img.zevkaro.test/feedback/" + sha256 + ".jpg";
}

StandinService::Channel feedbackUploadChannel(std::shared_ptr<FeedbackImages> images) {
  return [images](const std::string& method, const std::string& target, const std::string& contentType,
                  const std::string& body, const InnerHandler& inner) {
    // upload returns empty only for a path that is not its own, and only then is the plain upload
    // tried.
    if (auto answer = images->upload(method, target, contentType, body)) return answer;
    return images->plainUpload(method, target, contentType, body, inner);
  };
}

}  // namespace zvk::standins
