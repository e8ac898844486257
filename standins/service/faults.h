// Per-path switches that make the stand-in service misbehave.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zvk::standins {

struct Fault {
  enum class Kind { status, merchantMismatch, reset, slow, badJson, nullJson, redirect, shortAnswer,
                    // A hostile server: raw bytes instead of an answer (hostile.h).
                    endless, hugeLength, bigJson, drip, silent,
                    // A well-formed answer that refuses: {"code": status, "message": ..., "data": null}.
                    refusal,
                    // A successful answer whose data nests `length` arrays deep.
                    deepJson };
  Kind kind = Kind::status;
  int status = 500;     // status; redirect (302 by default)
  int delayMs = 0;      // slow; drip: between two bytes
  int length = 0;       // shortAnswer, merchantMismatch, bigJson, deepJson (levels): characters of the JSON answer (0: the usual one)
  int times = -1;       // how many requests it applies to; -1 for all
  std::string location = "https://127.0.0.1:9/moved";  // redirect

  // "500", "502", "520", "30018", "code:N" (a refusal with code N), "reset", "slow:MS", "badjson", "null", "302",
  // "short:N" (a successful JSON answer of N characters, at least 33), "30018:N"
  // (a merchant mismatch of N characters, at least 39),
  // "deep:N" (a successful answer whose data nests N arrays deep),
  // "endless" (a chunked body without end), "huge" (a declared length of
  // 1 TiB), "json:N" (a JSON answer of N bytes), "drip:MS" (4096 bytes, one every MS
  // ms), "silent" (reads the request, never answers),
  // each optionally followed by "*N" (only the next N requests).
  static std::optional<Fault> parse(std::string_view text);
};

}  // namespace zvk::standins
