// The API client on Windows (wine here): the system's roots in its TLS trust,
// and the identity headers read from the machine.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include <boost/asio/ssl/context.hpp>

#include "api/api.h"
#include "api/global_data/global_data.h"
#include "api/identity/client_identity.h"
#include "api/request/tls_policy.h"
#include "core/async/spawn.h"
#include "core/util/tools.h"
#include "core/win32/wide_text.h"

namespace zvk::api {
namespace {

TEST(WindowsTls, TheSystemsRootsAreTrusted) {
  // OpenSSL's own folders hold nothing on Windows: the roots come from the
  // system store, which wine fills from the host's.
  auto context = TlsPolicy::clientContext();
  const X509_STORE* store = SSL_CTX_get_cert_store(context->native_handle());
  EXPECT_GT(sk_X509_OBJECT_num(X509_STORE_get0_objects(store)), 0);
}

TEST(WindowsIdentity, MachineGuidAndTimeZoneHeadersComeFromTheMachine) {
  wchar_t guid[64] = {};
  DWORD size = sizeof guid;
  ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid",
                         RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, guid, &size),
            ERROR_SUCCESS);
  std::string value = core::win32::toUtf8(guid);
  std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
  asio::io_context io;
  EXPECT_EQ(core::runToEnd(io, WindowsClientInfo::getMachineGuidHash()), core::Tools::strToMd5(value));

  TIME_ZONE_INFORMATION zone{};
  const DWORD which = GetTimeZoneInformation(&zone);
  ASSERT_NE(which, TIME_ZONE_ID_INVALID);
  const bool daylight = which == TIME_ZONE_ID_DAYLIGHT;
  const LONG bias = zone.Bias + (daylight ? zone.DaylightBias : zone.StandardBias);
  const std::string name = core::win32::toUtf8(daylight ? zone.DaylightName : zone.StandardName);
  EXPECT_EQ(Api::getClientTimezoneHeaderValue(), global_data::timezoneHeaderValue(-bias * 60LL, name));
}

}  // namespace
}  // namespace zvk::api
