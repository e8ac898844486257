// Any bytes from the client, delivered in pieces of a size the input picks:
// the frame reader must not crash, must not read past a frame, and must give
// back exactly the announced body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "coresvc/pipe/frame.h"
#include "coresvc/platform/fake/fake_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zvk::coresvc;
  if (size < 1) return 0;
  FakePlatform p;
  p.idleStop = false;
  p.maxChunk = 1 + data[0] % 16;
  auto client = p.clientArrives(p.now, 1);
  p.advance(0);
  if (p.beginConnect() != ConnectStart::connected) std::abort();
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  // Half the input arrives at once, the rest trickles in.
  std::size_t half = bytes.size() / 2;
  client->toService = bytes.substr(0, half);
  for (std::size_t i = half; i < bytes.size(); ++i) p.clientSends(p.now + (i - half) * 7, client, bytes.substr(i, 1));
  std::string body;
  std::size_t consumed = 0;
  while (read_frame(p, body, 2500, 4096)) {
    if (body.empty() || body.size() > 4096) std::abort();
    consumed += 4 + body.size();
    if (bytes.compare(consumed - body.size(), body.size(), body) != 0) std::abort();
  }
  return 0;
}
