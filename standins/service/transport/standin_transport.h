// The service's side of the sealed transport: opens requests with the
// stand-in's transport keys and seals answers in every compression mode.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "core/transport/v2_envelope.h"
#include "service/transport/standin_keys.h"

namespace zvk::standins {

// Outer failure codes this stand-in answers with (the first byte of the answer).
inline constexpr int kOuterUnknownKey = 0xE1;
inline constexpr int kOuterSuite = 0xE2;
inline constexpr int kOuterBadRequest = 0xE3;

struct OpenedRequest {
  core::V2InnerRequest inner;
  Bytes header;
  int suite = 0;
  std::uint32_t keyId = 0;
  Bytes responseKey;
  // The payload's fields: headers JSON, method, path, parameters JSON.
  std::string headersJson;
  std::string method;
  std::string path;
  std::string bodyJson;
};

struct OpenOutcome {
  std::optional<OpenedRequest> request;
  int outerCode = 0;  // set when request is empty
};

struct StandinAnswer {
  int status = 0;
  Bytes body;  // uncompressed
  int compression = 0;
  int dictionaryId = 0;
  core::V2Ext ext;
  std::size_t padding = 0;
};

class StandinTransport {
 public:
  explicit StandinTransport(const StandinKeys& keys) : keys_(keys) {}

  OpenOutcome open(ByteView body) const;
  // Compresses the body as the answer says (2: with the held dictionary of
  // that id), then seals it for the request.
  Bytes seal(const OpenedRequest& request, const StandinAnswer& answer) const;
  // Seals plaintext bytes exactly as given, for answers that are wrong on purpose.
  Bytes sealPlain(const OpenedRequest& request, ByteView plaintext) const;

  void addDictionary(int id, Bytes bytes) { dictionaries_[id] = std::move(bytes); }

  // The answer a request gets before the service acts on it: status 1 with
  // the server time when the request's clock is off by more than
  // allowedSkewMs, status 2 for a request id seen before; nullopt when it is
  // fresh (its id is then remembered).
  std::optional<Bytes> refuse(const OpenedRequest& request, std::int64_t nowMs);
  // Status 0 with the text, compressed as `compression` says (2 uses the
  // newest announced dictionary that is held, 1 when there is none).
  Bytes answer(const OpenedRequest& request, const std::string& text) const;

  // One POST body in, one answer out: an outer failure byte for a request it
  // cannot open, else the refusal, else the answer with the handler's text.
  // The handler runs only for fresh requests.
  Bytes serve(ByteView body, std::int64_t nowMs, const std::function<std::string(const OpenedRequest&)>& handler);

  int compression = 0;
  // Reported as response extension 1 when above 0.
  std::int64_t fullGeneration = 0;
  std::int64_t allowedSkewMs = 300000;

 private:
  const StandinKeys& keys_;
  std::map<int, Bytes> dictionaries_;
  std::set<Bytes> seenRequestIds_;
};

// Zstandard with a checksum, against the dictionary when one is given.
Bytes zstdCompress(ByteView data, const Bytes* dictionary = nullptr, int level = 3);

}  // namespace zvk::standins
