// The parts of the demo global data that the account, plan, help and
// settings screens read: page links, display switches, texts, the FAQ, the
// plans, and what the account itself did (favourites, check-in, messages).
#pragma once

#include <string>

#include "service/demo_api.h"

namespace zvk::standins {

struct ServiceRoots {
  std::string plain;  // "http://127.0.0.1:P", empty in-process
  std::string tls;    // "https://127.0.0.1:P"
  std::string base;   // "base_url": the TLS root, or it by another name
};

// The demo user's own texts and flags ("user_data"), laid under the account's fields.
Json demoUserFields();
// Lays the screens' fields over the app data of `account`; relative page links
// are relative to "base_url", the trusted root (by `roots.base`).
void layDemoAppData(Json& data, const Account& account, const ServiceRoots& roots);
// The plan groups of "product_group_list": "基础会员" and "高级会员".
Json demoPlanGroups();

}  // namespace zvk::standins
