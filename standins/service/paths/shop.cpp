// The plan shop: plans, orders, redemption codes and bills.
#include "service/paths/path_table.h"

namespace zvk::standins {

void addShopPaths(PathTable&, DemoApi&) {}

}  // namespace zvk::standins
