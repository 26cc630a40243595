// The tables behind the fast passes, shared by the driver (fast_passes.cpp) and the
// vector kernels (fast_kernels.inc, built once per instruction set). Not part of the
// core's interface: only the passes, their tests and the benchmarks include it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "key_stream.h"
#include "runs.h"

// Positions are coded a period at a time. The period P is a multiple of the key length
// N (so position j and j + P share key index, key byte and case) and of 6 (so j/2 and
// j/3 grow by constants from one period to the next). Every table below is indexed by
// i = j mod P; the two quotients by k + 1 and k + 3 are carried as remainders, and the
// offsets' constant parts as 8-bit sums, so moving to the next period costs a few
// vector operations per position and no division.
constexpr std::size_t FastMaxPeriod = 2048;
// Room before index 0 and after the period, so a whole vector may run past either end.
constexpr std::size_t FastTablePad = 64;
constexpr std::size_t FastTableSize = FastTablePad + FastMaxPeriod + FastTablePad;

struct FastTables {
  std::uint32_t period;        // P
  std::uint32_t paddedPeriod;  // P rounded up to the widest vector
  std::uint32_t lastEarly;     // a step from a period starting at or below this needs the exact T
  bool anyClamp;               // some position takes the smaller of p and a bound
  bool narrowRests;            // every divisor is at most 128: the remainders fit 8 bits

  // Constants of each index, after FastTablePad. Divisors and how far the remainder
  // moves per period (P mod divisor); what a carry adds to each row; what a period adds
  // to each row besides carries (Early: without the T term, Late: with it).
  alignas(64) std::uint16_t divisor1[FastTableSize];
  alignas(64) std::uint16_t advance1[FastTableSize];
  alignas(64) std::uint16_t divisor3[FastTableSize];
  alignas(64) std::uint16_t advance3[FastTableSize];
  // The same in 8 bits, used where narrowRests holds (a step then moves a vector of
  // remainders per vector of rows instead of two, and needs no narrowing).
  alignas(64) std::uint8_t divisor1Narrow[FastTableSize];
  alignas(64) std::uint8_t advance1Narrow[FastTableSize];
  alignas(64) std::uint8_t divisor3Narrow[FastTableSize];
  alignas(64) std::uint8_t advance3Narrow[FastTableSize];
  alignas(64) std::uint8_t carry1Even[FastTableSize];
  alignas(64) std::uint8_t carry3Even[FastTableSize];
  alignas(64) std::uint8_t carry1Odd[FastTableSize];
  alignas(64) std::uint8_t stepEvenEarly[FastTableSize];
  alignas(64) std::uint8_t stepEvenLate[FastTableSize];
  alignas(64) std::uint8_t stepOdd[FastTableSize];
  alignas(64) std::uint32_t keySquare[FastTableSize];  // k * k, for T = max(j, k * k)

  // How p enters the offset: negate is 0xFF where the case subtracts p (case 5), else
  // 0; clampHigh is the bound of the smaller-of in the even row (127: none).
  alignas(64) std::uint8_t negate[FastTableSize];
  alignas(64) std::uint8_t clampHigh[FastTableSize];

  // For the encoding chain (see EncodeSegment): the threshold on the carried value that
  // means "clamped" (255: never), the even value hold = (smallest even above the bound)
  // - 2 used to shift the carried value, and the running parity of negations since the
  // start of the period (0 or 0xFF) at and before i.
  alignas(64) std::uint8_t clampAbove[FastTableSize];
  alignas(64) std::uint8_t clampHere[FastTableSize];
  alignas(64) std::uint8_t holdHere[FastTableSize];
  alignas(64) std::uint8_t signAt[FastTableSize];
  alignas(64) std::uint8_t signBefore[FastTableSize];

  // What the chain needs of those per position, by the period's negation parity base
  // (0 or 0xFF; [base & 1]): the running sign; the shift, which turns w back into the
  // coded byte (c = sign * (w - shift)); what the shift moves between a position and the
  // one before (added to both increments); and what turns the even increment's negated
  // sum into the held w.
  alignas(64) std::uint8_t signBy[2][FastTableSize];
  alignas(64) std::uint8_t shiftBy[2][FastTableSize];
  alignas(64) std::uint8_t moveBy[2][FastTableSize];
  alignas(64) std::uint8_t heldBy[2][FastTableSize];

  // The state of the current period: remainders j mod (k + 1), j mod (k + 3), and the
  // offsets' constant parts for an even and an odd previous byte.
  alignas(64) std::uint16_t rest1[FastTableSize];
  alignas(64) std::uint16_t rest3[FastTableSize];
  alignas(64) std::uint8_t rest1Narrow[FastTableSize];  // kept instead where narrowRests holds
  alignas(64) std::uint8_t rest3Narrow[FastTableSize];
  alignas(64) std::uint8_t evenPart[FastTableSize];
  alignas(64) std::uint8_t oddPart[FastTableSize];

  // Scratch of the encoding chain.
  alignas(64) std::uint8_t chainEven[FastTableSize];
  alignas(64) std::uint8_t chainOdd[FastTableSize];
  alignas(64) std::uint8_t chainClamped[FastTableSize];
  // The bounded chain takes two positions a step, from an odd index (the only ones with a
  // bound) over the even one after it (never bounded): what the step adds to w by its
  // parity, and the w it gives where the first position holds.
  alignas(64) std::uint8_t chainPairEven[FastTableSize];
  alignas(64) std::uint8_t chainPairOdd[FastTableSize];
  alignas(64) std::uint8_t chainPairClamped[FastTableSize];
  // The same over four positions, used where the next odd index has no bound.
  alignas(64) std::uint8_t chainQuadEven[FastTableSize];
  alignas(64) std::uint8_t chainQuadOdd[FastTableSize];
  alignas(64) std::uint8_t chainQuadClamped[FastTableSize];
};

// Whole periods encoded side by side, one in each vector lane (keys with bounds). The
// chain's inputs of every lane's period, then its w, are kept in tiles of Lanes x Lanes
// bytes: first a lane's row of Lanes positions after another (lane layout), then, with
// every tile transposed in place, all lanes of one position after another (position
// layout: position i of every lane at i * Lanes).
constexpr std::size_t LaneMaxCount = 32;
constexpr std::size_t LaneBlockBytes = FastMaxPeriod * LaneMaxCount;

struct LaneBlock {
  alignas(64) std::uint8_t even[LaneBlockBytes];
  alignas(64) std::uint8_t odd[LaneBlockBytes];
  alignas(64) std::uint8_t clamped[LaneBlockBytes];
  alignas(64) std::uint8_t w[LaneBlockBytes];
  std::uint8_t sign[LaneMaxCount];  // each lane's period's negation parity base
};

// One instruction set's kernels. Indexes are i = j mod P of the period's positions.
struct FastKernels {
  const char* name;
  // Moves the state from the period starting at position base to the next one.
  void (*stepPeriod)(FastTables* tables, std::uint32_t base);
  // Decodes n positions from index first on, in place; previous is the coded byte
  // before the first of them.
  void (*decodeSegment)(const FastTables* tables, std::uint32_t first, std::uint8_t* data,
                        std::size_t n, std::uint8_t previous);
  // Encodes n positions from index first on, in place. sign is the period's negation
  // parity base (see the driver); carried is the chain's carried value before the first
  // position and the return value the one after the last.
  std::uint8_t (*encodeSegment)(FastTables* tables, std::uint32_t first, std::uint8_t* data,
                                std::size_t n, std::uint8_t sign, std::uint8_t carried);
  // Adds delta to n positions from index first on, negated where the running sign
  // (signAt ^ sign) is negative.
  void (*shiftSegment)(const FastTables* tables, std::uint32_t first, std::uint8_t* data,
                       std::size_t n, std::uint8_t sign, std::uint8_t delta);
  // The lane encoder for keys with bounds: lanes whole periods at once (0: none). The
  // driver prepares each period's lane with the tables' state of that period, from its
  // plain bytes and sign, then encodes the block of lanes consecutive periods in place
  // from the chain's carried value before it, and gets the one after it.
  unsigned lanes;
  void (*prepareLane)(const FastTables* tables, const std::uint8_t* data, std::uint8_t sign,
                      LaneBlock* block, unsigned lane);
  // stepPeriod and prepareLane for the next period in one pass.
  void (*stepAndPrepareLane)(FastTables* tables, std::uint32_t base, const std::uint8_t* data,
                             std::uint8_t sign, LaneBlock* block, unsigned lane);
  std::uint8_t (*encodeLanes)(const FastTables* tables, LaneBlock* block, std::uint8_t* data,
                              std::uint8_t carried);
};

extern const FastKernels FastKernelsBase;
// The 256-bit kernels: null where the build has none or the processor lacks AVX2.
const FastKernels* Avx2Kernels();

// Which path EncodeRun and DecodeRun take; the tests and benchmarks compare them.
enum FastPathChoice {
  FastPathAuto = 0,  // the best this processor runs
  FastPathPlain,     // the per-byte loop, no tables
  FastPathBase,      // the tables with the baseline vector width (scalar where none)
  FastPathAvx2,      // the tables with 256-bit vectors
};

// Whether this build and processor have the path.
bool HasFastPath(FastPathChoice path);
// The kernels' name of a path ("plain" for the per-byte loop).
const char* FastPathName(FastPathChoice path);

// Runs shorter than this take the per-byte loop (setting up the tables costs more).
constexpr std::size_t FastRunMinimumDefault = 256;

// How a run is coded: EncodeRun, DecodeRun and ResolveDraft take the defaults; the
// tests and benchmarks choose a path, and a minimum of 0 puts every length through
// the tables. The path must be one that HasFastPath accepts.
struct FastRunSettings {
  FastPathChoice path = FastPathAuto;
  std::size_t minimum = FastRunMinimumDefault;
};
// tables as in EncodeRun (runs.h).
void EncodeRunWith(const FastRunSettings& settings, RunTables* tables, const KeyStream& key,
                   std::uint8_t* data, std::size_t length, std::uint32_t start,
                   std::uint8_t* previous);
void DecodeRunWith(const FastRunSettings& settings, RunTables* tables, const KeyStream& key,
                   std::uint8_t* data, std::size_t length, std::uint32_t start,
                   std::uint8_t* previous);
bool ResolveDraftWith(const FastRunSettings& settings, RunTables* tables, const KeyStream& key,
                      std::uint8_t* data, std::size_t length, std::uint32_t start,
                      std::uint8_t guess, std::uint8_t previous, std::size_t walkLimit);
