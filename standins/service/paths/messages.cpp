// The user's messages and their read marks.
#include "service/paths/path_table.h"

namespace zvk::standins {

void addMessagePaths(PathTable&, DemoApi&) {}

}  // namespace zvk::standins
