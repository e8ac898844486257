// What the global data cache and the account checks ask of the home scaffold.
// The home screen implements ScaffoldContext and sets Global::scaffoldContext
// while it is mounted; with none registered nothing is dispatched.
#pragma once

#include <functional>
#include <string>

#include "core/async/async.h"

namespace zvk::shell {

// The abnormal-account notice (warning type, slides in from the bottom, no
// looping header animation, not dismissed by a touch outside or the back key).
struct AbnormalAccountDialog {
  std::string title = "账号异常";
  std::string body;  // Global::imageTextData "account_is_abnormal_text"
  int bodyFontSize = 12;
  std::string continueLabel = "继续使用";
  std::string exitLabel = "退出";  // shown below the continue button
  std::function<void()> onContinue;
  std::function<void()> onExit;
};

class ScaffoldContext {
 public:
  virtual ~ScaffoldContext() = default;

  // ScaffoldAction.updateUI: redraw from the fresh Global data.
  virtual void updateUI() = 0;
  // ScaffoldAction.checkGlobalApiResult: run Checker's three checks.
  virtual void checkGlobalApiResult() = 0;
  // NodeAction.reloadNodeData to the node list.
  virtual void reloadNodeData(bool needFetchData) = 0;
  // UserAction.updateUserData to the user screen.
  virtual void updateUserData() = 0;

  // Whether the scaffold is mounted and its route is the current one (no page
  // or dialog lies above it).
  virtual bool isCurrentRoute() const = 0;
  virtual void showAbnormalAccountDialog(AbnormalAccountDialog dialog) = 0;
  // RouteNavigator.back: closes the dialog on top.
  virtual void closeDialog() = 0;
  // Destroys the main window, which ends the application.
  virtual void destroyWindow() = 0;
  // Runs work on the scaffold's loop without waiting for it.
  virtual void spawn(Task<void> task) = 0;
};

}  // namespace zvk::shell
