/*
 * Packs and unpacks gzip data in memory through zlib. In both functions a guard takes over the
 * stream once its init call has succeeded, so zlib's internal state is released on every way out,
 * including exceptions.
 */
#include "diag/gzip.h"

#include <zlib.h>

#include <memory>
#include <stdexcept>

namespace zvk::diag {

namespace {
// Ends the stream but does not delete it, since the z_stream itself lives on the caller's stack.
struct DeflateEnd {
  void operator()(z_stream* s) const { deflateEnd(s); }
};
struct InflateEnd {
  void operator()(z_stream* s) const { inflateEnd(s); }
};
}  // namespace

std::string gzip(std::string_view data) {
  z_stream stream{};
  // Adding 16 to the 15 window bits selects the gzip wrapper instead of the zlib one.
  if (deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::unique_ptr<z_stream, DeflateEnd> guard(&stream);
  // The bound is large enough for a single Z_FINISH call, so any result but Z_STREAM_END below is
  // an error. It depends on the settings and must be asked for after the init.
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate failed");
  out.resize(stream.total_out);
  return out;
}

std::optional<std::string> gunzip(std::string_view data, std::size_t limit) {
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return std::nullopt;
  std::unique_ptr<z_stream, InflateEnd> guard(&stream);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buffer[16384];
  for (;;) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    const int rc = inflate(&stream, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) return std::nullopt;
    out.append(buffer, sizeof buffer - stream.avail_out);
    if (out.size() > limit) return std::nullopt;
    // Bytes left after the end of the member, even a second member, make the input invalid.
    if (rc == Z_STREAM_END) return stream.avail_in == 0 ? std::optional(out) : std::nullopt;
    // Input used up with room left in the buffer means a truncated member. A full buffer may have
    // more output pending, so the loop goes on.
    if (stream.avail_in == 0 && stream.avail_out != 0) return std::nullopt;
  }
}

}  // namespace zvk::diag
