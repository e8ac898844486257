// The plan comparison: the service's comparison picture and the notice on
// preferred payment methods, read from the app data when built.
#pragma once

#include "core/util/json.h"
#include "ui/page/mounted_page.h"

namespace zvk::screens::product {

class VipPrivilegeCompare {
 public:
  // The query is ignored.
  static ui::PagePtr make(const Json& params);
};

}  // namespace zvk::screens::product
