// The app library the runner loads (libzvkapp.so, app.dll) and its entry points.
#pragma once

#include <memory>
#include <string>

#include "runner/runner_abi.h"

namespace zvk::standin {

class AppLibrary {
 public:
  // Loads the library; null with the system's reason in `error` when it cannot.
  static std::unique_ptr<AppLibrary> load(const std::string& path, std::string& error);
  // The library stays loaded: its static objects may still be referenced at exit.
  ~AppLibrary() = default;
  AppLibrary(const AppLibrary&) = delete;
  AppLibrary& operator=(const AppLibrary&) = delete;

  // The exported entry point of that name; null when there is none.
  ZvkEntryPoint entry(const std::string& name) const;

 private:
  explicit AppLibrary(void* handle) : handle_(handle) {}
  void* handle_;
};

}  // namespace zvk::standin
