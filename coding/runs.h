// The fast runs that every product path codes with: a run of bytes at any position of
// the whole data, in place (fast_passes.cpp, with the vector kernels), and the walk
// that puts a drafted run right.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format.h"
#include "key_stream.h"

// The fast passes over a run of bytes that stands at positions start, start + 1, ...
// of the whole data, coded in place. *previous is the coded byte at position
// start - 1 on entry (unused when start is 0) and the coded byte of the run's last
// position on return. Both walk forwards: decoding needs only the coded byte before
// each position, which is its input. start + length <= MaxCodedLength.
void EncodeRun(const KeyStream& key, std::uint8_t* data, std::size_t length,
               std::uint32_t start, std::uint8_t* previous);
void DecodeRun(const KeyStream& key, std::uint8_t* data, std::size_t length,
               std::uint32_t start, std::uint8_t* previous);

// Puts right a run that EncodeRun coded from guess instead of the true coded byte
// before it (previous); the bytes of ResolveDraftPlain, with the stretch where both
// chains take the same rows to the end moved by vector code. Where the walk byte by
// byte reaches walkLimit positions, the rest is decoded and encoded again by the fast
// runs instead. start >= 1.
// Returns false where that happened for a key without bounds: the draft was wasted,
// and the key's drafts may keep missing the true chain (the parities of the two
// chains' bytes may never meet). With bounds it returns true: those chains meet,
// within a few thousand positions.
constexpr std::size_t DraftWalkLimit = 8192;
bool ResolveDraft(const KeyStream& key, std::uint8_t* data, std::size_t length,
                  std::uint32_t start, std::uint8_t guess, std::uint8_t previous,
                  std::size_t walkLimit = DraftWalkLimit);

// Wipes and frees the tables that the fast passes keep for the calling thread (they
// hold the last key). The crew's helpers call it before they end; CodeBuffer and the
// file coder call it when their run is over, so no table outlives the run that needed it.
void ReleaseCodingTables();
