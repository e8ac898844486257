// The account's devices: the rows of "/user/device/list", the client's own
// row (the MD5 of its "X-Client-Device-Id"), and bans.
#pragma once

#include <functional>
#include <string>

#include "service/demo_api.h"

namespace zvk::standins {

// The row id of a client's device id: its lower-case hexadecimal MD5.
std::string deviceRowId(const std::string& clientDeviceId);
// The row id of the requesting client; empty without the header.
std::string requestDeviceRowId(const InnerRequest& request);
// The requesting client's row of the account is banned (status 1).
bool deviceBanned(const Account& account, const InnerRequest& request);
// Takes the row off every account and gives it to the token's (a new row for a device never seen).
void moveDevice(AccountBook& accounts, const std::string& rowId, const std::string& token);
void removeDevices(Account& account, const std::function<bool(const Json& row)>& test);
// The demo account's rows: clients of every kind, subscription devices, a banned one.
Json demoDevices();

}  // namespace zvk::standins
