// The plain model of blocked encoding: the oracle that the fast, threaded encoding
// (runs.h, stream_coder.h, the file coder's pieces) is tested against, written to be
// read rather than to be fast. No product path calls it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "key_stream.h"

// Blocked encoding. The chain through the previous coded byte makes encoding look
// serial, yet a block can be coded ahead from a guessed byte before it (a draft) and
// put right in one short walk once the true byte is known. The draft and the true
// chain see the same data and key bytes; while the bytes before a position have the
// same parity, both take the same row, so their results differ by the difference of
// those bytes, negated where the case subtracts p (the bounding case). The one exception
// is a position where that case bounds an even byte (StepBoundsEvenByte, format.h):
// there the row's result depends on the value itself; where both are bounded, the
// chains meet, and once they have met they stay equal.

// Puts a draft right. data holds length bytes at positions start.. coded as if the
// coded byte before them were guess; previous is the true one. Walks the block,
// moving each byte by the (signed) difference while the two chains take the same
// row and recoding it where they do not, and stops where the two chains meet. The
// plain statement of the method, kept beside the reference for the tests.
void ResolveDraftPlain(const KeyStream& key, std::uint8_t* data, std::size_t length,
                       std::uint32_t start, std::uint8_t guess, std::uint8_t previous);

// The whole buffer encoded in blocks of blockLength: each block drafted from the
// guess 0 (independently of the others), then resolved in order. Equals
// EncodeReference; the readable model of the multi-threaded encoding.
void EncodeBlockedPlain(const KeyStream& key, std::uint8_t* buffer, std::size_t length,
                        std::size_t blockLength);
