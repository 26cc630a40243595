// The file coder's fast way: pieces of a file coded side by side on every core, each
// read, coded and written at its own offset.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>

#include "crew.h"
#include "file_run.h"
#include "wipe.h"

namespace {

// Coding in pieces side by side, where the files can be read and written at any offset:
// each member of the crew claims the next piece of the file, reads it, codes it and
// writes it at its own offset, so the copies in and out (the system's work) run on
// every core too, not only the coding.
// - Decoding a position needs nothing of the data before it but the coded byte just
//   before it, which is in the input: a piece is read with that byte and decoded at once.
// - Encoding chains through the coded byte before each position, which is only known
//   once the piece before is coded: a piece is drafted from a guessed byte (the long
//   part, in parallel), then put right in turn once the previous piece's last coded
//   byte is there (usually a short walk and one vector pass), and written.
// Pieces as large as a chunk: smaller ones fit the cache better, but each costs a
// restart of the tables and more calls, and measured slower.
constexpr std::size_t PieceSize = FileChunkSize;
constexpr std::size_t PieceBufferSize = PieceSize + 64;  // a piece, the byte before it

struct PieceRun {
  FileRun* run;
  const KeyStream* key;
  bool encoding;
  CodingTables* tables;  // each member's, lent by the run
  OutputFile* output;
  std::uint8_t* buffers;  // PieceBufferSize bytes for each member of the crew
  std::atomic<std::uint64_t> nextPiece{0};
  std::atomic<std::uint64_t> done{0};
  // Encoding: once a draft was wasted, later pieces wait for their turn and are
  // encoded once, from the true byte.
  DraftPolicy drafts;
  std::uint64_t reported = 0;  // the last progress told, by the reporting member

  std::mutex mutex;  // guards what follows
  std::condition_variable turnChanged;
  bool stop = false;
  FileCodingResult failure;
  std::uint64_t resolved = 0;  // encoding: pieces whose coded bytes are final
  std::uint8_t lastCoded = 0;  // and the last coded byte of the last of them

  std::mutex writing;  // one writer at a time (see WritePiece)
};

void StopPieces(PieceRun* pieces, const FileCodingResult& failure) {
  std::lock_guard<std::mutex> lock(pieces->mutex);
  if (pieces->failure.failedStep == FileStepNone) pieces->failure = failure;
  pieces->stop = true;
  pieces->turnChanged.notify_all();
}

bool PiecesStopped(PieceRun* pieces) {
  std::lock_guard<std::mutex> lock(pieces->mutex);
  return pieces->stop;
}

// Waits until the pieces before this one are final and gives the coded byte before
// it; false when the run stopped instead.
bool AwaitTurn(PieceRun* pieces, std::uint64_t piece, std::uint8_t* previous) {
  std::unique_lock<std::mutex> lock(pieces->mutex);
  pieces->turnChanged.wait(lock, [&] { return pieces->stop || pieces->resolved == piece; });
  *previous = pieces->lastCoded;
  return !pieces->stop;
}

void PassTurn(PieceRun* pieces, std::uint64_t piece, std::uint8_t lastCoded) {
  std::lock_guard<std::mutex> lock(pieces->mutex);
  pieces->resolved = piece + 1;
  pieces->lastCoded = lastCoded;
  pieces->turnChanged.notify_all();
}

int WritePiece(PieceRun* pieces, const std::uint8_t* data, std::size_t length,
               std::uint64_t offset) {
  const FileSystem* files = pieces->run->files;
  int error;
  {
    // The system locks the file for each write anyway; threads that wait here sleep
    // instead of spinning on that lock.
    std::lock_guard<std::mutex> lock(pieces->writing);
    error = FsWriteOutputAt(files, pieces->output, offset, data, length);
  }
  if (error == 0) FsStartWriteback(files, pieces->output, offset, length);
  return error;
}

// Codes one piece in buffer, which holds it after `before` bytes (decoding: the coded
// byte before it), with member's tables. False when the run stopped while it waited for
// its turn.
bool CodePiece(PieceRun* pieces, unsigned member, std::uint64_t piece, std::uint8_t* buffer,
               std::size_t before, std::size_t length) {
  const KeyStream& key = *pieces->key;
  RunTables* tables = TablesOfMember(pieces->tables, member);
  const std::uint32_t start = static_cast<std::uint32_t>(piece * PieceSize);
  std::uint8_t* data = buffer + before;
  if (!pieces->encoding) {
    std::uint8_t previous = buffer[0];
    DecodeRun(tables, key, data, length, start, &previous);
    return true;
  }
  const std::uint8_t guess = 0;
  std::uint8_t previous = guess;
  if (piece > 0 && !pieces->drafts.Drafting()) {
    if (!AwaitTurn(pieces, piece, &previous)) return false;
    EncodeRun(tables, key, data, length, start, &previous);
  } else {
    EncodeRun(tables, key, data, length, start, &previous);  // final for the first piece
    if (piece > 0) {
      if (!AwaitTurn(pieces, piece, &previous)) return false;
      pieces->drafts.Resolved(ResolveDraft(tables, key, data, length, start, guess, previous));
    }
  }
  PassTurn(pieces, piece, data[length - 1]);
  return true;
}

// One member's share: pieces until none is left or the run stops. Member 0 (the
// caller's thread) also tells the caller how far the run has got, and stops it when
// asked to.
void CodePieces(void* context, unsigned member) {
  PieceRun* pieces = static_cast<PieceRun*>(context);
  std::uint8_t* buffer = pieces->buffers + member * PieceBufferSize;
  FileRun* run = pieces->run;
  const std::uint64_t size = run->facts.size;
  while (!PiecesStopped(pieces)) {
    const std::uint64_t piece = pieces->nextPiece.fetch_add(1);
    const std::uint64_t offset = piece * PieceSize;
    if (offset >= size) break;
    const std::size_t length =
        size - offset < PieceSize ? static_cast<std::size_t>(size - offset) : PieceSize;
    const std::size_t before = offset == 0 || pieces->encoding ? 0 : 1;
    const FileCodingResult read = ReadFull(run, buffer, before + length, offset - before);
    if (read.failedStep != FileStepNone) {
      StopPieces(pieces, read);
      break;
    }
    if (!CodePiece(pieces, member, piece, buffer, before, length)) break;
    const int error = WritePiece(pieces, buffer + before, length, offset);
    if (error != 0) {
      StopPieces(pieces, Failure(FileStepWriteOutput, error, size));
      break;
    }
    const std::uint64_t done = pieces->done.fetch_add(length) + length;
    if (member == 0) {
      pieces->reported = done;
      if (!ReportProgress(run->request, done, size)) {
        StopPieces(pieces, Failure(FileStepCancelled, 0, size));
        break;
      }
    }
  }
}

// The start of the result for the inspector, coded apart from the pieces (which code it
// again): the first bytes of the file, coded from position 0.
FileCodingResult InspectStart(FileRun* run, RunTables* tables) {
  if (run->request.inspect == nullptr) return Success(run->facts.size);
  const std::size_t length =
      run->facts.size < InspectedSize ? static_cast<std::size_t>(run->facts.size) : InspectedSize;
  std::unique_ptr<std::uint8_t[]> memory(new (std::nothrow) std::uint8_t[length]);
  if (!memory) return Failure(FileStepMemory, 0, run->facts.size);
  FileCodingResult result = ReadFull(run, memory.get(), length, 0);
  if (result.failedStep == FileStepNone) {
    std::uint8_t previous = 0;
    if (run->request.encoding) {
      EncodeRun(tables, run->key, memory.get(), length, 0, &previous);
    } else {
      DecodeRun(tables, run->key, memory.get(), length, 0, &previous);
    }
    result = Inspect(*run, memory.get(), length);
  }
  WipeBytes(memory.get(), length);
  return result;
}

}  // namespace

// Codes the open input into an output started here, on the crew's threads.
FileCodingResult CodeSideBySide(FileRun* run, CodingTables* tables, Crew* crew,
                                OutputFile** output) {
  const std::uint64_t size = run->facts.size;
  FileCodingResult result = InspectStart(run, TablesOfMember(tables, 0));
  if (result.failedStep == FileStepNone) result = StartOutput(run, output);
  if (result.failedStep != FileStepNone) return result;

  const std::size_t bytes = CrewSize(crew) * PieceBufferSize;
  std::unique_ptr<std::uint8_t[]> memory(new (std::nothrow) std::uint8_t[bytes]);
  if (!memory) return Failure(FileStepMemory, 0, size);
  PieceRun pieces;
  pieces.run = run;
  pieces.key = &run->key;
  pieces.encoding = run->request.encoding;
  pieces.tables = tables;
  pieces.output = *output;
  pieces.buffers = memory.get();
  pieces.failure = Success(size);
  RunOnCrew(crew, CodePieces, &pieces);
  // The buffers held the plain text: leave none of it behind.
  WipeBytes(memory.get(), bytes);
  // The caller hears of the end, as in the other paths, even when the last piece was
  // another thread's.
  if (pieces.failure.failedStep == FileStepNone && pieces.reported != size &&
      !ReportProgress(run->request, size, size)) {
    return Failure(FileStepCancelled, 0, size);
  }
  return pieces.failure;
}

// A file into a file, of more than one piece, on more than one thread, where the system
// reads and writes at offsets.
bool CodesSideBySide(const FileRun& run, unsigned threads) {
  const FileCodingRequest& request = run.request;
  return !request.inOrder && threads > 1 && request.input == InputNamed &&
         request.output == OutputNamed && run.facts.size > PieceSize && FsHasOffsets(run.files);
}

