// multipart/form-data bodies: text fields and file parts, in the order added.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zvk::api {

class MultipartForm {
 public:
  void addField(std::string name, std::string value);
  void addFile(std::string name, std::string fileName, std::string contentType, std::string bytes);

  struct Encoded {
    std::string contentType;  // with the boundary
    std::string body;
  };
  // Picks a random boundary that occurs in no part.
  Encoded encode() const;

  // The content type that a file name's extension implies
  // (application/octet-stream when unknown).
  static std::string contentTypeFor(std::string_view fileName);

 private:
  struct Part {
    std::string name;
    std::string fileName;  // empty for a text field
    std::string contentType;
    std::string content;
    bool isFile = false;
  };
  std::vector<Part> parts_;
};

}  // namespace zvk::api
