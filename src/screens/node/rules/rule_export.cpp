// Rule export to the documents folder, and the guide link.
#include "screens/node/rules/rules_page.h"

namespace zvk::screens::rules {

void addExportEffects(ui::PageDef<RulesState>&) {}

}  // namespace zvk::screens::rules
