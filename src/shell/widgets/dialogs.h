// The application's modal dialog and the bodies and button rows of its dialogs.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/element/widgets.h"
#include "ui/nav/route_navigator.h"
#include "ui/page/runtime.h"

namespace zvk::shell {

struct YesNoOptions {
  std::function<void()> onPressedNo;
  std::optional<std::string> textNo;
  std::string yesBtnGradientStyle = "ORANGE";
};

struct YesNoRawOptions {
  std::optional<std::string> noBtnGradientStyle;
  std::function<void()> onPressedNo;
};

class StaticDialog {
 public:
  // #FF22252B in the dark look, else white (also with no runtime).
  static ui::Color dialogBackgroundColor(const ui::Runtime* look);
  // A 95 x 95 gradient circle with a white icon; "GREEN", else the orange.
  static ui::Element diyHead(const std::string& iconName = "bell", const std::string& style = "ORANGE");
  static ui::Element titleAndBody(const std::string& title, const std::string& body, double bodyFontSize = 14,
                                  const ui::Runtime* look = nullptr);
  // With a copy content: a long press (or a right click) on the body offers
  // "复制", which puts that content on the clipboard with the tip "已复制".
  static ui::Element titleAndBody(const std::string& title, const std::string& body, double bodyFontSize,
                                  ui::Runtime* runtime, const std::string& longPressCopyContent);

  // The yes button and, with textNo, a second button that runs onPressedNo or
  // closes the top entry.
  static ui::Element yesNoButton(const std::string& text, ui::RouteNavigator* nav, std::function<void()> onYes,
                                 YesNoOptions options = {}, const ui::Runtime* look = nullptr);

  // Both buttons first close the dialog, then run their action.
  static ui::Element yesNoButtonRaw(const std::string& text, ui::RouteNavigator* nav, std::function<void()> onYes,
                                    const std::string& textNo, YesNoRawOptions options = {},
                                    const ui::Runtime* look = nullptr);
};

enum class DialogType { info, warning, noHeader };

struct NoticeDialogOptions {
  std::optional<ui::Element> body;
  std::optional<ui::Element> btnOk;
  std::optional<ui::Color> btnOkColor;
  std::function<void()> btnOkOnPress;
  std::optional<std::string> btnOkText;
  std::optional<ui::Element> customHeader;
  std::string desc;
  std::optional<ui::Color> dialogBackgroundColor;
  DialogType dialogType = DialogType::info;
  bool dismissOnBackKeyPress = true;
  bool dismissOnTouchOutside = true;
  bool headerAnimationLoop = true;
  std::string title;
  std::string animation = "slideUp";
};

// An animated modal dialog with an optional header icon, a body and an OK button.
class NoticeDialog {
 public:
  NoticeDialog(ui::Runtime& runtime, NoticeDialogOptions options);

  // Shows the dialog; the result completes when it closes.
  ui::RouteResult show();
  // Closes it when it is still shown; never throws.
  void dismiss();
  bool shown() const;

  // A headerless sheet: the title, the elements, and "我知道了".
  static ui::RouteResult showInfoSheet(ui::Runtime& runtime, const std::string& title, ui::Elements elements);

  // The dialog's element (tests and the show).
  ui::Element build(const std::function<void()>& close) const;

 private:
  ui::Runtime* runtime_;
  NoticeDialogOptions options_;
  std::weak_ptr<ui::MountedPage> page_;
};

}  // namespace zvk::shell
