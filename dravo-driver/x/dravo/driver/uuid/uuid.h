// Version-4 UUIDs from the process's secure random source.
#pragma once

#include <array>
#include <cstdint>

#include "internal/status/status.h"

namespace dravo::uuid {

using UUID = std::array<uint8_t, 16>;

// Fails only when the random source does.
Result<UUID> New();

}  // namespace dravo::uuid
