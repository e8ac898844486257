// Rule import: presets of the service, a typed link and local files.
#include "screens/node/rules/rules_page.h"

namespace zvk::screens::rules {

void addImportEffects(ui::PageDef<RulesState>&) {}

}  // namespace zvk::screens::rules
