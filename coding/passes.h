// The byte coding passes. Encoding adds an offset to every byte walking forwards,
// decoding subtracts the same offset; the offset of position j depends on j, its key
// byte and the coded byte before it, so both directions see the same inputs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "coding_status.h"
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

// The fast passes over a run of bytes that stands at positions start, start + 1, ...
// of the whole data, coded in place. *previous is the coded byte at position
// start - 1 on entry (unused when start is 0) and the coded byte of the run's last
// position on return. Both walk forwards: decoding needs only the coded byte before
// each position, which is its input. start + length <= MaxCodedLength.
void EncodeRun(const KeyStream& key, std::uint8_t* data, std::size_t length,
               std::uint32_t start, std::uint8_t* previous);
void DecodeRun(const KeyStream& key, std::uint8_t* data, std::size_t length,
               std::uint32_t start, std::uint8_t* previous);

// The coding entry for a whole buffer in memory: derives the key stream and codes
// the buffer in place, direction nonzero encodes, 0 decodes; the key stream and the
// tables derived from it are wiped before it returns. Decoding first pauses
// for DecodingPauseMs (see SetDecodingPause). Refuses an empty or too long password
// and a length over MaxCodedLength, leaving the buffer untouched.
CodingStatus CodeBuffer(std::uint8_t* buffer, std::uint32_t length, const char* password,
                        std::uint8_t direction);

constexpr unsigned DecodingPauseMs = 1000;

// Replaces the pause that CodeBuffer makes before decoding (tests observe it with
// this); a null function restores the real sleep. Not thread-safe: set it up front.
typedef void (*DecodingPauseFunction)(unsigned milliseconds);
void SetDecodingPause(DecodingPauseFunction pause);

// Wipes and frees the tables that the fast passes keep for the calling thread (they
// hold the last key). A thread calls it before it ends; CodeBuffer and the file coder
// call it when their run is over, so no table outlives the run that needed it.
void ReleaseCodingTables();

// Codes a stream of any length chunk by chunk, with constant memory; the bytes equal
// those of one pass over the whole data, however it is split.
struct StreamCoder {
  KeyStream key;
  bool encoding;
  std::uint64_t position;  // position of the next byte
  std::uint8_t previous;   // the coded byte at position - 1
};

CodingStatus StartStreamCoder(StreamCoder* coder, const char* password, bool encoding);

// Codes the next chunk in place. Refuses (leaving the chunk as it was) when the
// stream would grow past MaxCodedLength.
CodingStatus StreamCode(StreamCoder* coder, std::uint8_t* chunk, std::size_t length);
