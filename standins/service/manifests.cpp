/*
 * Serves GET requests from a map of paths to bodies that the handle and one channel callback
 * share. The constructor registers the callback; the setters change the map under its mutex, so
 * files can come and go between requests.
 */
#include "manifests.h"

namespace zvk::standins {

ManifestFiles::ManifestFiles(StandinService& service) {
  service.addChannel([files = files_](const std::string& method, const std::string& target, const std::string&,
                                      const std::string&, const InnerHandler& inner) -> std::optional<ChannelAnswer> {
    if (method != "GET") return std::nullopt;
    // The query is left out of the lookup: "/a.json?t=1" finds "/a.json".
    const auto path = target.substr(0, target.find('?'));
    std::optional<File> file;
    {
      // The file is copied out so that the lock is free again before the inner handler runs.
      std::lock_guard lock(files->mutex);
      if (auto it = files->byPath.find(path); it != files->byPath.end()) file = it->second;
    }
    if (!file) return std::nullopt;
    InnerRequest request;
    request.channel = "file";
    request.method = method;
    request.path = path;
    // The inner handler records the request; it answers 404 for a path that is
    // not the API's unless a fault stands in for it.
    auto answer = inner(std::move(request));
    // Only a plain 404 gives way to the file; a reset, a hostile answer or another status goes out
    // unchanged.
    if (answer.reset || answer.hostile || answer.status != 404) return answer;
    answer.status = 200;
    answer.contentType = file->contentType;
    answer.body = file->body;
    return answer;
  });
}

void ManifestFiles::set(const std::string& path, const Json& document) {
  setRaw(path, document.dump(), "application/json; charset=utf-8");
}

void ManifestFiles::setRaw(const std::string& path, std::string body, std::string contentType) {
  std::lock_guard lock(files_->mutex);
  files_->byPath[path] = File{std::move(body), std::move(contentType)};
}

void ManifestFiles::remove(const std::string& path) {
  std::lock_guard lock(files_->mutex);
  files_->byPath.erase(path);
}

void ManifestFiles::clear() {
  std::lock_guard lock(files_->mutex);
  files_->byPath.clear();
}

}  // namespace zvk::standins
