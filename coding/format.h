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

// Which of the step's five formulas a key index takes, 1 to 5, in the order StepOffset
// tries them: it depends on the index's key byte e and the first two key bytes alone, so
// it is fixed for a key index over the whole data. Everything that sorts key indexes by
// their formula (the fast tables, the draft walk, recovery) asks here.
int StepCase(std::int8_t e, std::int8_t q0, std::int8_t q1);

// The one case that subtracts p where the others add it, and that, for an even p, takes
// the smaller or larger of p and a bound: there the offset depends on p's value, not only
// on its parity.
constexpr int BoundingStepCase = 5;

// One past the largest previous coded byte (p is a signed byte). In the bounding case an
// even key index's bound is the larger of e and j, so from this position on it is j,
// above every p, and bounds nothing; before it (and before the key length, where k = j
// and M is a larger-of) every index of the case may bound.
constexpr std::uint32_t EvenBoundsEndAt = 128;

// Where the bounds settle for a key of keyLength bytes: from here on only odd key
// indexes of the bounding case bound an even byte.
inline std::uint32_t BoundsSettleAt(std::uint32_t keyLength) {
  return keyLength > EvenBoundsEndAt ? keyLength : EvenBoundsEndAt;
}

// Whether the step at position j (key index k, of a key of keyLength bytes, taking
// stepCase) depends on an even previous coded byte's value rather than on its parity
// and a difference alone.
inline bool StepBoundsEvenByte(int stepCase, std::uint32_t j, std::uint32_t k,
                               std::uint32_t keyLength) {
  return stepCase == BoundingStepCase && (j < BoundsSettleAt(keyLength) || (k & 1) != 0);
}

// Plain per-byte passes over a whole buffer, written to read like the formulas. The
// reference every faster path is tested against. length <= MaxCodedLength.
void EncodeReference(const KeyStream& key, std::uint8_t* buffer, std::size_t length);
void DecodeReference(const KeyStream& key, std::uint8_t* buffer, std::size_t length);
