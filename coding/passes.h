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

// Blocked encoding. The chain through the previous coded byte makes encoding look
// serial, yet a block can be coded ahead from a guessed byte before it (a draft) and
// put right in one short walk once the true byte is known. The draft and the true
// chain see the same data and key bytes; while the bytes before a position have the
// same parity, both take the same row, so their results differ by the difference of
// those bytes, negated where the case subtracts p (case 5). The one exception is a
// position where case 5 bounds an even byte (M is the smaller or larger of p and a
// bound): there the row's result depends on the value itself; where both are bounded,
// the chains meet, and once they have met they stay equal.

// Whether the step at position j can depend on the previous byte's value and not
// only on its parity and a difference: case 5 with an even p, below max(N, 128) at any
// key index, above only at odd key indexes (at even ones the bound is j, above any p).
bool BoundsEvenByte(const KeyStream& key, std::uint32_t j);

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
constexpr std::size_t DraftWalkLimit = 8192;
void ResolveDraft(const KeyStream& key, std::uint8_t* data, std::size_t length,
                  std::uint32_t start, std::uint8_t guess, std::uint8_t previous,
                  std::size_t walkLimit = DraftWalkLimit);

// The coding entry for a whole buffer in memory: derives the key stream and codes
// the buffer in place, direction nonzero encodes, 0 decodes; the key stream and the
// tables derived from it are wiped before it returns. Refuses an empty or too long
// password and a length over MaxCodedLength, leaving the buffer untouched.
CodingStatus CodeBuffer(std::uint8_t* buffer, std::uint32_t length, const char* password,
                        std::uint8_t direction);

// Wipes and frees the tables that the fast passes keep for the calling thread (they
// hold the last key). The crew's helpers call it before they end; CodeBuffer and the
// file coder call it when their run is over, so no table outlives the run that needed it.
void ReleaseCodingTables();

// Codes a stream of any length chunk by chunk, with constant memory; the bytes equal
// those of one pass over the whole data, however it is split. A large chunk is split
// between the threads of a crew (crew.h): decoding needs nothing from the other parts
// but the coded byte before each; encoding drafts every part but the first from a
// guessed byte and puts the drafts right in order (ResolveDraft).
struct Crew;

// Most threads a coder uses, and the least bytes each gets by default: smaller chunks,
// or a stream coded on one thread, stay on the calling thread.
constexpr unsigned MaxCodingThreads = 16;
constexpr std::size_t ThreadShareMinimumDefault = 64u << 10;

struct StreamCoder {
  KeyStream key;
  bool encoding;
  std::uint64_t position;    // position of the next byte
  std::uint8_t previous;     // the coded byte at position - 1
  unsigned threads;          // threads a large chunk is coded on, the caller's included
  std::size_t shareMinimum;  // the least bytes a thread gets (tests set less, down to 1)
  Crew* crew;                // started with the first chunk that is split; null until then
  bool crewStarted;
};

// The threads that a run codes on when it is not told: one per core the system reports,
// at most MaxCodingThreads.
unsigned CoresToCodeOn();

// Starts a coder on `threads` threads (0: CoresToCodeOn()), the share minimum at its
// default (both may be changed before the first chunk). Every started coder is ended
// with EndStreamCoder.
CodingStatus StartStreamCoder(StreamCoder* coder, const char* password, bool encoding,
                              unsigned threads = 0);

// Codes the next chunk in place. Refuses (leaving the chunk as it was) when the
// stream would grow past MaxCodedLength.
CodingStatus StreamCode(StreamCoder* coder, std::uint8_t* chunk, std::size_t length);

// Ends the helper threads and wipes the key. Safe after a failed StartStreamCoder,
// and more than once.
void EndStreamCoder(StreamCoder* coder);
