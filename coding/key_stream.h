// Derives the key stream and the final running sum from a password: two key bytes
// per password character. Everything here is part of the coded format.
#pragma once

#include <cstddef>
#include <cstdint>

#include "coding_status.h"

// Starting value of the running sum. Part of the coded format: data coded under
// one seed decode only under the same seed, so this value never changes.
constexpr std::uint8_t KeySeed = 0x5B;

constexpr std::size_t MaxPasswordLength = 255;
constexpr std::size_t MaxKeyStreamLength = 2 * MaxPasswordLength;

struct KeyStream {
  std::uint8_t bytes[MaxKeyStreamLength];  // key byte i at index i; zero past length
  std::uint32_t length;                    // N = 2n for n password bytes
  std::uint8_t keySum;                     // the final running sum S
  std::uint8_t firstStep;                  // what byte 0 gets: first password byte + S
};

// Fills *key from the NUL-terminated password. Refuses an empty password and one of
// more than MaxPasswordLength bytes; *key is unspecified then. The bytes are taken
// modulo 256, so signed and unsigned char give the same stream.
CodingStatus BuildKeyStream(const char* password, KeyStream* key);
