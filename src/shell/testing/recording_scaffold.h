// A home scaffold for tests: counts what the shell asks of it, holds the
// dialog it was asked to show and runs spawned work on the test's loop.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/async/spawn.h"
#include "shell/scaffold_context.h"

namespace zvk::shell::testing {

class RecordingScaffold : public ScaffoldContext {
 public:
  explicit RecordingScaffold(asio::any_io_executor executor) : executor_(std::move(executor)) {}

  void updateUI() override { ++updates; }
  void checkGlobalApiResult() override {
    ++checks;
    if (onCheck) onCheck();
  }
  void reloadNodeData(bool needFetchData) override { nodeReloads.push_back(needFetchData); }
  void updateUserData() override { ++userUpdates; }
  // A shown dialog lies above the scaffold.
  bool isCurrentRoute() const override { return onTop && !dialog; }
  void showAbnormalAccountDialog(AbnormalAccountDialog shown) override {
    ++dialogsShown;
    dialog = std::move(shown);
  }
  void closeDialog() override {
    ++dialogsClosed;
    dialog.reset();
  }
  void destroyWindow() override { ++windowsDestroyed; }
  void spawn(Task<void> task) override { core::spawnDetached(executor_, std::move(task)); }

  int updates = 0;
  int checks = 0;
  std::function<void()> onCheck;
  std::vector<bool> nodeReloads;
  int userUpdates = 0;
  bool onTop = true;
  int dialogsShown = 0;
  int dialogsClosed = 0;
  std::optional<AbnormalAccountDialog> dialog;
  int windowsDestroyed = 0;

 private:
  asio::any_io_executor executor_;
};

}  // namespace zvk::shell::testing
