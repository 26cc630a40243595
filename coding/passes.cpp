// The coding passes: the reference per-byte passes, CodeBuffer and the streaming coder
// on top of the fast runs (those are in fast_passes.cpp).
#include "passes.h"

#include <thread>

#include "crew.h"
#include "wipe.h"

namespace {

// Sums wrap modulo 2^32 (only the low 8 bits matter); comparisons and quotients use
// the signed 32-bit values.
inline std::uint32_t U(std::int32_t v) { return static_cast<std::uint32_t>(v); }
inline std::int32_t Min(std::int32_t a, std::int32_t b) { return a < b ? a : b; }
inline std::int32_t Max(std::int32_t a, std::int32_t b) { return a > b ? a : b; }

}  // namespace

std::uint8_t StepOffset(std::int32_t j, std::int32_t k, std::int8_t e8, std::int8_t p8,
                        std::int8_t q0, std::int8_t q1) {
  const std::int32_t e = e8;
  const std::int32_t p = p8;
  const bool pOdd = (p & 1) != 0;
  std::uint32_t v;

  // The conditions are tried in order, and the first that holds picks the formula. A key index
  // therefore keeps one formula over the whole data.
  if (e <= -55 && q0 <= -60) {
    v = U(j / (k + 1)) + U(j / 3) + U(7 * k) + U(j) + U(p) - U(e);
  } else if (e >= 71) {
    v = pOdd ? U(j / (k + 1)) + U(j) + U(k) + U(p) - U(e)
             : U(j / (k + 1)) + U(j / 3) + U(p) - U(e);
  } else if (q1 >= 120 || e <= 9) {
    v = pOdd ? U(j / (k + 1)) + U(j / 3) + U(k) + U(p) - U(e)
             : U(j / (k + 3)) + U(j / 2) + U(j) + U(k) + U(p) - U(e);
  } else if (e <= 49 || q1 <= -3) {
    v = pOdd ? U(j / 3) + U(j) + U(k) + U(p) - U(e)
             : U(j / (k + 1)) + U(j / 3) + U(j) + U(p) - U(e) + 7u;
  } else if (pOdd) {
    v = 2u * U(e) - U(j / 3) - U(j) - U(k) - U(p);
  } else {
    const std::int32_t bound = (k & 1) ? Min(e, j) : Max(e, j);
    const std::int32_t m = (k == j) ? Max(p, bound) : Min(p, bound);
    const std::int32_t t = j > k * k ? j : k * k;
    v = U(t) + U(j) - U(j / 3) - U(j / (k + 1)) - U(m) - 7u;
  }
  return static_cast<std::uint8_t>(v);
}

void EncodeReference(const KeyStream& key, std::uint8_t* buffer, std::size_t length) {
  if (length == 0) return;
  const std::int8_t q0 = static_cast<std::int8_t>(key.bytes[0]);
  const std::int8_t q1 = static_cast<std::int8_t>(key.bytes[1]);
  buffer[0] = static_cast<std::uint8_t>(buffer[0] + key.firstStep);
  for (std::size_t pos = 1; pos < length; ++pos) {
    const std::int32_t j = static_cast<std::int32_t>(pos);
    const std::int32_t k = j % static_cast<std::int32_t>(key.length);
    const std::int8_t e = static_cast<std::int8_t>(key.bytes[k]);
    const std::int8_t p = static_cast<std::int8_t>(buffer[j - 1]);
    buffer[j] = static_cast<std::uint8_t>(buffer[j] + StepOffset(j, k, e, p, q0, q1));
  }
}

void DecodeReference(const KeyStream& key, std::uint8_t* buffer, std::size_t length) {
  if (length == 0) return;
  const std::int8_t q0 = static_cast<std::int8_t>(key.bytes[0]);
  const std::int8_t q1 = static_cast<std::int8_t>(key.bytes[1]);
  for (std::size_t pos = length - 1; pos >= 1; --pos) {
    const std::int32_t j = static_cast<std::int32_t>(pos);
    const std::int32_t k = j % static_cast<std::int32_t>(key.length);
    const std::int8_t e = static_cast<std::int8_t>(key.bytes[k]);
    const std::int8_t p = static_cast<std::int8_t>(buffer[j - 1]);
    buffer[j] = static_cast<std::uint8_t>(buffer[j] - StepOffset(j, k, e, p, q0, q1));
  }
  buffer[0] = static_cast<std::uint8_t>(buffer[0] - key.firstStep);
}

namespace {

// Encodes a run at positions start.. with the given coded byte before it (unused
// at position 0), per byte.
void EncodeStepByStep(const KeyStream& key, std::uint8_t* data, std::size_t length,
                      std::uint32_t start, std::uint8_t previous) {
  const std::int8_t q0 = static_cast<std::int8_t>(key.bytes[0]);
  const std::int8_t q1 = static_cast<std::int8_t>(key.bytes[1]);
  for (std::size_t i = 0; i < length; ++i) {
    const std::int32_t j = static_cast<std::int32_t>(start + i);
    // j is 0 only for the first byte of a run that starts at 0; there the previous argument is
    // ignored.
    if (j == 0) {
      previous = data[i] = static_cast<std::uint8_t>(data[i] + key.firstStep);
      continue;
    }
    const std::int32_t k = j % static_cast<std::int32_t>(key.length);
    const std::uint8_t offset = StepOffset(j, k, static_cast<std::int8_t>(key.bytes[k]),
                                           static_cast<std::int8_t>(previous), q0, q1);
    previous = data[i] = static_cast<std::uint8_t>(data[i] + offset);
  }
}

bool IsCase5(const KeyStream& key, std::uint32_t k) {
  const std::int32_t e = static_cast<std::int8_t>(key.bytes[k]);
  const std::int32_t q0 = static_cast<std::int8_t>(key.bytes[0]);
  const std::int32_t q1 = static_cast<std::int8_t>(key.bytes[1]);
  // This is the negation of each earlier branch test of StepOffset, in the same order; e < 71 is
  // the negation of e >= 71.
  return !(e <= -55 && q0 <= -60) && e < 71 && !(q1 >= 120 || e <= 9) && !(e <= 49 || q1 <= -3);
}

}  // namespace

bool BoundsEvenByte(const KeyStream& key, std::uint32_t j) {
  const std::uint32_t k = j % key.length;
  if (!IsCase5(key, k)) return false;
  // from = max(N, 128). Example: for N = 10, every case-5 index may bound below position 128, and
  // only odd ones from there on. For N = 200, the limit is 200.
  const std::uint32_t from = key.length > 128 ? key.length : 128;
  return j < from || (k & 1) != 0;
}

void ResolveDraftPlain(const KeyStream& key, std::uint8_t* data, std::size_t length,
                       std::uint32_t start, std::uint8_t guess, std::uint8_t previous) {
  const std::int8_t q0 = static_cast<std::int8_t>(key.bytes[0]);
  const std::int8_t q1 = static_cast<std::int8_t>(key.bytes[1]);
  std::uint8_t drafted = guess;  // the draft's byte before position i
  // The walk stops once the draft's byte before i equals the true one. From there both chains see
  // the same inputs, so the rest of the draft is already right.
  for (std::size_t i = 0; i < length && drafted != previous; ++i) {
    const std::uint32_t j = start + static_cast<std::uint32_t>(i);
    const std::uint8_t draft = data[i];
    const std::uint32_t k = j % key.length;
    // The difference is taken modulo 256, so an even difference means the two bytes have the same
    // parity.
    const std::uint8_t difference = static_cast<std::uint8_t>(previous - drafted);
    // Both bytes have the same parity here, so drafted being even means both are even. Only then
    // can a case-5 bound make the value matter.
    if (((difference & 1) == 0) && !((drafted & 1) == 0 && BoundsEvenByte(key, j))) {
      // The same row: the results differ as the inputs do, negated in case 5.
      const bool negated = IsCase5(key, k);
      // Example: drafted = 4, previous = 10, difference 6. The draft byte moves by +6, or by -6 in
      // case 5, where p is subtracted.
      data[i] = static_cast<std::uint8_t>(draft + (negated ? -difference : difference));
    } else {
      // Different rows or a bound: take the plain byte back out of the draft and
      // code it again after the true byte.
      const std::int8_t e = static_cast<std::int8_t>(key.bytes[k]);
      const std::int32_t sj = static_cast<std::int32_t>(j);
      const std::int32_t sk = static_cast<std::int32_t>(k);
      // The plain byte is recovered with the offset the draft used, then coded again with the
      // offset for the true previous byte.
      const std::uint8_t plain = static_cast<std::uint8_t>(
          draft - StepOffset(sj, sk, e, static_cast<std::int8_t>(drafted), q0, q1));
      data[i] = static_cast<std::uint8_t>(
          plain + StepOffset(sj, sk, e, static_cast<std::int8_t>(previous), q0, q1));
    }
    // drafted keeps the draft's own byte before it was overwritten, and previous keeps the
    // corrected one, for the next position.
    drafted = draft;
    previous = data[i];
  }
}

void EncodeBlockedPlain(const KeyStream& key, std::uint8_t* buffer, std::size_t length,
                        std::size_t blockLength) {
  const std::uint8_t guess = 0;
  for (std::size_t at = 0; at < length; at += blockLength) {
    const std::size_t n = length - at < blockLength ? length - at : blockLength;
    // Block 0 starts at position 0 and uses firstStep, so it comes out exact. Every later block is
    // a draft from the guess.
    EncodeStepByStep(key, buffer + at, n, static_cast<std::uint32_t>(at), guess);
  }
  // Blocks are resolved in order because each needs buffer[at - 1] already corrected by the block
  // before it.
  for (std::size_t at = blockLength; at < length; at += blockLength) {
    const std::size_t n = length - at < blockLength ? length - at : blockLength;
    ResolveDraftPlain(key, buffer + at, n, static_cast<std::uint32_t>(at), guess, buffer[at - 1]);
  }
}


CodingStatus CodeBuffer(std::uint8_t* buffer, std::uint32_t length, const char* password,
                        std::uint8_t direction) {
  KeyStream key;
  const CodingStatus status = BuildKeyStream(password, &key);
  // Both refusals come before the buffer is touched. A bad password is reported ahead of a length
  // over the limit.
  if (status != CodingOk || length > MaxCodedLength) {
    WipeBytes(&key, sizeof key);
    return status != CodingOk ? status : CodingInputTooLarge;
  }

  // The start is 0, so this previous byte is never read.
  std::uint8_t previous = 0;
  if (direction != 0) {
    EncodeRun(key, buffer, length, 0, &previous);
  } else {
    DecodeRun(key, buffer, length, 0, &previous);
  }
  // Nothing derived from the password outlives the call.
  WipeBytes(&key, sizeof key);
  ReleaseCodingTables();
  return CodingOk;
}

namespace {

// One part of a chunk for one member of the crew.
struct ChunkPart {
  std::uint8_t* data;
  std::size_t length;  // 0: nothing for this member
  // The position of the part's first byte in the whole stream.
  std::uint32_t start;
  std::uint8_t previous;  // in: the coded byte before the part (the guess for a draft)
};

struct ChunkParts {
  const StreamCoder* coder;
  // One slot per crew member, indexed by the member number that RunOnCrew passes to CodePart.
  ChunkPart parts[MaxCodingThreads];
};

void CodePart(void* context, unsigned member) {
  ChunkParts* chunk = static_cast<ChunkParts*>(context);
  ChunkPart& part = chunk->parts[member];
  if (part.length == 0) return;
  const StreamCoder* coder = chunk->coder;
  if (coder->encoding) {
    EncodeRun(coder->key, part.data, part.length, part.start, &part.previous);
  } else {
    DecodeRun(coder->key, part.data, part.length, part.start, &part.previous);
  }
}

// Codes the chunk in `parts` parts of about equal length (whole vectors), one for each
// member of the crew; encoding puts the drafts right after, in order.
void CodeInParts(StreamCoder* coder, std::uint8_t* chunk, std::size_t length, unsigned parts) {
  const std::uint32_t start = static_cast<std::uint32_t>(coder->position);
  const std::uint8_t guess = 0;
  // This is read before the parts run, because decoding overwrites the chunk in place and this
  // coded byte becomes the next chunk's previous.
  const std::uint8_t lastCoded = chunk[length - 1];
  // Parts start on whole vectors of the chunk where they are long enough.
  const std::size_t share = length / parts;
  // Example: length 1000 and 3 parts give share 333 and grain 64. The bounds are 0, 320, 640 and
  // 1000, so the last part takes the remainder.
  const std::size_t grain = share >= 256 ? 64 : 1;
  std::size_t bounds[MaxCodingThreads + 1];
  for (unsigned i = 0; i < parts; ++i) bounds[i] = share * i / grain * grain;
  bounds[parts] = length;
  ChunkParts work{};
  work.coder = coder;
  for (unsigned i = 0; i < parts; ++i) {
    ChunkPart& part = work.parts[i];
    part.data = chunk + bounds[i];
    part.length = bounds[i + 1] - bounds[i];
    part.start = start + static_cast<std::uint32_t>(bounds[i]);
    // Decoding parts take the still-coded byte before them, read here before any part runs.
    // Encoding parts after the first draft from the guess.
    part.previous = i == 0 ? coder->previous : coder->encoding ? guess : chunk[bounds[i] - 1];
  }
  RunOnCrew(coder->crew, CodePart, &work);
  if (coder->encoding) {
    // Each resolve needs chunk[bounds[i] - 1] to be final, so the parts are put right strictly in
    // order.
    for (unsigned i = 1; i < parts; ++i) {
      ResolveDraft(coder->key, chunk + bounds[i], bounds[i + 1] - bounds[i],
                   start + static_cast<std::uint32_t>(bounds[i]), guess, chunk[bounds[i] - 1]);
    }
    coder->previous = chunk[length - 1];
  } else {
    coder->previous = lastCoded;
  }
}

}  // namespace

unsigned CoresToCodeOn() {
  const unsigned cores = std::thread::hardware_concurrency();
  // hardware_concurrency returns 0 when the count is unknown, and one thread is used then.
  if (cores == 0) return 1;
  return cores < MaxCodingThreads ? cores : MaxCodingThreads;
}

CodingStatus StartStreamCoder(StreamCoder* coder, const char* password, bool encoding,
                              unsigned threads) {
  // These are set before the key is built, so a coder whose start fails still holds no crew.
  coder->crew = nullptr;
  coder->crewStarted = false;
  const CodingStatus status = BuildKeyStream(password, &coder->key);
  if (status != CodingOk) return status;
  coder->encoding = encoding;
  coder->position = 0;
  coder->previous = 0;
  if (threads == 0) threads = CoresToCodeOn();
  coder->threads = threads < MaxCodingThreads ? threads : MaxCodingThreads;
  coder->shareMinimum = ThreadShareMinimumDefault;
  return CodingOk;
}

CodingStatus StreamCode(StreamCoder* coder, std::uint8_t* chunk, std::size_t length) {
  // The check is written as a subtraction, so it cannot overflow. Example: at position 0x7FFFFFF0,
  // a 32-byte chunk is refused, since only 15 bytes remain.
  if (length > MaxCodedLength - coder->position) return CodingInputTooLarge;
  const std::uint32_t start = static_cast<std::uint32_t>(coder->position);
  // A share minimum of 0 counts as 1, which keeps the division below defined.
  const std::size_t share = coder->shareMinimum ? coder->shareMinimum : 1;
  unsigned parts = coder->threads;
  // Example: 8 threads, the 64 KiB default share and a 200 KiB chunk give 3 parts.
  if (length / share < parts) parts = static_cast<unsigned>(length / share);
  // The crew is started once, with the first chunk that splits, at the coder's full thread count
  // rather than this chunk's part count.
  if (parts > 1 && !coder->crewStarted) {
    coder->crew = StartCrew(coder->threads);
    coder->crewStarted = true;
  }
  // The crew may hold fewer members than were asked for, so parts never exceeds it.
  if (parts > CrewSize(coder->crew)) parts = CrewSize(coder->crew);
  if (parts > 1) {
    CodeInParts(coder, chunk, length, parts);
  } else if (coder->encoding) {
    EncodeRun(coder->key, chunk, length, start, &coder->previous);
  } else {
    DecodeRun(coder->key, chunk, length, start, &coder->previous);
  }
  // position advances only after a chunk has been coded. A refused chunk leaves it unchanged.
  coder->position += length;
  return CodingOk;
}

void EndStreamCoder(StreamCoder* coder) {
  // The crew is ended before the key is wiped, and the fields are reset so a second call finds
  // nothing to end.
  EndCrew(coder->crew);
  coder->crew = nullptr;
  coder->crewStarted = false;
  WipeBytes(&coder->key, sizeof coder->key);
  coder->previous = 0;
}
