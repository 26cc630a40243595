// The passes written as one StepOffset per byte, with the key index divided out at
// every position: the plainest statement of them, shared by the tests and the fuzz
// target to hold the fast runs against at any position of the data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "key_stream.h"
#include "format.h"

// Codes a run standing at positions start, start + 1, ... of the data in place;
// previous is the coded byte at position start - 1 (unused when start is 0).
inline void CodeStepByStep(const KeyStream& key, std::uint8_t* data, std::size_t length,
                           std::uint32_t start, std::uint8_t previous, bool encoding) {
  const auto q0 = static_cast<std::int8_t>(key.bytes[0]);
  const auto q1 = static_cast<std::int8_t>(key.bytes[1]);
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint32_t j = start + static_cast<std::uint32_t>(i);
    std::uint8_t offset = key.firstStep;
    if (j != 0) {
      const std::uint32_t k = j % key.length;
      offset = StepOffset(static_cast<std::int32_t>(j), static_cast<std::int32_t>(k),
                          static_cast<std::int8_t>(key.bytes[k]), static_cast<std::int8_t>(previous), q0, q1);
    }
    const std::uint8_t coded = encoding ? static_cast<std::uint8_t>(data[i] + offset) : data[i];
    data[i] = encoding ? coded : static_cast<std::uint8_t>(data[i] - offset);
    previous = coded;
  }
}
