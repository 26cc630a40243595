// The coded format in code: the step that gives each position its offset, and the
// plain per-byte passes over a whole buffer. Encoding adds the offset to every byte
// walking forwards, decoding subtracts the same offset; the offset of position j
// depends on j, its key byte and the coded byte before it, so both directions see the
// same inputs. Everything faster is tested against these.
#pragma once

#include <cstddef>
#include <cstdint>

#include "key_stream.h"

// Positions are signed 32-bit: the longest data that can be coded.
constexpr std::uint64_t MaxCodedLength = 0x7FFFFFFFu;

// The offset for position j >= 1 with key index k = j mod N, key byte e, the coded byte
// p at position j - 1 and the first two key bytes q0, q1. Pure; the same in both passes.
std::uint8_t StepOffset(std::int32_t j, std::int32_t k, std::int8_t e, std::int8_t p,
                        std::int8_t q0, std::int8_t q1);

// Plain per-byte passes over a whole buffer, written to read like the formulas. The
// reference every faster path is tested against. length <= MaxCodedLength.
void EncodeReference(const KeyStream& key, std::uint8_t* buffer, std::size_t length);
void DecodeReference(const KeyStream& key, std::uint8_t* buffer, std::size_t length);
