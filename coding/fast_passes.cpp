// The fast passes EncodeRun and DecodeRun: the first positions byte by byte, the rest a
// period at a time through tables (fast_passes.h) and the vector kernels of the best
// instruction set the processor has. The coded bytes equal those of the reference.
#include "fast_passes.h"

#include <cstring>
#include <memory>
#include <new>

#include "format.h"
#include "runs.h"
#include "wipe.h"

namespace {

// Positions before BoundsSettleAt(N) (format.h) take the per-byte loop: there the bound
// of the bounding case depends on j and M is a larger-of (k = j). From there on the bound
// is the key byte for an odd k and no bound at all for an even k, which the tables hold.
// The period is the first multiple of lcm(N, 6) from here up.
constexpr std::uint32_t ShortestPeriod = 1024;

// 1/d for the divisors k + 1 and k + 3 (at most 512). With these,
// floor((j + 0.5) * (1/d)) is the exact quotient for every j < 2^32: the product is
// within 2^-20 of (j + 0.5)/d, whose fraction is at least 0.5/d away from an integer.
struct Reciprocals {
  double of[MaxKeyStreamLength + 4];
};

constexpr Reciprocals MakeReciprocals() {
  Reciprocals r{};
  for (std::size_t d = 1; d < MaxKeyStreamLength + 4; ++d) r.of[d] = 1.0 / static_cast<double>(d);
  return r;
}

constexpr Reciprocals g_reciprocals = MakeReciprocals();

inline std::uint32_t Quotient(std::uint32_t j, std::uint32_t d) {
  return static_cast<std::uint32_t>(
      static_cast<std::int64_t>((static_cast<double>(j) + 0.5) * g_reciprocals.of[d]));
}

// The offset formulas as sums of the position's terms: each row is
// d1*(j/(k+1)) + d3*(j/(k+3)) + t3*(j/3) + t2*(j/2) + jj*j + tt*T + constant, modulo 256,
// with p then added (case 1-4) or subtracted (case 5).
struct Row {
  int d1, d3, t3, t2, jj, tt;
  int constant;
};

struct Rows {
  Row even, odd;
  bool negate;
};

// The case of key index k (StepCase, format.h).
int CaseAt(const KeyStream& key, std::uint32_t k) {
  return StepCase(static_cast<std::int8_t>(key.bytes[k]), static_cast<std::int8_t>(key.bytes[0]),
                  static_cast<std::int8_t>(key.bytes[1]));
}

Rows RowsOf(int kase, int k, int e) {
  switch (kase) {
    case 1: {
      const Row both = {1, 0, 1, 0, 1, 0, 7 * k - e};
      return Rows{both, both, false};
    }
    case 2: return Rows{{1, 0, 1, 0, 0, 0, -e}, {1, 0, 0, 0, 1, 0, k - e}, false};
    case 3: return Rows{{0, 1, 0, 1, 1, 0, k - e}, {1, 0, 1, 0, 0, 0, k - e}, false};
    case 4: return Rows{{1, 0, 1, 0, 1, 0, 7 - e}, {0, 0, 1, 0, 1, 0, k - e}, false};
    default: return Rows{{-1, 0, -1, 0, 1, 1, -7}, {0, 0, -1, 0, -1, 0, 2 * e - k}, true};
  }
}

inline std::uint8_t Low8(std::uint32_t v) { return static_cast<std::uint8_t>(v); }
inline std::uint8_t Coefficient(int c) { return Low8(static_cast<std::uint32_t>(c)); }

std::uint8_t RowValue(const Row& r, std::uint32_t q1, std::uint32_t q3, std::uint32_t j,
                      std::uint32_t t) {
  const std::uint32_t sum = static_cast<std::uint32_t>(r.d1) * q1 + static_cast<std::uint32_t>(r.d3) * q3 +
                            static_cast<std::uint32_t>(r.t3) * (j / 3) +
                            static_cast<std::uint32_t>(r.t2) * (j / 2) +
                            static_cast<std::uint32_t>(r.jj) * j + static_cast<std::uint32_t>(r.tt) * t +
                            static_cast<std::uint32_t>(r.constant);
  return Low8(sum);
}

std::uint32_t PeriodFor(std::uint32_t n) {
  const std::uint32_t unit = n % 3 == 0 ? n : 3 * n;  // lcm(N, 6), N being even
  std::uint32_t period = unit;
  while (period < ShortestPeriod) period += unit;
  return period;
}

// The constants of every index of the period (the tables may hold another key's).
void BuildTables(const KeyStream& key, FastTables* t) {
  const std::uint32_t n = key.length;
  const std::uint32_t period = PeriodFor(n);
  t->period = period;
  t->paddedPeriod = (period + 63) / 64 * 64;
  t->lastEarly = 0;
  t->anyClamp = false;
  t->narrowRests = n + 2 <= 128;  // the largest divisor is (N - 1) + 3

  std::uint32_t k = 0;
  std::uint8_t sign = 0;
  for (std::uint32_t i = 0; i < period; ++i) {
    const std::size_t at = FastTablePad + i;
    const int e = static_cast<std::int8_t>(key.bytes[k]);
    const int kase = CaseAt(key, k);
    const Rows rows = RowsOf(kase, static_cast<int>(k), e);
    const std::uint32_t d1 = k + 1;
    const std::uint32_t d3 = k + 3;
    const std::uint32_t q1Step = Quotient(period, d1);
    const std::uint32_t q3Step = Quotient(period, d3);
    t->divisor1[at] = static_cast<std::uint16_t>(d1);
    t->advance1[at] = static_cast<std::uint16_t>(period - q1Step * d1);
    t->divisor3[at] = static_cast<std::uint16_t>(d3);
    t->advance3[at] = static_cast<std::uint16_t>(period - q3Step * d3);
    t->divisor1Narrow[at] = static_cast<std::uint8_t>(d1);
    t->advance1Narrow[at] = static_cast<std::uint8_t>(t->advance1[at]);
    t->divisor3Narrow[at] = static_cast<std::uint8_t>(d3);
    t->advance3Narrow[at] = static_cast<std::uint8_t>(t->advance3[at]);
    t->carry1Even[at] = Coefficient(rows.even.d1);
    t->carry3Even[at] = Coefficient(rows.even.d3);
    t->carry1Odd[at] = Coefficient(rows.odd.d1);
    // What one period adds to each row: q1 and q3 grow by their steps (plus carries),
    // j/3 by P/3, j/2 by P/2, j by P, and T by P once j > k * k.
    const Row& ev = rows.even;
    const Row& od = rows.odd;
    const std::uint32_t evenStep = static_cast<std::uint32_t>(ev.d1) * q1Step +
                                   static_cast<std::uint32_t>(ev.d3) * q3Step +
                                   static_cast<std::uint32_t>(ev.t3) * (period / 3) +
                                   static_cast<std::uint32_t>(ev.t2) * (period / 2) +
                                   static_cast<std::uint32_t>(ev.jj) * period;
    t->stepEvenEarly[at] = Low8(evenStep);
    t->stepEvenLate[at] = Low8(evenStep + static_cast<std::uint32_t>(ev.tt) * period);
    t->stepOdd[at] = Low8(static_cast<std::uint32_t>(od.d1) * q1Step +
                          static_cast<std::uint32_t>(od.t3) * (period / 3) +
                          static_cast<std::uint32_t>(od.jj) * period);
    t->keySquare[at] = k * k;
    if (rows.negate && k * k > t->lastEarly) t->lastEarly = k * k;

    t->negate[at] = rows.negate ? 0xFF : 0;
    const bool clamp = kase == BoundingStepCase && (k & 1) != 0;
    t->clampHigh[at] = clamp ? static_cast<std::uint8_t>(e) : 127;
    if (clamp) {
      const std::uint8_t aboveBound = static_cast<std::uint8_t>((e + 2) & ~1);  // smallest even > e
      t->clampAbove[at] = static_cast<std::uint8_t>(aboveBound + 127);
      t->clampHere[at] = 0xFF;
      t->holdHere[at] = static_cast<std::uint8_t>(aboveBound - 2);
      t->anyClamp = true;
    } else {
      t->clampAbove[at] = 255;
      t->clampHere[at] = 0;  // the tables may hold another key's
      t->holdHere[at] = 0;
    }
    t->signBefore[at] = sign;
    sign ^= t->negate[at];
    t->signAt[at] = sign;
    if (++k == n) k = 0;
  }
  // The chain carries w = sign * c + shift, the shift chosen by the position after
  // (see PrepareLanes); for either base.
  for (unsigned b = 0; b < 2; ++b) {
    const std::uint8_t base = b ? 0xFF : 0;
    for (std::uint32_t i = 0; i < period; ++i) {
      const std::size_t at = FastTablePad + i;
      const std::size_t next = FastTablePad + (i + 1 == period ? 0 : i + 1);
      const std::uint8_t sign = t->signAt[at] ^ base;
      const std::uint8_t signBefore = t->signBefore[at] ^ base;
      const std::uint8_t shift = t->clampHere[next] & (sign ? t->holdHere[next] : 128);
      const std::uint8_t shiftBefore = t->clampHere[at] & (signBefore ? t->holdHere[at] : 128);
      const std::uint8_t bound = sign ? static_cast<std::uint8_t>(-t->clampHigh[at]) : t->clampHigh[at];
      t->signBy[b][at] = sign;
      t->shiftBy[b][at] = shift;
      t->moveBy[b][at] = static_cast<std::uint8_t>(shift - shiftBefore);
      t->heldBy[b][at] = static_cast<std::uint8_t>(shift - bound);
    }
  }
}

// The state of indexes [from, to) of the period whose first position is base,
// computed directly.
void StartPeriod(const KeyStream& key, FastTables* t, std::uint32_t base, std::uint32_t from,
                 std::uint32_t to) {
  const std::uint32_t n = key.length;
  std::uint32_t k = from % n;
  for (std::uint32_t i = from; i < to; ++i) {
    const std::size_t at = FastTablePad + i;
    const std::uint32_t j = base + i;
    const int e = static_cast<std::int8_t>(key.bytes[k]);
    const Rows rows = RowsOf(CaseAt(key, k), static_cast<int>(k), e);
    const std::uint32_t quotient1 = Quotient(j, k + 1);
    const std::uint32_t quotient3 = Quotient(j, k + 3);
    const std::uint32_t tTerm = j > k * k ? j : k * k;
    t->rest1[at] = static_cast<std::uint16_t>(j - quotient1 * (k + 1));
    t->rest3[at] = static_cast<std::uint16_t>(j - quotient3 * (k + 3));
    t->rest1Narrow[at] = static_cast<std::uint8_t>(t->rest1[at]);
    t->rest3Narrow[at] = static_cast<std::uint8_t>(t->rest3[at]);
    t->evenPart[at] = RowValue(rows.even, quotient1, quotient3, j, tTerm);
    t->oddPart[at] = RowValue(rows.odd, quotient1, quotient3, j, tTerm);
    if (++k == n) k = 0;
  }
}

// The 256-bit kernels where the build and the processor have them, asked once.
const FastKernels* Avx2() {
  static const FastKernels* const avx2 = Avx2Kernels();
  return avx2;
}

bool HasAvx2() { return Avx2() != nullptr; }

// The best kernels for this processor.
const FastKernels* BestKernels() { return HasAvx2() ? Avx2() : &FastKernelsBase; }

// Null for the per-byte loop.
const FastKernels* KernelsOf(FastPathChoice path) {
  switch (path) {
    case FastPathPlain: return nullptr;
    case FastPathBase: return &FastKernelsBase;
    case FastPathAvx2: return Avx2();
    default: return BestKernels();
  }
}

// The per-byte loops: the first positions of every run, short runs, and the whole run
// when the tables are not wanted or cannot be had. *previous as in EncodeRun.
void EncodePlain(const KeyStream& key, std::uint8_t* data, std::size_t length, std::uint32_t start,
                 std::uint8_t* previous) {
  if (length == 0) return;
  const std::int8_t q0 = static_cast<std::int8_t>(key.bytes[0]);
  const std::int8_t q1 = static_cast<std::int8_t>(key.bytes[1]);
  const std::int32_t n = static_cast<std::int32_t>(key.length);
  std::uint8_t p = *previous;
  std::size_t i = 0;
  std::int32_t j = static_cast<std::int32_t>(start);
  if (j == 0) {
    p = data[0] = static_cast<std::uint8_t>(data[0] + key.firstStep);
    i = 1;
    j = 1;
  }
  std::int32_t k = j % n;
  for (; i < length; ++i, ++j) {
    const std::uint8_t off = StepOffset(j, k, static_cast<std::int8_t>(key.bytes[k]),
                                        static_cast<std::int8_t>(p), q0, q1);
    p = data[i] = static_cast<std::uint8_t>(data[i] + off);
    if (++k == n) k = 0;
  }
  *previous = p;
}

void DecodePlain(const KeyStream& key, std::uint8_t* data, std::size_t length, std::uint32_t start,
                 std::uint8_t* previous) {
  if (length == 0) return;
  const std::int8_t q0 = static_cast<std::int8_t>(key.bytes[0]);
  const std::int8_t q1 = static_cast<std::int8_t>(key.bytes[1]);
  const std::int32_t n = static_cast<std::int32_t>(key.length);
  std::uint8_t p = *previous;
  std::size_t i = 0;
  std::int32_t j = static_cast<std::int32_t>(start);
  if (j == 0) {
    p = data[0];
    data[0] = static_cast<std::uint8_t>(data[0] - key.firstStep);
    i = 1;
    j = 1;
  }
  std::int32_t k = j % n;
  for (; i < length; ++i, ++j) {
    const std::uint8_t coded = data[i];
    data[i] = static_cast<std::uint8_t>(
        coded - StepOffset(j, k, static_cast<std::int8_t>(key.bytes[k]), static_cast<std::int8_t>(p), q0, q1));
    p = coded;
    if (++k == n) k = 0;
  }
  *previous = p;
}

// How much of a run [start, start + length) goes byte by byte before the tables.
std::size_t PlainHead(const KeyStream& key, std::size_t length, std::uint32_t start) {
  const std::uint32_t from = BoundsSettleAt(key.length);
  if (start >= from) return 0;
  return from - start < length ? from - start : length;
}

}  // namespace

// One thread's tables, for the last key its runs used, and which period their state is
// for: a stream coded chunk by chunk finds its state where the last chunk left it, and
// a run from the start of the data (or near it) steps from a copy of the first state.
struct RunTables {
  std::uint32_t keyLength;
  std::uint8_t keyBytes[MaxKeyStreamLength];
  bool whole;               // the state covers every index (else only what a run used)
  std::uint32_t stateBase;  // first position of the period the state is for
  FastTables tables;
  // The state of the first period (positions 0 .. P - 1).
  std::uint16_t originRest1[FastTableSize];
  std::uint16_t originRest3[FastTableSize];
  std::uint8_t originRest1Narrow[FastTableSize];
  std::uint8_t originRest3Narrow[FastTableSize];
  std::uint8_t originEven[FastTableSize];
  std::uint8_t originOdd[FastTableSize];
  // The lane encoder's scratch, made on first use (keys with bounds only).
  LaneBlock* lanes;
};

RunTables* MakeRunTables() { return new (std::nothrow) RunTables(); }

void WipeRunTables(RunTables* tables) {
  if (tables == nullptr) return;
  // The tables hold the key bytes, the lane encoder's scratch values of the data: wipe
  // them before the memory goes back.
  if (tables->lanes != nullptr) {
    WipeBytes(tables->lanes, sizeof *tables->lanes);
    delete tables->lanes;
  }
  WipeBytes(tables, sizeof *tables);
  delete tables;
}

struct CodingTables {
  RunTables* members[MaxCrewTables];
};

CodingTables* MakeCodingTables() { return new (std::nothrow) CodingTables(); }

RunTables* TablesOfMember(CodingTables* tables, unsigned member) {
  if (tables == nullptr || member >= MaxCrewTables) return nullptr;
  RunTables*& mine = tables->members[member];
  if (mine == nullptr) mine = MakeRunTables();
  return mine;
}

void WipeCodingTables(CodingTables* tables) {
  if (tables == nullptr) return;
  for (RunTables* member : tables->members) WipeRunTables(member);
  delete tables;
}

namespace {

// The tables a call works with: those lent to it, else its own, made when first needed
// and wiped when the call returns.
class CallTables {
 public:
  explicit CallTables(RunTables* lent) : lent_(lent) {}
  ~CallTables() { WipeRunTables(own_); }
  CallTables(const CallTables&) = delete;
  CallTables& operator=(const CallTables&) = delete;
  // Null when the memory cannot be had.
  RunTables* Get() {
    if (lent_ != nullptr) return lent_;
    if (own_ == nullptr) own_ = MakeRunTables();
    return own_;
  }

 private:
  RunTables* lent_;
  RunTables* own_ = nullptr;
};

// Up to this many periods ahead, stepping the state beats computing it anew.
constexpr std::uint32_t StepsBeforeRestart = 4;

void SaveOrigin(RunTables* c) {
  std::memcpy(c->originRest1, c->tables.rest1, sizeof c->originRest1);
  std::memcpy(c->originRest3, c->tables.rest3, sizeof c->originRest3);
  std::memcpy(c->originRest1Narrow, c->tables.rest1Narrow, sizeof c->originRest1Narrow);
  std::memcpy(c->originRest3Narrow, c->tables.rest3Narrow, sizeof c->originRest3Narrow);
  std::memcpy(c->originEven, c->tables.evenPart, sizeof c->originEven);
  std::memcpy(c->originOdd, c->tables.oddPart, sizeof c->originOdd);
}

void RestoreOrigin(RunTables* c) {
  std::memcpy(c->tables.rest1, c->originRest1, sizeof c->originRest1);
  std::memcpy(c->tables.rest3, c->originRest3, sizeof c->originRest3);
  std::memcpy(c->tables.rest1Narrow, c->originRest1Narrow, sizeof c->originRest1Narrow);
  std::memcpy(c->tables.rest3Narrow, c->originRest3Narrow, sizeof c->originRest3Narrow);
  std::memcpy(c->tables.evenPart, c->originEven, sizeof c->originEven);
  std::memcpy(c->tables.oddPart, c->originOdd, sizeof c->originOdd);
  c->whole = true;
  c->stateBase = 0;
}

// c's tables for key with the state of the period holding position, covering at least
// the count positions from there; null when c is null (no memory).
FastTables* TablesFor(RunTables* c, const KeyStream& key, const FastKernels* kernels,
                      std::uint32_t position, std::size_t count) {
  if (c == nullptr) return nullptr;
  FastTables* t = &c->tables;
  if (c->keyLength != key.length || std::memcmp(c->keyBytes, key.bytes, key.length) != 0) {
    c->keyLength = key.length;
    std::memcpy(c->keyBytes, key.bytes, key.length);
    BuildTables(key, t);
    StartPeriod(key, t, 0, 0, t->period);
    SaveOrigin(c);
    c->whole = true;
    c->stateBase = 0;
  }
  const std::uint32_t period = t->period;
  const std::uint32_t base = position - position % period;
  const std::uint32_t index = position - base;
  bool stepping =
      c->whole && c->stateBase <= base && (base - c->stateBase) / period <= StepsBeforeRestart;
  if (!stepping && base / period <= StepsBeforeRestart) {
    RestoreOrigin(c);
    stepping = true;
  }
  if (stepping) {
    for (; c->stateBase < base; c->stateBase += period) kernels->stepPeriod(t, c->stateBase);
  } else if (count <= period - index) {
    StartPeriod(key, t, base, index, index + static_cast<std::uint32_t>(count));
    c->whole = false;
  } else {
    StartPeriod(key, t, base, 0, period);
    c->whole = true;
    c->stateBase = base;
  }
  return t;
}

// The lane encoder's scratch of c; null when the memory cannot be had.
LaneBlock* LanesOf(RunTables* c) {
  if (!c->lanes) c->lanes = new (std::nothrow) LaneBlock();
  return c->lanes;
}

// Moves c's state to the next period and prepares that period's lane.
void StepPreparing(RunTables* c, const FastKernels* kernels, const std::uint8_t* data,
                   std::uint8_t sign, LaneBlock* block, unsigned lane) {
  kernels->stepAndPrepareLane(&c->tables, c->stateBase, data, sign, block, lane);
  c->stateBase += c->tables.period;
}

// Moves c's state to the next period.
void StepState(RunTables* c, const FastKernels* kernels) {
  kernels->stepPeriod(&c->tables, c->stateBase);
  c->stateBase += c->tables.period;
}

}  // namespace

void EncodeRunWith(const FastRunSettings& settings, RunTables* lent, const KeyStream& key,
                   std::uint8_t* data, std::size_t length, std::uint32_t start,
                   std::uint8_t* previous) {
  if (length == 0) return;
  const FastKernels* kernels = KernelsOf(settings.path);
  if (kernels == nullptr || length < settings.minimum) {
    EncodePlain(key, data, length, start, previous);
    return;
  }
  std::uint8_t p = *previous;
  std::size_t done = PlainHead(key, length, start);
  EncodePlain(key, data, done, start, &p);
  std::uint32_t position = start + static_cast<std::uint32_t>(done);

  CallTables call(lent);
  RunTables* state = done < length ? call.Get() : nullptr;
  FastTables* tables =
      state != nullptr ? TablesFor(state, key, kernels, position, length - done) : nullptr;
  if (tables == nullptr) {
    EncodePlain(key, data + done, length - done, position, &p);
    *previous = p;
    return;
  }
  const std::uint32_t period = tables->period;
  std::uint32_t base = position - position % period;

  // The chain starts with sign +1 at the position before: the base of the running
  // sign is chosen so that it reads 0 there, and w = c + shift.
  const std::size_t first = FastTablePad + (position - base);
  std::uint8_t sign = tables->signBefore[first];
  std::uint8_t carried = static_cast<std::uint8_t>(p + (tables->clampHere[first] & 128));
  // Keys with bounds take the lane encoder for every block of whole periods it can.
  LaneBlock* lanes = kernels->lanes != 0 && tables->anyClamp ? LanesOf(state) : nullptr;
  const std::size_t block = static_cast<std::size_t>(kernels->lanes) * period;
  for (;;) {
    const std::uint32_t index = position - base;
    const std::size_t left = length - done;
    if (lanes != nullptr && index == 0 && left >= block) {
      kernels->prepareLane(tables, data + done, sign, lanes, 0);
      for (unsigned lane = 1; lane < kernels->lanes; ++lane) {
        sign ^= tables->signAt[FastTablePad + period - 1];
        StepPreparing(state, kernels, data + done + lane * period, sign, lanes, lane);
        base += period;
      }
      carried = kernels->encodeLanes(tables, lanes, data + done, carried);
      done += block;
      position += static_cast<std::uint32_t>(block);
    } else {
      const std::size_t count = period - index < left ? period - index : left;
      carried = kernels->encodeSegment(tables, index, data + done, count, sign, carried);
      done += count;
      position += static_cast<std::uint32_t>(count);
    }
    if (done == length) break;
    sign ^= tables->signAt[FastTablePad + period - 1];
    StepState(state, kernels);
    base += period;
  }
  *previous = data[length - 1];
}

void DecodeRunWith(const FastRunSettings& settings, RunTables* lent, const KeyStream& key,
                   std::uint8_t* data, std::size_t length, std::uint32_t start,
                   std::uint8_t* previous) {
  if (length == 0) return;
  const FastKernels* kernels = KernelsOf(settings.path);
  if (kernels == nullptr || length < settings.minimum) {
    DecodePlain(key, data, length, start, previous);
    return;
  }
  const std::uint8_t lastCoded = data[length - 1];
  std::uint8_t p = *previous;
  std::size_t done = PlainHead(key, length, start);
  DecodePlain(key, data, done, start, &p);
  std::uint32_t position = start + static_cast<std::uint32_t>(done);

  CallTables call(lent);
  RunTables* state = done < length ? call.Get() : nullptr;
  FastTables* tables =
      state != nullptr ? TablesFor(state, key, kernels, position, length - done) : nullptr;
  if (tables == nullptr) {
    DecodePlain(key, data + done, length - done, position, &p);
    *previous = lastCoded;
    return;
  }
  const std::uint32_t period = tables->period;
  std::uint32_t base = position - position % period;
  for (;;) {
    const std::uint32_t index = position - base;
    const std::size_t left = length - done;
    const std::size_t count = period - index < left ? period - index : left;
    const std::uint8_t nextPrevious = data[done + count - 1];
    kernels->decodeSegment(tables, index, data + done, count, p);
    p = nextPrevious;
    done += count;
    position += static_cast<std::uint32_t>(count);
    if (done == length) break;
    StepState(state, kernels);
    base += period;
  }
  *previous = lastCoded;
}

namespace {

// Whether the bounding case falls on an odd key index: there, past BoundsSettleAt, an
// even byte is bounded by the key byte, and a draft can leave the true chain's rows again.
bool KeyBoundsEvenBytes(const KeyStream& key) {
  for (std::uint32_t k = 1; k < key.length; k += 2) {
    if (CaseAt(key, k) == BoundingStepCase) return true;
  }
  return false;
}

// Whether every key index is case 1: its offset is the same for an odd and an even
// previous byte and adds p, so a draft from any guess is off by one constant
// difference, odd or even, at every position of the run.
bool KeyIgnoresParity(const KeyStream& key) {
  for (std::uint32_t k = 0; k < key.length; ++k) {
    if (CaseAt(key, k) != 1) return false;
  }
  return true;
}

// Adds delta to the run, negated where the running product of the cases' signs from
// the run's first position on is negative.
bool ShiftRun(RunTables* state, const KeyStream& key, const FastKernels* kernels, std::uint8_t* data,
              std::size_t length, std::uint32_t start, std::uint8_t delta) {
  FastTables* t = TablesFor(state, key, kernels, start, length);
  if (t == nullptr) return false;
  const std::uint32_t period = t->period;
  std::uint32_t index = start % period;
  std::uint8_t sign = t->signBefore[FastTablePad + index];
  std::size_t done = 0;
  for (;;) {
    const std::size_t count = period - index < length - done ? period - index : length - done;
    kernels->shiftSegment(t, index, data + done, count, sign, delta);
    done += count;
    if (done == length) return true;
    sign ^= t->signAt[FastTablePad + period - 1];
    index = 0;
  }
}

}  // namespace

bool ResolveDraftWith(const FastRunSettings& settings, RunTables* lent, const KeyStream& key,
                      std::uint8_t* data, std::size_t length, std::uint32_t start,
                      std::uint8_t guess, std::uint8_t previous, std::size_t walkLimit) {
  CallTables call(lent);
  const std::int8_t q0 = static_cast<std::int8_t>(key.bytes[0]);
  const std::int8_t q1 = static_cast<std::int8_t>(key.bytes[1]);
  const std::uint32_t n = key.length;
  const std::uint32_t from = BoundsSettleAt(n);
  const FastKernels* kernels = KernelsOf(settings.path);
  const bool bounds = KeyBoundsEvenBytes(key);
  const bool shiftable = kernels != nullptr && !bounds;
  // With every index in case 1 both chains take the one row and no position negates
  // (the tables' signs are all +1): the draft is off by the same difference at every
  // position, odd or even. An odd one never turns even: waiting for the parities to
  // meet would walk to the limit and code the rest again.
  const bool anyDifference = shiftable && KeyIgnoresParity(key);
  std::uint8_t drafted = guess;  // the draft's byte before position i
  std::uint32_t k = start % n;
  for (std::size_t i = 0; i < length && drafted != previous; ++i) {
    const std::uint32_t j = start + static_cast<std::uint32_t>(i);
    if (i >= walkLimit) {
      // The chains have not met (a few keys' parities never do): take the plain bytes
      // back out of the rest of the draft and encode them after the true byte.
      DecodeRunWith(settings, call.Get(), key, data + i, length - i, j, &drafted);
      EncodeRunWith(settings, call.Get(), key, data + i, length - i, j, &previous);
      return bounds;
    }
    const std::uint8_t difference = static_cast<std::uint8_t>(previous - drafted);
    const std::int8_t e = static_cast<std::int8_t>(key.bytes[k]);
    const int kase = CaseAt(key, k);
    const bool bounded = (drafted & 1) == 0 && StepBoundsEvenByte(kase, j, k, n);
    if (((difference & 1) == 0 || anyDifference) && shiftable && j >= from &&
        length - i >= FastRunMinimumDefault && ShiftRun(call.Get(), key, kernels, data + i, length - i, j, difference)) {
      return true;  // the same rows to the end: every byte moves by the signed difference
    }
    const std::uint8_t draft = data[i];
    if ((difference & 1) == 0 && !bounded) {
      data[i] = static_cast<std::uint8_t>(draft + (kase == BoundingStepCase ? -difference : difference));
    } else {
      const std::int32_t sj = static_cast<std::int32_t>(j);
      const std::int32_t sk = static_cast<std::int32_t>(k);
      const std::uint8_t plain = static_cast<std::uint8_t>(
          draft - StepOffset(sj, sk, e, static_cast<std::int8_t>(drafted), q0, q1));
      data[i] = static_cast<std::uint8_t>(
          plain + StepOffset(sj, sk, e, static_cast<std::int8_t>(previous), q0, q1));
    }
    drafted = draft;
    previous = data[i];
    if (++k == n) k = 0;
  }
  return true;
}

bool HasFastPath(FastPathChoice path) { return path != FastPathAvx2 || HasAvx2(); }

const char* FastPathName(FastPathChoice path) {
  const FastKernels* kernels = KernelsOf(path);
  return kernels ? kernels->name : "plain";
}

void EncodeRun(RunTables* tables, const KeyStream& key, std::uint8_t* data, std::size_t length,
               std::uint32_t start, std::uint8_t* previous) {
  EncodeRunWith(FastRunSettings{}, tables, key, data, length, start, previous);
}

void DecodeRun(RunTables* tables, const KeyStream& key, std::uint8_t* data, std::size_t length,
               std::uint32_t start, std::uint8_t* previous) {
  DecodeRunWith(FastRunSettings{}, tables, key, data, length, start, previous);
}

bool ResolveDraft(RunTables* tables, const KeyStream& key, std::uint8_t* data, std::size_t length,
                  std::uint32_t start, std::uint8_t guess, std::uint8_t previous,
                  std::size_t walkLimit) {
  return ResolveDraftWith(FastRunSettings{}, tables, key, data, length, start, guess, previous,
                          walkLimit);
}
