// Coding a whole buffer in memory in one call, for tests, tools and anyone holding the
// data already.
#pragma once

#include <cstdint>

#include "coding_status.h"

// The coding entry for a whole buffer in memory: derives the key stream and codes
// the buffer in place, direction nonzero encodes, 0 decodes; the key stream and the
// tables derived from it are wiped before it returns. Refuses an empty or too long
// password and a length over MaxCodedLength, leaving the buffer untouched.
CodingStatus CodeBuffer(std::uint8_t* buffer, std::uint32_t length, const char* password,
                        std::uint8_t direction);
