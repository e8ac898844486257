/*
 * Moves length-prefixed frames over the pipe in as many partial transfers as it takes. Header and
 * body share one absolute deadline, computed once per frame, so a peer that trickles bytes cannot
 * stretch it.
 */
#include "coresvc/pipe/frame.h"

#include "coresvc/service/names.h"

namespace zvk::coresvc {

bool transfer_with_deadline(Platform& p, char* buf, std::size_t n, IoDirection dir, uint64_t deadline) {
  std::size_t done = 0;
  while (done < n) {
    uint64_t now = p.tickCount();
    if (now >= deadline || p.stopSet()) return false;
    uint64_t left = deadline - now;
    // Clamped because a plain cast would drop the high bits and could turn a long wait into a
    // short one.
    uint32_t waitMs = left > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(left);
    auto moved = dir == IoDirection::read ? p.pipeRead(buf + done, n - done, waitMs)
                                          : p.pipeWrite(buf + done, n - done, waitMs);
    // Zero bytes would make the loop spin, and a count above the remainder would push done past n.
    if (!moved || *moved == 0 || *moved > n - done) return false;
    done += *moved;
  }
  return true;
}

bool read_frame(Platform& p, std::string& body, uint32_t timeoutMs, std::size_t maxLength) {
  uint64_t deadline = p.tickCount() + timeoutMs;
  unsigned char header[4];
  if (!transfer_with_deadline(p, reinterpret_cast<char*>(header), 4, IoDirection::read, deadline)) return false;
  // The bytes 0F 00 00 00 give 15. The top byte is cast first because 0xFF shifted by 24 does not
  // fit an int.
  uint32_t length = header[0] | (header[1] << 8) | (header[2] << 16) | (static_cast<uint32_t>(header[3]) << 24);
  // Tested before the resize, so a refused length allocates nothing.
  if (length == 0 || length > kMaxFrame || length > maxLength) return false;
  body.resize(length);
  return transfer_with_deadline(p, body.data(), length, IoDirection::read, deadline);
}

bool write_frame(Platform& p, std::string_view body, uint32_t timeoutMs) {
  // Both limits match what read_frame accepts, and a refused body sends no header.
  if (body.empty() || body.size() > kMaxFrame) return false;
  uint64_t deadline = p.tickCount() + timeoutMs;
  uint32_t n = static_cast<uint32_t>(body.size());
  char header[4] = {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                    static_cast<char>((n >> 16) & 0xFF), static_cast<char>(n >> 24)};
  if (!transfer_with_deadline(p, header, 4, IoDirection::write, deadline)) return false;
  return transfer_with_deadline(p, const_cast<char*>(body.data()), body.size(), IoDirection::write, deadline);
}

}  // namespace zvk::coresvc
