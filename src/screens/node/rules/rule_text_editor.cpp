#include "screens/node/rules/rule_text_editor.h"

#include "ui/nav/builder_page.h"
#include "ui/element/widgets.h"

namespace zvk::screens::rules {

ui::PagePtr RulesTextEditorPage::make(Json) {
  return ui::BuilderPage::make([](const ui::BuilderContext&) { return ui::text("手动编辑规则"); });
}

}  // namespace zvk::screens::rules
