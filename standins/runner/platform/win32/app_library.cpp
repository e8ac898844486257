#include "platform/app_library.h"

#include <windows.h>

#include "core/win32/wide_text.h"

namespace zvk::standin {

std::unique_ptr<AppLibrary> AppLibrary::load(const std::string& path, std::string& error) {
  // The library's own folder is searched for what it links, not the current one.
  HMODULE module = LoadLibraryExW(core::win32::fromUtf8(path).c_str(), nullptr,
                                  LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (!module) {
    error = "error " + std::to_string(GetLastError());
    return nullptr;
  }
  return std::unique_ptr<AppLibrary>(new AppLibrary(module));
}

ZvkEntryPoint AppLibrary::entry(const std::string& name) const {
  return reinterpret_cast<ZvkEntryPoint>(
      reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name.c_str())));
}

}  // namespace zvk::standin
