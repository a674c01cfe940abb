/*
 * Fills sixteen bytes from OpenSSL's random generator and overwrites the version and variant bits,
 * which leaves 122 of 128 random.
 */
#include "dravo-driver/x/dravo/driver/uuid/uuid.h"

#include <openssl/rand.h>

namespace dravo::uuid {

Result<UUID> New() {
  UUID u{};
  if (RAND_bytes(u.data(), static_cast<int>(u.size())) != 1) {
    return NewError("unable to read random bytes for a UUID");
  }
  u[6] = static_cast<uint8_t>((u[6] & 0x0f) | 0x40);
  u[8] = static_cast<uint8_t>((u[8] & 0x3f) | 0x80);
  return u;
}

}  // namespace dravo::uuid
