// The modal spinner of a request the user waits on: shown over the window in
// the look's dialog colours, neither back nor a tap outside closes it, and it
// goes when closed or destroyed.
#pragma once

#include <memory>
#include <string>

namespace zvk::ui {
class BuilderPage;
class Runtime;
}  // namespace zvk::ui

namespace zvk::shell {

class LoadingOverlay {
 public:
  LoadingOverlay() = default;
  LoadingOverlay(ui::Runtime* runtime, std::string label, std::string key = "loading_overlay");
  ~LoadingOverlay();
  LoadingOverlay(const LoadingOverlay&) = delete;
  LoadingOverlay& operator=(const LoadingOverlay&) = delete;

  // Shows it unless it is shown already.
  void show(ui::Runtime* runtime, std::string label, std::string key = "loading_overlay");
  void close();

 private:
  ui::Runtime* runtime_ = nullptr;
  std::shared_ptr<ui::BuilderPage> page_;
};

}  // namespace zvk::shell
