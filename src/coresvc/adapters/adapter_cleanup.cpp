#include "coresvc/adapters/adapter_cleanup.h"

namespace zvk::coresvc {
namespace {
std::u16string alternate(int n) { return std::u16string(kAdapterBaseName) + u"-" + static_cast<char16_t>(u'0' + n); }
}  // namespace

int count_adapters(Platform& p, const std::u16string& name) {
  AdapterPass pass = p.enumWintunAdapters(name, false);
  return pass.error ? -1 : pass.found;
}

void remove_adapter(Platform& p, const std::u16string& name, uint32_t timeoutMs) {
  uint64_t start = p.tickCount();
  AdapterPass pass = p.enumWintunAdapters(name, true);
  if (pass.found == 0 && pass.error == 0) return;
  // Removal is asynchronous in the system; wait for the adapters to be gone.
  while (pass.error == 0 && p.tickCount() - start < timeoutMs) {
    int left = count_adapters(p, name);
    if (left <= 0) return;
    p.sleepMs(100);
  }
}

void remove_adapters(Platform& p) {
  remove_adapter(p, kAdapterBaseName, 1000);
  for (int n = 2; n <= 9; ++n) {
    if (count_adapters(p, alternate(n)) > 0) remove_adapter(p, alternate(n), 200);
  }
}

std::u16string choose_adapter_name(Platform& p) {
  if (count_adapters(p, kAdapterBaseName) <= 0) return kAdapterBaseName;
  for (int n = 2; n <= 9; ++n) {
    if (count_adapters(p, alternate(n)) == 0) return alternate(n);
  }
  return kAdapterBaseName;
}

}  // namespace zvk::coresvc
