// Small files that a stand-in service serves on all its listeners: endpoint
// manifests ("/ep/s3c/api.json", "/s3c/api.json"), a raw file as a code-hosting
// service would hand it out, an IP-echo answer. Several services can play
// several hosts. Every request is recorded in the service's received() log,
// and a fault set on the path answers in place of the file.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "service.h"

namespace zvk::standins {

class ManifestFiles {
 public:
  // Hooks the files into the service; the files outlive this handle as long
  // as the service runs.
  explicit ManifestFiles(StandinService& service);

  // GET path answers the document as JSON text.
  void set(const std::string& path, const Json& document);
  // GET path answers these bytes as they are.
  void setRaw(const std::string& path, std::string body, std::string contentType = "application/json");
  void remove(const std::string& path);
  void clear();

 private:
  struct File {
    std::string body;
    std::string contentType;
  };
  struct Files {
    std::mutex mutex;
    std::map<std::string, File> byPath;
  };
  std::shared_ptr<Files> files_ = std::make_shared<Files>();
};

}  // namespace zvk::standins
