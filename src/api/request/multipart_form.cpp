#include "api/request/multipart_form.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "core/crypto/digest.h"
#include "core/crypto/random.h"

namespace zvk::api {

namespace {

// Quotes and line breaks in a name would end the header or the parameter:
// they are percent-encoded, as browsers do.
std::string quotedParameter(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') {
      out += "%22";
    } else if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

void MultipartForm::addField(std::string name, std::string value) {
  parts_.push_back({std::move(name), {}, {}, std::move(value), false});
}

void MultipartForm::addFile(std::string name, std::string fileName, std::string contentType, std::string bytes) {
  parts_.push_back({std::move(name), std::move(fileName), std::move(contentType), std::move(bytes), true});
}

MultipartForm::Encoded MultipartForm::encode() const {
  std::string boundary;
  auto clashes = [&] {
    return std::any_of(parts_.begin(), parts_.end(),
                       [&](const Part& part) { return part.content.find(boundary) != std::string::npos; });
  };
  do {
    boundary = "zvk-form-" + core::crypto::toHex(core::crypto::randomBytes(16));
  } while (clashes());

  std::string body;
  for (const auto& part : parts_) {
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=" + quotedParameter(part.name);
    if (part.isFile) {
      body += "; filename=" + quotedParameter(part.fileName) + "\r\n";
      body += "Content-Type: " + part.contentType;
    }
    body += "\r\n\r\n";
    body += part.content;
    body += "\r\n";
  }
  body += "--" + boundary + "--\r\n";
  return {"multipart/form-data; boundary=" + boundary, std::move(body)};
}

std::string MultipartForm::contentTypeFor(std::string_view fileName) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kTypes = {{
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"png", "image/png"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"bmp", "image/bmp"},
      {"heic", "image/heic"},
      {"heif", "image/heif"},
  }};
  const auto dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string extension(fileName.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [known, type] : kTypes) {
    if (extension == known) return std::string(type);
  }
  return "application/octet-stream";
}

}  // namespace zvk::api
