// The streaming coder: any length of data, chunk by chunk, in constant memory, the
// chunks split between the threads of a crew.
#pragma once

#include <cstddef>
#include <cstdint>

#include "coding_status.h"
#include "key_stream.h"
#include "runs.h"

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
  CodingTables* tables;      // each member's tables: lent by the caller, or the coder's own
  bool ownsTables;
  // Encoding: once a draft was wasted, later chunks are encoded on the calling thread
  // alone.
  DraftPolicy drafts;
};

// The threads that a run codes on when it is not told: one per core the system reports,
// at most MaxCodingThreads.
unsigned CoresToCodeOn();

// Starts a coder on `threads` threads (0: CoresToCodeOn()), the share minimum at its
// default (both may be changed before the first chunk). tables are lent by the caller,
// who wipes them; null: the coder makes its own and wipes them when it ends. Every
// started coder is ended with EndStreamCoder.
CodingStatus StartStreamCoder(StreamCoder* coder, const char* password, bool encoding,
                              unsigned threads = 0, CodingTables* tables = nullptr);

// The same with the key stream of a password that was checked already.
void StartStreamCoder(StreamCoder* coder, const KeyStream& key, bool encoding,
                      unsigned threads = 0, CodingTables* tables = nullptr);

// Codes the next chunk in place. Refuses (leaving the chunk as it was) when the
// stream would grow past MaxCodedLength.
CodingStatus StreamCode(StreamCoder* coder, std::uint8_t* chunk, std::size_t length);

// Ends the helper threads and wipes the key and the coder's own tables. Safe after a
// failed StartStreamCoder, and more than once.
void EndStreamCoder(StreamCoder* coder);
