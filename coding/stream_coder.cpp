// The streaming coder on the fast runs, its large chunks split between a crew.
#include "stream_coder.h"

#include <thread>

#include "crew.h"
#include "runs.h"
#include "wipe.h"

namespace {

// One part of a chunk for one member of the crew.
struct ChunkPart {
  std::uint8_t* data;
  std::size_t length;  // 0: nothing for this member
  std::uint32_t start;
  std::uint8_t previous;  // in: the coded byte before the part (the guess for a draft)
};

struct ChunkParts {
  const StreamCoder* coder;
  ChunkPart parts[MaxCodingThreads];
};

void CodePart(void* context, unsigned member) {
  ChunkParts* chunk = static_cast<ChunkParts*>(context);
  ChunkPart& part = chunk->parts[member];
  if (part.length == 0) return;
  const StreamCoder* coder = chunk->coder;
  RunTables* tables = TablesOfMember(coder->tables, member);
  if (coder->encoding) {
    EncodeRun(tables, coder->key, part.data, part.length, part.start, &part.previous);
  } else {
    DecodeRun(tables, coder->key, part.data, part.length, part.start, &part.previous);
  }
}

// Codes the chunk in `parts` parts of about equal length (whole vectors), one for each
// member of the crew; encoding puts the drafts right after, in order.
void CodeInParts(StreamCoder* coder, std::uint8_t* chunk, std::size_t length, unsigned parts) {
  const std::uint32_t start = static_cast<std::uint32_t>(coder->position);
  const std::uint8_t guess = 0;
  const std::uint8_t lastCoded = chunk[length - 1];
  // Parts start on whole vectors of the chunk where they are long enough.
  const std::size_t share = length / parts;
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
    part.previous = i == 0 ? coder->previous : coder->encoding ? guess : chunk[bounds[i] - 1];
  }
  RunOnCrew(coder->crew, CodePart, &work);
  if (coder->encoding) {
    RunTables* tables = TablesOfMember(coder->tables, 0);
    for (unsigned i = 1; i < parts; ++i) {
      coder->drafts.Resolved(ResolveDraft(tables, coder->key, chunk + bounds[i],
                                          bounds[i + 1] - bounds[i],
                                          start + static_cast<std::uint32_t>(bounds[i]), guess,
                                          chunk[bounds[i] - 1]));
    }
    coder->previous = chunk[length - 1];
  } else {
    coder->previous = lastCoded;
  }
}

}  // namespace

unsigned CoresToCodeOn() {
  // Asked once: the answer comes from a system file, and a folder of small files would
  // read it for every one.
  static const unsigned cores = std::thread::hardware_concurrency();
  if (cores == 0) return 1;
  return cores < MaxCodingThreads ? cores : MaxCodingThreads;
}

void StartStreamCoder(StreamCoder* coder, const KeyStream& key, bool encoding, unsigned threads,
                      CodingTables* tables) {
  coder->crew = nullptr;
  coder->crewStarted = false;
  coder->key = key;
  coder->encoding = encoding;
  coder->position = 0;
  coder->previous = 0;
  if (threads == 0) threads = CoresToCodeOn();
  coder->threads = threads < MaxCodingThreads ? threads : MaxCodingThreads;
  coder->shareMinimum = ThreadShareMinimumDefault;
  coder->drafts.Reset();
  coder->ownsTables = tables == nullptr;
  coder->tables = tables != nullptr ? tables : MakeCodingTables();
}

CodingStatus StartStreamCoder(StreamCoder* coder, const char* password, bool encoding,
                              unsigned threads, CodingTables* tables) {
  coder->crew = nullptr;
  coder->crewStarted = false;
  coder->tables = nullptr;
  coder->ownsTables = false;
  KeyStream key;
  const CodingStatus status = BuildKeyStream(password, &key);
  if (status == CodingOk) StartStreamCoder(coder, key, encoding, threads, tables);
  WipeBytes(&key, sizeof key);
  return status;
}

CodingStatus StreamCode(StreamCoder* coder, std::uint8_t* chunk, std::size_t length) {
  if (length > MaxCodedLength - coder->position) return CodingInputTooLarge;
  const std::uint32_t start = static_cast<std::uint32_t>(coder->position);
  const std::size_t share = coder->shareMinimum ? coder->shareMinimum : 1;
  unsigned parts = coder->threads;
  if (coder->encoding && !coder->drafts.Drafting()) parts = 1;
  if (length / share < parts) parts = static_cast<unsigned>(length / share);
  if (parts > 1 && !coder->crewStarted) {
    coder->crew = StartCrew(coder->threads);
    coder->crewStarted = true;
  }
  if (parts > CrewSize(coder->crew)) parts = CrewSize(coder->crew);
  if (parts > 1) {
    CodeInParts(coder, chunk, length, parts);
  } else if (coder->encoding) {
    EncodeRun(TablesOfMember(coder->tables, 0), coder->key, chunk, length, start, &coder->previous);
  } else {
    DecodeRun(TablesOfMember(coder->tables, 0), coder->key, chunk, length, start, &coder->previous);
  }
  coder->position += length;
  return CodingOk;
}

void EndStreamCoder(StreamCoder* coder) {
  EndCrew(coder->crew);
  coder->crew = nullptr;
  coder->crewStarted = false;
  WipeBytes(&coder->key, sizeof coder->key);
  coder->previous = 0;
  if (coder->ownsTables) WipeCodingTables(coder->tables);
  coder->tables = nullptr;
  coder->ownsTables = false;
}
