#include "proxy/proxy_seams.h"

namespace zvk::proxy {

namespace {
ProxySeams* installed = nullptr;
}  // namespace

ProxySeams& ProxySeams::current() {
  static ProxySeams defaults;
  return installed ? *installed : defaults;
}

void ProxySeams::install(ProxySeams* seams) { installed = seams; }

}  // namespace zvk::proxy
