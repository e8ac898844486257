#include "proxy/proxy_service.h"

namespace zvk::proxy {

void ProxyService::resetForTests() { s_ = Statics{}; }

}  // namespace zvk::proxy
