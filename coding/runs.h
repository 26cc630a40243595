// The fast runs that every product path codes with: a run of bytes at any position of
// the whole data, in place (fast_passes.cpp, with the vector kernels), and the walk
// that puts a drafted run right.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "format.h"
#include "key_stream.h"

// The tables the fast passes derive from a key (they hold its bytes and, for a while,
// data): one thread's, made at its first run that needs them and kept, with the state of
// the period it reached, while later runs lent them use the same key, so that a stream
// coded chunk by chunk goes on where the last chunk stopped. Whoever owns the work makes
// them and wipes them; a run lent none makes its own and wipes them when it returns.
struct RunTables;
RunTables* MakeRunTables();  // null where the memory cannot be had
void WipeRunTables(RunTables* tables);  // wipes and frees; safe with null

// The tables of the threads that share one piece of work (the members of a crew, 0 being
// the caller's thread), each member's made at its first use. Their owner (a file run, a
// batch of runs under one password, a streaming coder, one CodeBuffer call) makes them,
// lends them (each thread touches only its own member's) and wipes them once the work
// is done.
constexpr unsigned MaxCrewTables = 16;  // members past these code with tables of their own
struct CodingTables;
CodingTables* MakeCodingTables();  // null where the memory cannot be had
// Member member's tables; null where tables is null or the memory cannot be had (a run
// lent null makes its own).
RunTables* TablesOfMember(CodingTables* tables, unsigned member);
void WipeCodingTables(CodingTables* tables);  // wipes and frees every member's; safe with null

// The fast passes over a run of bytes that stands at positions start, start + 1, ...
// of the whole data, coded in place. *previous is the coded byte at position
// start - 1 on entry (unused when start is 0) and the coded byte of the run's last
// position on return. Both walk forwards: decoding needs only the coded byte before
// each position, which is its input. start + length <= MaxCodedLength. tables are
// those lent to the run (null: its own, for this call).
void EncodeRun(RunTables* tables, const KeyStream& key, std::uint8_t* data, std::size_t length,
               std::uint32_t start, std::uint8_t* previous);
void DecodeRun(RunTables* tables, const KeyStream& key, std::uint8_t* data, std::size_t length,
               std::uint32_t start, std::uint8_t* previous);

// The same for a caller that codes a run now and then (each call builds its tables).
inline void EncodeRun(const KeyStream& key, std::uint8_t* data, std::size_t length,
                      std::uint32_t start, std::uint8_t* previous) {
  EncodeRun(nullptr, key, data, length, start, previous);
}
inline void DecodeRun(const KeyStream& key, std::uint8_t* data, std::size_t length,
                      std::uint32_t start, std::uint8_t* previous) {
  DecodeRun(nullptr, key, data, length, start, previous);
}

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
bool ResolveDraft(RunTables* tables, const KeyStream& key, std::uint8_t* data,
                  std::size_t length, std::uint32_t start, std::uint8_t guess,
                  std::uint8_t previous, std::size_t walkLimit = DraftWalkLimit);

// Whether the parts of a run that come later are still drafted ahead from a guess, for
// every path that drafts (the parts of a chunk, the pieces of a file). A draft pays
// while a short walk puts it right; a wasted one (ResolveDraft returned false) costs its
// part about twice over in turn (a walk, a decode and an encode), and a key whose draft
// was wasted once misses again about every other part (whenever the true byte before a
// part and the guess differ in parity), which makes the threads no faster than one on
// average and slower at worst. So from the first wasted draft on, the rest is encoded
// in turn from the true byte, once; the reads and writes around it may still run side
// by side. Keys with bounds never waste one (their chains meet). Threads may share it.
class DraftPolicy {
 public:
  bool Drafting() const { return drafting_.load(std::memory_order_relaxed); }
  // What ResolveDraft answered for a draft.
  void Resolved(bool kept) {
    if (!kept) drafting_.store(false, std::memory_order_relaxed);
  }
  // Drafting again, for new work.
  void Reset() { drafting_.store(true, std::memory_order_relaxed); }

 private:
  std::atomic<bool> drafting_{true};
};
