// Known folders of the signed-in user: %APPDATA%\Zevkaro for the data (it
// roams with the profile, as the store's settings should) and the user's
// Documents. ZVK_APP_SUPPORT_DIR and ZVK_DOCUMENTS_DIR override them (tests
// point the client at a folder of their own).
#include "core/fs/app_directories.h"

#include <windows.h>
#include <shlobj.h>

#include <memory>
#include <stdexcept>

#include "core/util/environment.h"
#include "core/win32/wide_text.h"

namespace zvk::core::fs {

namespace {

std::string knownFolder(const KNOWNFOLDERID& id, const char* what) {
  wchar_t* path = nullptr;
  // KF_FLAG_CREATE: a fresh profile may not have the folder yet.
  const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path);
  std::unique_ptr<wchar_t, decltype(&CoTaskMemFree)> owned(path, CoTaskMemFree);
  const std::string utf8 = SUCCEEDED(result) && path ? win32::toUtf8(path) : std::string();
  if (utf8.empty()) throw std::runtime_error(std::string("the ") + what + " folder is unavailable");
  return utf8;
}

}  // namespace

std::string AppDirectories::applicationSupport() {
  if (auto dir = environment("ZVK_APP_SUPPORT_DIR"); !dir.empty()) return dir;
  return knownFolder(FOLDERID_RoamingAppData, "application data") + "\\Zevkaro";
}

std::string AppDirectories::documents() {
  if (auto dir = environment("ZVK_DOCUMENTS_DIR"); !dir.empty()) return dir;
  return knownFolder(FOLDERID_Documents, "documents");
}

}  // namespace zvk::core::fs
