// Wintun adapters of the network class, phantoms included, found by their
// driver service and adapter name (the registry's connection name when the
// device property is missing) and removed through the class installer.
#include "coresvc/platform/win32/win32_platform.h"

#include <devguid.h>
#include <devpkey.h>
#include <setupapi.h>

#include "coresvc/util/wide_text.h"

namespace zvk::coresvc {

namespace {

// The Wintun adapter-name device property.
const DEVPROPKEY kWintunAdapterName = {{0x3361c968, 0x2f2e, 0x4660, {0xb4, 0x7e, 0x69, 0x9c, 0xdc, 0x4c, 0x32, 0xb9}},
                                       3};

struct DeviceList {
  HDEVINFO set;
  ~DeviceList() {
    if (set != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set);
  }
};

struct Key {
  HKEY key;
  ~Key() {
    if (key && key != reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE)) RegCloseKey(key);
  }
};

// A REG_SZ value of at most 1022 bytes, as text.
std::optional<std::u16string> stringValue(HKEY key, const wchar_t* name) {
  wchar_t buf[512] = {};
  DWORD type = 0, size = sizeof buf - sizeof(wchar_t);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return std::nullopt;
  return std::u16string(reinterpret_cast<const char16_t*>(buf));
}

bool isWintun(HDEVINFO set, SP_DEVINFO_DATA& device) {
  wchar_t service[256] = {};
  DWORD type = 0;
  if (!SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_SERVICE, &type, reinterpret_cast<BYTE*>(service),
                                         sizeof service - sizeof(wchar_t), nullptr) ||
      type != REG_SZ)
    return false;
  return equals_ignore_case(reinterpret_cast<const char16_t*>(service), u"Wintun");
}

bool nameMatches(HDEVINFO set, SP_DEVINFO_DATA& device, const std::u16string& name) {
  wchar_t buf[512] = {};
  DEVPROPTYPE type = 0;
  if (SetupDiGetDevicePropertyW(set, &device, &kWintunAdapterName, &type, reinterpret_cast<BYTE*>(buf),
                                sizeof buf - sizeof(wchar_t), nullptr, 0) &&
      type == DEVPROP_TYPE_STRING)
    return equals_ignore_case(reinterpret_cast<const char16_t*>(buf), name);
  Key driver{SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_QUERY_VALUE)};
  if (driver.key == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE)) return false;
  auto instance = stringValue(driver.key, L"NetCfgInstanceId");
  if (!instance) return false;
  std::u16string path =
      u"SYSTEM\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\" + *instance +
      u"\\Connection";
  Key connection{nullptr};
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<const wchar_t*>(path.c_str()), 0, KEY_QUERY_VALUE,
                    &connection.key) != ERROR_SUCCESS)
    return false;
  auto text = stringValue(connection.key, L"Name");
  return text && equals_ignore_case(*text, name);
}

}  // namespace

AdapterPass Win32Platform::enumWintunAdapters(const std::u16string& name, bool remove) {
  AdapterPass pass;
  // No flags: adapters that are not present are listed too.
  DeviceList list{SetupDiGetClassDevsW(&GUID_DEVCLASS_NET, nullptr, nullptr, 0)};
  if (list.set == INVALID_HANDLE_VALUE) {
    pass.error = GetLastError();
    return pass;
  }
  uint32_t firstRemoveError = 0;
  for (DWORD i = 0;; ++i) {
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    if (!SetupDiEnumDeviceInfo(list.set, i, &device)) {
      DWORD end = GetLastError();
      pass.error = end == ERROR_NO_MORE_ITEMS ? firstRemoveError : end;
      return pass;
    }
    if (!isWintun(list.set, device) || !nameMatches(list.set, device, name)) continue;
    ++pass.found;
    if (!remove) continue;
    SP_REMOVEDEVICE_PARAMS params{};
    params.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
    params.ClassInstallHeader.InstallFunction = DIF_REMOVE;
    params.Scope = DI_REMOVEDEVICE_GLOBAL;
    params.HwProfile = 0;
    if (SetupDiSetClassInstallParamsW(list.set, &device, &params.ClassInstallHeader, sizeof params) &&
        SetupDiCallClassInstaller(DIF_REMOVE, list.set, &device)) {
      ++pass.removed;
    } else if (firstRemoveError == 0) {
      firstRemoveError = GetLastError();
    }
  }
}

}  // namespace zvk::coresvc
