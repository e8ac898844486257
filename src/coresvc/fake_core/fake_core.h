// What the fake core and runner need of the system, one file per platform.
#pragma once

#include <cstdint>
#include <string>

namespace zvk::coresvc::fake_core {

// A listening TCP socket on the loopback address (IPv6 when asked); false on failure.
bool listenOn(bool v6, uint32_t port);
// Creates the TUN adapter stand-in named `adapter` under `netDir`.
void makeAdapter(const std::string& netDir, const std::string& adapter);
[[noreturn]] void sleepForever();
void sleepMs(long ms);
// Relays standard input to the service's pipe and its bytes to standard output.
int relay(const std::string& pipe);

}  // namespace zvk::coresvc::fake_core
