// The full-screen editor of all rules as highlighted rule block text. It
// closes with the list made from the saved text, or with nothing when the
// user leaves without saving; it stores nothing itself.
#pragma once

#include "core/util/json.h"
#include "ui/page/mounted_page.h"

namespace zvk::screens::rules {

class RulesTextEditorPage {
 public:
  static ui::PagePtr make(Json rules);
};

}  // namespace zvk::screens::rules
