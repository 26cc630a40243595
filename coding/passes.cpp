// The coding passes: the reference per-byte passes, CodeBuffer and the streaming coder
// on top of the fast runs (those are in fast_passes.cpp).
#include "passes.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "wipe.h"

namespace {

// Sums wrap modulo 2^32 (only the low 8 bits matter); comparisons and quotients use
// the signed 32-bit values.
inline std::uint32_t U(std::int32_t v) { return static_cast<std::uint32_t>(v); }
inline std::int32_t Min(std::int32_t a, std::int32_t b) { return a < b ? a : b; }
inline std::int32_t Max(std::int32_t a, std::int32_t b) { return a > b ? a : b; }

void SleepPause(unsigned milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

DecodingPauseFunction g_decodingPause = SleepPause;

}  // namespace

std::uint8_t StepOffset(std::int32_t j, std::int32_t k, std::int8_t e8, std::int8_t p8,
                        std::int8_t q0, std::int8_t q1) {
  const std::int32_t e = e8;
  const std::int32_t p = p8;
  const bool pOdd = (p & 1) != 0;
  std::uint32_t v;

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
  return !(e <= -55 && q0 <= -60) && e < 71 && !(q1 >= 120 || e <= 9) && !(e <= 49 || q1 <= -3);
}

}  // namespace

bool BoundsEvenByte(const KeyStream& key, std::uint32_t j) {
  const std::uint32_t k = j % key.length;
  if (!IsCase5(key, k)) return false;
  const std::uint32_t from = key.length > 128 ? key.length : 128;
  return j < from || (k & 1) != 0;
}

void ResolveDraftPlain(const KeyStream& key, std::uint8_t* data, std::size_t length,
                       std::uint32_t start, std::uint8_t guess, std::uint8_t previous) {
  const std::int8_t q0 = static_cast<std::int8_t>(key.bytes[0]);
  const std::int8_t q1 = static_cast<std::int8_t>(key.bytes[1]);
  std::uint8_t drafted = guess;  // the draft's byte before position i
  for (std::size_t i = 0; i < length && drafted != previous; ++i) {
    const std::uint32_t j = start + static_cast<std::uint32_t>(i);
    const std::uint8_t draft = data[i];
    const std::uint32_t k = j % key.length;
    const std::uint8_t difference = static_cast<std::uint8_t>(previous - drafted);
    if (((difference & 1) == 0) && !((drafted & 1) == 0 && BoundsEvenByte(key, j))) {
      // The same row: the results differ as the inputs do, negated in case 5.
      const bool negated = IsCase5(key, k);
      data[i] = static_cast<std::uint8_t>(draft + (negated ? -difference : difference));
    } else {
      // Different rows or a bound: take the plain byte back out of the draft and
      // code it again after the true byte.
      const std::int8_t e = static_cast<std::int8_t>(key.bytes[k]);
      const std::int32_t sj = static_cast<std::int32_t>(j);
      const std::int32_t sk = static_cast<std::int32_t>(k);
      const std::uint8_t plain = static_cast<std::uint8_t>(
          draft - StepOffset(sj, sk, e, static_cast<std::int8_t>(drafted), q0, q1));
      data[i] = static_cast<std::uint8_t>(
          plain + StepOffset(sj, sk, e, static_cast<std::int8_t>(previous), q0, q1));
    }
    drafted = draft;
    previous = data[i];
  }
}

void EncodeBlockedPlain(const KeyStream& key, std::uint8_t* buffer, std::size_t length,
                        std::size_t blockLength) {
  const std::uint8_t guess = 0;
  for (std::size_t at = 0; at < length; at += blockLength) {
    const std::size_t n = length - at < blockLength ? length - at : blockLength;
    EncodeStepByStep(key, buffer + at, n, static_cast<std::uint32_t>(at), guess);
  }
  for (std::size_t at = blockLength; at < length; at += blockLength) {
    const std::size_t n = length - at < blockLength ? length - at : blockLength;
    ResolveDraftPlain(key, buffer + at, n, static_cast<std::uint32_t>(at), guess, buffer[at - 1]);
  }
}

void SetDecodingPause(DecodingPauseFunction pause) {
  g_decodingPause = pause ? pause : SleepPause;
}


CodingStatus CodeBuffer(std::uint8_t* buffer, std::uint32_t length, const char* password,
                        std::uint8_t direction) {
  KeyStream key;
  const CodingStatus status = BuildKeyStream(password, &key);
  if (status != CodingOk || length > MaxCodedLength) {
    WipeBytes(&key, sizeof key);
    return status != CodingOk ? status : CodingInputTooLarge;
  }

  std::uint8_t previous = 0;
  if (direction != 0) {
    EncodeRun(key, buffer, length, 0, &previous);
  } else {
    g_decodingPause(DecodingPauseMs);
    DecodeRun(key, buffer, length, 0, &previous);
  }
  // Nothing derived from the password outlives the call.
  WipeBytes(&key, sizeof key);
  ReleaseCodingTables();
  return CodingOk;
}

namespace {

unsigned g_codingThreads = 0;
std::size_t g_threadShareMinimum = ThreadShareMinimumDefault;

// One part of a chunk for one thread.
struct CrewTask {
  std::uint8_t* data;
  std::size_t length;
  std::uint32_t start;
  std::uint8_t previous;  // in: the coded byte before the part (the guess for a draft)
};

}  // namespace

// Helper threads that code parts of a chunk while the caller codes the first. Each
// helper takes the task of its own number; round counts the chunks handed out.
struct CodingCrew {
  const StreamCoder* coder = nullptr;
  std::mutex mutex;
  std::condition_variable changed;
  CrewTask tasks[MaxCodingThreads];
  unsigned helpers = 0;   // threads running
  unsigned working = 0;   // helpers given this round's task and not done with it
  unsigned round = 0;
  bool stop = false;
  std::thread threads[MaxCodingThreads];
};

namespace {

void RunCodingTask(const StreamCoder* coder, CrewTask* task) {
  if (coder->encoding) {
    EncodeRun(coder->key, task->data, task->length, task->start, &task->previous);
  } else {
    DecodeRun(coder->key, task->data, task->length, task->start, &task->previous);
  }
}

void RunHelper(CodingCrew* crew, unsigned number) {
  std::unique_lock<std::mutex> lock(crew->mutex);
  unsigned seen = 0;  // the round the crew was made with, whenever this thread starts
  for (;;) {
    crew->changed.wait(lock, [&] { return crew->round != seen || crew->stop; });
    if (crew->stop) break;
    seen = crew->round;
    CrewTask* task = &crew->tasks[number];
    if (task->length == 0) continue;
    lock.unlock();
    RunCodingTask(crew->coder, task);
    lock.lock();
    if (--crew->working == 0) crew->changed.notify_all();
  }
  lock.unlock();
  ReleaseCodingTables();  // a plain per-thread pointer: freed before the thread ends
}

// Starts up to wanted - 1 helpers; fewer when the system refuses threads.
CodingCrew* StartCrew(unsigned wanted) {
  if (wanted > MaxCodingThreads) wanted = MaxCodingThreads;
  CodingCrew* crew = new (std::nothrow) CodingCrew;
  if (crew == nullptr) return nullptr;
  for (unsigned i = 1; i < wanted; ++i) {
    try {
      crew->threads[i] = std::thread(RunHelper, crew, i);
    } catch (const std::system_error&) {
      break;
    }
    crew->helpers = i;
  }
  return crew;
}

void EndCrew(CodingCrew* crew) {
  {
    std::lock_guard<std::mutex> lock(crew->mutex);
    crew->stop = true;
  }
  crew->changed.notify_all();
  for (unsigned i = 1; i <= crew->helpers; ++i) crew->threads[i].join();
  delete crew;
}

// Codes the chunk in `parts` parts of about equal length (whole vectors), the first
// on this thread, the others on the helpers; encoding puts the drafts right after.
void CodeInParts(StreamCoder* coder, std::uint8_t* chunk, std::size_t length, unsigned parts) {
  CodingCrew* crew = coder->crew;
  const std::uint32_t start = static_cast<std::uint32_t>(coder->position);
  const std::uint8_t guess = 0;
  const std::uint8_t lastCoded = chunk[length - 1];
  // Parts start on whole vectors of the chunk where they are long enough.
  const std::size_t share = length / parts;
  const std::size_t grain = share >= 256 ? 64 : 1;
  std::size_t bounds[MaxCodingThreads + 1];
  for (unsigned i = 0; i < parts; ++i) bounds[i] = share * i / grain * grain;
  bounds[parts] = length;
  {
    std::lock_guard<std::mutex> lock(crew->mutex);
    crew->coder = coder;
    for (unsigned i = 1; i <= crew->helpers; ++i) {
      CrewTask& task = crew->tasks[i];
      task.length = i < parts ? bounds[i + 1] - bounds[i] : 0;
      if (task.length == 0) continue;
      task.data = chunk + bounds[i];
      task.start = start + static_cast<std::uint32_t>(bounds[i]);
      task.previous = coder->encoding ? guess : chunk[bounds[i] - 1];
    }
    crew->working = parts - 1;
    ++crew->round;
  }
  crew->changed.notify_all();

  CrewTask first = {chunk, bounds[1], start, coder->previous};
  RunCodingTask(coder, &first);
  {
    std::unique_lock<std::mutex> lock(crew->mutex);
    crew->changed.wait(lock, [crew] { return crew->working == 0; });
  }
  if (coder->encoding) {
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

void SetCodingThreads(unsigned threads) { g_codingThreads = threads; }

void SetThreadShareMinimum(std::size_t length) { g_threadShareMinimum = length ? length : 1; }

unsigned DefaultCodingThreads() {
  unsigned threads = g_codingThreads;
  if (threads == 0) threads = std::thread::hardware_concurrency();
  if (threads == 0) threads = 1;
  return threads < MaxCodingThreads ? threads : MaxCodingThreads;
}

CodingStatus StartStreamCoder(StreamCoder* coder, const char* password, bool encoding) {
  coder->crew = nullptr;
  const CodingStatus status = BuildKeyStream(password, &coder->key);
  if (status != CodingOk) return status;
  coder->encoding = encoding;
  coder->position = 0;
  coder->previous = 0;
  coder->threads = DefaultCodingThreads();
  return CodingOk;
}

CodingStatus StreamCode(StreamCoder* coder, std::uint8_t* chunk, std::size_t length) {
  if (length > MaxCodedLength - coder->position) return CodingInputTooLarge;
  const std::uint32_t start = static_cast<std::uint32_t>(coder->position);
  unsigned parts = coder->threads < MaxCodingThreads ? coder->threads : MaxCodingThreads;
  if (length / g_threadShareMinimum < parts) parts = static_cast<unsigned>(length / g_threadShareMinimum);
  if (parts > 1 && coder->crew == nullptr) coder->crew = StartCrew(coder->threads);
  if (coder->crew != nullptr && parts > coder->crew->helpers + 1) parts = coder->crew->helpers + 1;
  if (parts > 1) {
    CodeInParts(coder, chunk, length, parts);
  } else if (coder->encoding) {
    EncodeRun(coder->key, chunk, length, start, &coder->previous);
  } else {
    DecodeRun(coder->key, chunk, length, start, &coder->previous);
  }
  coder->position += length;
  return CodingOk;
}

void EndStreamCoder(StreamCoder* coder) {
  if (coder->crew != nullptr) EndCrew(coder->crew);
  coder->crew = nullptr;
  WipeBytes(&coder->key, sizeof coder->key);
  coder->previous = 0;
}
