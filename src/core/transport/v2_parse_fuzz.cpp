// libFuzzer: the transport's parsers of what arrives from the network (key
// manifests, trust records, opened answers) reject bad input with V2Error
// only, and what they accept encodes back to something they accept again.
#include <cstddef>
#include <cstdint>

#include "core/transport/v2_envelope.h"
#include "core/transport/v2_error.h"
#include "core/transport/v2_signed.h"

namespace {

using zvk::core::ByteView;
using zvk::core::V2Error;

template <class F>
void rejectsWithV2ErrorOnly(F parse) {
  try {
    parse();
  } catch (const V2Error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView input(data, size);
  rejectsWithV2ErrorOnly([&] { zvk::core::V2KeyManifest::parse(input); });
  rejectsWithV2ErrorOnly([&] { zvk::core::V2TrustRecord::parse(input); });
  rejectsWithV2ErrorOnly([&] { zvk::core::V2InnerRequest::decode(input); });
  rejectsWithV2ErrorOnly([&] {
    const auto plain = zvk::core::V2ResponsePlain::decode(input);
    const auto again = zvk::core::V2ResponsePlain::decode(plain.encode());
    if (again.body != plain.body || again.status != plain.status || again.requestId != plain.requestId) __builtin_trap();
  });
  return 0;
}
