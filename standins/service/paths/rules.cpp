// Rule presets and the rule files they link to.
#include "service/paths/path_table.h"

namespace zvk::standins {

void addRulePaths(PathTable&, DemoApi&) {}

}  // namespace zvk::standins
