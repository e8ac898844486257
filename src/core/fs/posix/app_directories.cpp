// XDG locations; ZVK_APP_SUPPORT_DIR and ZVK_DOCUMENTS_DIR override them (the
// stand-ins and tests point the client at a directory of their own).
#include "core/fs/app_directories.h"

#include <stdexcept>

#include "core/util/environment.h"

namespace zvk::core::fs {

namespace {
std::string env(const char* name) { return environment(name); }

std::string home() {
  auto dir = env("HOME");
  if (dir.empty()) throw std::runtime_error("HOME is not set");
  return dir;
}
}  // namespace

std::string AppDirectories::applicationSupport() {
  if (auto dir = env("ZVK_APP_SUPPORT_DIR"); !dir.empty()) return dir;
  if (auto dir = env("XDG_DATA_HOME"); !dir.empty()) return dir + "/Zevkaro";
  return home() + "/.local/share/Zevkaro";
}

std::string AppDirectories::documents() {
  if (auto dir = env("ZVK_DOCUMENTS_DIR"); !dir.empty()) return dir;
  if (auto dir = env("XDG_DOCUMENTS_DIR"); !dir.empty()) return dir;
  return home() + "/Documents";
}

}  // namespace zvk::core::fs
