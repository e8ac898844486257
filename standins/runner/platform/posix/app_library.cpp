/*
 * Opens a shared library and finds entry points in it by name.
 */
#include "platform/app_library.h"

#include <dlfcn.h>

namespace zvk::standin {

std::unique_ptr<AppLibrary> AppLibrary::load(const std::string& path, std::string& error) {
  // RTLD_NOW makes an unresolved function fail here, not at its first call.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    error = ::dlerror();
    return nullptr;
  }
  return std::unique_ptr<AppLibrary>(new AppLibrary(handle));
}

ZvkEntryPoint AppLibrary::entry(const std::string& name) const {
  return reinterpret_cast<ZvkEntryPoint>(::dlsym(handle_, name.c_str()));
}

}  // namespace zvk::standin
