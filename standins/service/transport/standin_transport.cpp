/*
 * Decrypts a request body, decides whether it may be served, and seals the reply to that same
 * request. open() yields the parsed request together with the response key and the raw header, and
 * the sealing methods need both of these to bind an answer to its request. serve() chains the
 * steps: open, refuse, handler, answer. The set of seen request ids is the state that changes
 * along this path, and just refuse() touches it.
 */
#include "service/transport/standin_transport.h"

#include <zstd.h>

#include <memory>
#include <stdexcept>

#include "core/crypto/aead.h"
#include "core/crypto/random.h"
#include "core/transport/payload.h"

namespace zvk::standins {

using namespace core;

namespace {

struct CctxFree {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};

}  // namespace

Bytes zstdCompress(ByteView data, const Bytes* dictionary, int level) {
  std::unique_ptr<ZSTD_CCtx, CctxFree> cctx(ZSTD_createCCtx());
  if (!cctx) throw std::runtime_error("zstd context");
  ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, level);
  ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 1);
  if (dictionary && ZSTD_isError(ZSTD_CCtx_loadDictionary(cctx.get(), dictionary->data(), dictionary->size()))) {
    throw std::runtime_error("zstd dictionary");
  }
  // The bound is the worst-case compressed size, so the output cannot run out of room; the buffer
  // is then cut to the real length.
  Bytes out(ZSTD_compressBound(data.size()));
  const auto n = ZSTD_compress2(cctx.get(), out.data(), out.size(), data.data(), data.size());
  if (ZSTD_isError(n)) throw std::runtime_error(ZSTD_getErrorName(n));
  out.resize(n);
  return out;
}

OpenOutcome StandinTransport::open(ByteView body) const {
  // The length test comes first, so body[0] is not read from an empty body and there are enough
  // bytes for the header and a tag.
  if (body.size() < kV2HeaderSize + crypto::kAeadTagSize || body[0] != 2) return {std::nullopt, kOuterBadRequest};
  V2Reader reader(body.first(kV2HeaderSize));
  reader.u8();
  const int suite = reader.u8();
  const auto keyId = reader.u32();
  // These two bytes are not interpreted, but they are still protected: the whole header is
  // associated data for aeadOpen below, so a change in them makes decryption fail.
  reader.u16();
  const auto ephemeralPublic = reader.take(32);
  const auto nonce = reader.take(12);
  // This test precedes the key lookup, so a request with both an unknown suite and an unknown key
  // id is answered with the suite code.
  if (suite != 1 && suite != 2) return {std::nullopt, kOuterSuite};
  const auto* key = keys_.transportKey(keyId);
  if (!key) return {std::nullopt, kOuterUnknownKey};
  const auto shared = key->agree(ephemeralPublic);
  if (!shared) return {std::nullopt, kOuterBadRequest};
  auto keys = V2Envelope::deriveKeys(ephemeralPublic, keyId, keys_.merchant(), key->publicKey(), suite, *shared);
  const Bytes header(body.begin(), body.begin() + kV2HeaderSize);
  auto plain = crypto::aeadOpen(V2Envelope::aead(suite), keys.clientToServer, nonce, header,
                                body.subspan(kV2HeaderSize));
  if (!plain) return {std::nullopt, kOuterBadRequest};

  OpenedRequest request;
  try {
    request.inner = V2InnerRequest::decode(*plain);
  } catch (const V2Error&) {
    return {std::nullopt, kOuterBadRequest};
  }
  request.header = header;
  request.suite = suite;
  request.keyId = keyId;
  request.responseKey = std::move(keys.serverToClient);
  const auto payload = crypto::asText(request.inner.payload);
  // Three separators split off the headers, method and path, and all the rest is the body. A
  // separator inside the body therefore stays part of it, while fewer than three make the request
  // bad.
  std::string* fields[] = {&request.headersJson, &request.method, &request.path};
  std::size_t at = 0;
  for (auto* field : fields) {
    const auto next = payload.find(kPayloadSeparator, at);
    if (next == std::string::npos) return {std::nullopt, kOuterBadRequest};
    *field = payload.substr(at, next - at);
    at = next + kPayloadSeparator.size();
  }
  request.bodyJson = payload.substr(at);
  return {std::move(request), 0};
}

Bytes StandinTransport::sealPlain(const OpenedRequest& request, ByteView plaintext) const {
  const auto nonce = crypto::randomBytes(crypto::kAeadNonceSize);
  // The request's header plus the byte 1 is authenticated with the answer, so an answer does not
  // open against a different request. The output is the byte 1, the nonce, then ciphertext and
  // tag.
  auto associated = request.header;
  associated.push_back(1);
  Bytes out{1};
  crypto::append(out, nonce);
  crypto::append(out, crypto::aeadSeal(V2Envelope::aead(request.suite), request.responseKey, nonce, associated,
                                       plaintext));
  return out;
}

Bytes StandinTransport::seal(const OpenedRequest& request, const StandinAnswer& answer) const {
  V2ResponsePlain plain;
  plain.requestId = request.inner.requestId;
  plain.status = answer.status;
  plain.compression = answer.compression;
  plain.dictionaryId = answer.dictionaryId;
  plain.ext = answer.ext;
  // The status, compression and dictionary id are written as given. A mode other than 1 or 2 sends
  // the body unchanged under that number.
  if (answer.compression == 1) {
    plain.body = zstdCompress(answer.body);
  } else if (answer.compression == 2) {
    auto it = dictionaries_.find(answer.dictionaryId);
    if (it == dictionaries_.end()) throw std::invalid_argument("no such stand-in dictionary");
    plain.body = zstdCompress(answer.body, &it->second);
  } else {
    plain.body = answer.body;
  }
  return sealPlain(request, plain.encode(answer.padding));
}

std::optional<Bytes> StandinTransport::refuse(const OpenedRequest& request, std::int64_t nowMs) {
  StandinAnswer answer;
  const auto skew = request.inner.ts - nowMs;
  // A difference of exactly allowedSkewMs still passes. The clock is checked before the id is
  // stored, so a request refused for its clock leaves no id behind.
  if (skew > allowedSkewMs || skew < -allowedSkewMs) {
    V2Writer time;
    time.u64(nowMs);
    answer.status = 1;
    answer.body = time.take();
    return seal(request, answer);
  }
  // insert() reports false for an id already in the set, which marks the replay.
  if (!seenRequestIds_.insert(request.inner.requestId).second) {
    answer.status = 2;
    return seal(request, answer);
  }
  return std::nullopt;
}

Bytes StandinTransport::answer(const OpenedRequest& request, const std::string& text) const {
  StandinAnswer answer;
  answer.body = crypto::toBytes(text);
  answer.compression = compression;
  if (compression == 2) {
    // Mode 1 is the fallback and stays in place when the client announced no dictionary or none
    // that is held here.
    answer.compression = 1;
    if (const Bytes* ids = request.inner.ext[2]) {
      // Ids are two bytes each, high byte first, and are tried from the end. With 00 04 00 09
      // announced, 9 is tried before 4.
      for (std::size_t i = ids->size(); i >= 2; i -= 2) {
        const int id = (*ids)[i - 2] << 8 | (*ids)[i - 1];
        if (dictionaries_.count(id)) {
          answer.compression = 2;
          answer.dictionaryId = id;
          break;
        }
      }
    }
  }
  if (fullGeneration > 0) {
    V2Writer gen;
    gen.u64(fullGeneration);
    answer.ext.set(1, gen.take());
  }
  return seal(request, answer);
}

Bytes StandinTransport::serve(ByteView body, std::int64_t nowMs,
                              const std::function<std::string(const OpenedRequest&)>& handler) {
  auto outcome = open(body);
  if (!outcome.request) return Bytes{static_cast<std::uint8_t>(outcome.outerCode)};
  // refuse() records the request id, so serving the same body twice runs the handler once and
  // answers status 2 the second time.
  if (auto refusal = refuse(*outcome.request, nowMs)) return std::move(*refusal);
  return answer(*outcome.request, handler(*outcome.request));
}

}  // namespace zvk::standins
