// The legacy channel (POST "/e/" + device id, form fields a and p) and the
// sealed transport (POST "/e/v2", GET "/e/v2k") of the stand-in service.
#pragma once

#include <memory>

#include "service/service.h"

namespace zvk::standins {

// Adds both channels to the service; the transport's keys and manifest are
// made here and described in the service's trust document.
void addEncryptedChannels(StandinService& service);

}  // namespace zvk::standins
