// The file coder's runs: everything checked that can be before any work, then the input
// coded in chunks into an output that is named only once it is complete and on disk:
// pieces coded side by side on every core where both ends can be read and written at
// any offset, else chunk after chunk through the streaming coder (standard input and
// output among them). It reaches the system only through the FileSystem it is given.
#include "file_coder.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "crew.h"
#include "runs.h"
#include "stream_coder.h"
#include "wipe.h"

NameStatus MakeOutputName(const char* input, bool encoding, char* output, std::size_t capacity) {
  const std::size_t length = std::strlen(input);
  if (encoding) {
    if (length + CodedSuffixLength + 1 > capacity) return NameTooLong;
    std::memmove(output, input, length);  // output may be input itself
    std::memcpy(output + length, CodedSuffix, CodedSuffixLength + 1);
    return NameOk;
  }
  if (length <= CodedSuffixLength) return NameTooShort;
  const std::size_t kept = length - CodedSuffixLength;
  if (kept + 1 > capacity) return NameTooLong;
  std::memmove(output, input, kept);
  output[kept] = '\0';
  return NameOk;
}

bool HasCodedSuffix(const char* name) {
  const std::size_t length = std::strlen(name);
  return length > CodedSuffixLength &&
         std::memcmp(name + length - CodedSuffixLength, CodedSuffix, CodedSuffixLength) == 0;
}

bool NamesAFile(const char* path) {
  const std::size_t length = std::strlen(path);
  if (length == 0) return false;
  const char last = path[length - 1];
#ifdef _WIN32
  return last != '/' && last != '\\' && last != ':';
#else
  return last != '/';
#endif
}

namespace {

FileCodingResult Failure(FileCodingStep step, int systemError, std::uint64_t size) {
  return FileCodingResult{step, CodingOk, systemError, size};
}

FileCodingResult Success(std::uint64_t size) { return Failure(FileStepNone, 0, size); }

}  // namespace

// A prepared run: the request, the open input and what was learned of it.
struct FileRun {
  FileCodingRequest request;
  const FileSystem* files;
  InputFile* input = nullptr;
  InputFacts facts{};       // a named input's; a stream's size grows as it is read
  bool positional = false;  // the input is read at offsets (its own position never moves)
  bool coded = false;
  bool parked = false;  // the input was closed after the checks, to be opened again
  OutputFile* held = nullptr;  // a complete output that waits for FinishFileRuns
};

namespace {

bool FromStream(const FileRun& run) { return run.request.input == InputStandard; }

// Tells the caller how far the run has got; false when it asks to stop.
bool ReportProgress(const FileCodingRequest& request, std::uint64_t done, std::uint64_t size) {
  return request.progress == nullptr || request.progress(request.progressContext, done, size);
}

// The total the caller is told: a stream's size is not known until its end.
std::uint64_t TotalOf(const FileRun& run) { return FromStream(run) ? 0 : run.facts.size; }

// Reads up to want bytes of the input from offset: there where the run reads at
// offsets, else from the input's own position, which the caller has kept at offset. A
// read that a signal interrupted is made again unless the caller asks to stop then.
FileCodingResult ReadInputPart(FileRun* run, std::uint64_t offset, void* buffer,
                               std::size_t want, std::size_t* got) {
  const FileSystem* files = run->files;
  for (;;) {
    const int error =
        run->positional
            ? files->readInputAt(files->context, run->input, offset, buffer, want, got)
            : files->readInput(files->context, run->input, buffer, want, got);
    if (error == 0) return Success(run->facts.size);
    if (files->isInterruption == nullptr || !files->isInterruption(error)) {
      return Failure(FileStepReadInput, error, run->facts.size);
    }
    if (!ReportProgress(run->request, offset, TotalOf(*run))) {
      return Failure(FileStepCancelled, 0, run->facts.size);
    }
  }
}

// Reads want bytes from offset into buffer, *have of them; a named file that ends
// early shrank, while a stream simply ended (then *have < want).
FileCodingResult ReadFull(FileRun* run, std::uint8_t* buffer, std::size_t want,
                          std::uint64_t offset, std::size_t* have = nullptr) {
  std::size_t got = 0;
  while (got < want) {
    std::size_t n = 0;
    const FileCodingResult read = ReadInputPart(run, offset + got, buffer + got, want - got, &n);
    if (read.failedStep != FileStepNone) return read;
    if (n == 0) {
      if (FromStream(*run)) break;
      return Failure(FileStepInputChanged, 0, run->facts.size);
    }
    got += n;
  }
  if (have != nullptr) *have = got;
  return Success(run->facts.size);
}

// Starts the output that the coded bytes go to: a file that no one sees until it is
// put in place, or standard output; none when the run only looks at the start.
FileCodingResult StartOutput(FileRun* run, OutputFile** output) {
  const FileCodingRequest& request = run->request;
  const FileSystem* files = run->files;
  *output = nullptr;
  int error = 0;
  if (request.output == OutputNamed) {
    const unsigned permissions = FromStream(*run) ? UsualPermissions : run->facts.permissions;
    error = files->createOutput(files->context, request.outputPath, permissions, output);
  } else if (request.output == OutputStandard) {
    error = files->openStandardOutput == nullptr
                ? -1
                : files->openStandardOutput(files->context, output);
  }
  if (error != 0) {
    *output = nullptr;
    return Failure(FileStepCreateOutput, error, run->facts.size);
  }
  return Success(run->facts.size);
}

// Shows the inspector the start of the result; the bytes are wiped by the caller.
FileCodingResult Inspect(const FileRun& run, const std::uint8_t* data, std::size_t length) {
  const FileCodingRequest& request = run.request;
  if (request.inspect == nullptr || request.inspect(request.inspectContext, data, length)) {
    return Success(run.facts.size);
  }
  return Failure(FileStepRefused, 0, run.facts.size);
}

// Writes a chunk that belongs at offset and lets the disk start on it while the rest is
// coded; a chunk that is the whole file waits for the flush, which follows at once (and,
// for a group of small files, writes them all together).
int WriteOutput(FileRun* run, OutputFile* output, const std::uint8_t* data, std::size_t length,
                std::uint64_t offset) {
  const FileSystem* files = run->files;
  const int error = files->writeOutput(files->context, output, data, length);
  const bool whole = offset == 0 && length == run->facts.size;
  if (error == 0 && !whole && files->startWriteback != nullptr &&
      run->request.output == OutputNamed) {
    files->startWriteback(files->context, output, offset, length);
  }
  return error;
}

// Codes the input chunk after chunk, in order, through the streaming coder (which
// splits a large chunk between its threads). The output is started only once the
// inspector has seen the first chunk, since a stream cannot be read twice.
FileCodingResult CodeInOrder(FileRun* run, StreamCoder* coder, OutputFile** output) {
  const FileCodingRequest& request = run->request;
  const bool stream = FromStream(*run);
  // How far to read: a named file to its end, a stream to its end (past the most that
  // can be coded, so that is told), and only the start when nothing is written.
  std::uint64_t limit = stream ? MaxCodedLength + std::uint64_t{1} : run->facts.size;
  if (request.output == OutputNone && limit > InspectedSize) limit = InspectedSize;
  const std::size_t capacity =
      limit < FileChunkSize ? static_cast<std::size_t>(limit) : FileChunkSize;
  std::unique_ptr<std::uint8_t[]> memory(new (std::nothrow) std::uint8_t[capacity]);
  if (!memory) return Failure(FileStepMemory, 0, run->facts.size);
  std::uint8_t* chunk = memory.get();

  FileCodingResult result = Success(run->facts.size);
  std::uint64_t done = 0;
  while (done < limit) {
    const std::uint64_t left = limit - done;
    const std::size_t want = left < capacity ? static_cast<std::size_t>(left) : capacity;
    std::size_t have = 0;
    result = ReadFull(run, chunk, want, done, &have);
    if (result.failedStep != FileStepNone || have == 0) break;
    if (StreamCode(coder, chunk, have) != CodingOk) {
      result = FileCodingResult{FileStepInputTooLarge, CodingInputTooLarge, 0, done + have};
      break;
    }
    if (done == 0) {
      result = Inspect(*run, chunk, have < InspectedSize ? have : InspectedSize);
      if (result.failedStep == FileStepNone) result = StartOutput(run, output);
      if (result.failedStep != FileStepNone) break;
    }
    if (*output != nullptr) {
      const int error = WriteOutput(run, *output, chunk, have, done);
      if (error != 0) {
        result = Failure(FileStepWriteOutput, error, done);
        break;
      }
    }
    done += have;
    if (stream) run->facts.size = done;
    if (!ReportProgress(request, done, TotalOf(*run))) {
      result = Failure(FileStepCancelled, 0, done);
      break;
    }
    if (have < want) break;  // the stream ended
  }
  // The chunk held plain text (or the coded form of it): leave none of it behind.
  WipeBytes(chunk, capacity);
  if (result.failedStep == FileStepNone && done == 0) result = Failure(FileStepEmptyInput, 0, 0);
  if (result.failedStep == FileStepNone) result.size = done;
  return result;
}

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
  OutputFile* output;
  std::uint8_t* buffers;  // PieceBufferSize bytes for each member of the crew
  std::atomic<std::uint64_t> nextPiece{0};
  std::atomic<std::uint64_t> done{0};
  // Encoding: false once a draft was wasted (ResolveDraft returned false); later
  // pieces then wait for their turn and are encoded once, from the true byte.
  std::atomic<bool> drafting{true};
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
    error = files->writeOutputAt(files->context, pieces->output, offset, data, length);
  }
  if (error == 0 && files->startWriteback != nullptr) {
    files->startWriteback(files->context, pieces->output, offset, length);
  }
  return error;
}

// Codes one piece in buffer, which holds it after `before` bytes (decoding: the coded
// byte before it). False when the run stopped while it waited for its turn.
bool CodePiece(PieceRun* pieces, std::uint64_t piece, std::uint8_t* buffer, std::size_t before,
               std::size_t length) {
  const KeyStream& key = *pieces->key;
  const std::uint32_t start = static_cast<std::uint32_t>(piece * PieceSize);
  std::uint8_t* data = buffer + before;
  if (!pieces->encoding) {
    std::uint8_t previous = buffer[0];
    DecodeRun(key, data, length, start, &previous);
    return true;
  }
  const std::uint8_t guess = 0;
  std::uint8_t previous = guess;
  if (piece > 0 && !pieces->drafting.load(std::memory_order_relaxed)) {
    // A wasted draft costs its piece about twice over in turn (a walk, a decode and
    // an encode), and a key whose draft was wasted once misses again about every
    // other piece (whenever the true byte before it and the guess differ in parity):
    // encoding in turn from the true byte costs the piece once, while the reads and
    // writes still run side by side.
    if (!AwaitTurn(pieces, piece, &previous)) return false;
    EncodeRun(key, data, length, start, &previous);
  } else {
    EncodeRun(key, data, length, start, &previous);  // final for the first piece
    if (piece > 0) {
      if (!AwaitTurn(pieces, piece, &previous)) return false;
      if (!ResolveDraft(key, data, length, start, guess, previous)) {
        pieces->drafting.store(false, std::memory_order_relaxed);
      }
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
    if (!CodePiece(pieces, piece, buffer, before, length)) break;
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
FileCodingResult InspectStart(FileRun* run, const KeyStream& key, bool encoding) {
  if (run->request.inspect == nullptr) return Success(run->facts.size);
  const std::size_t length =
      run->facts.size < InspectedSize ? static_cast<std::size_t>(run->facts.size) : InspectedSize;
  std::unique_ptr<std::uint8_t[]> memory(new (std::nothrow) std::uint8_t[length]);
  if (!memory) return Failure(FileStepMemory, 0, run->facts.size);
  FileCodingResult result = ReadFull(run, memory.get(), length, 0);
  if (result.failedStep == FileStepNone) {
    std::uint8_t previous = 0;
    if (encoding) {
      EncodeRun(key, memory.get(), length, 0, &previous);
    } else {
      DecodeRun(key, memory.get(), length, 0, &previous);
    }
    result = Inspect(*run, memory.get(), length);
  }
  WipeBytes(memory.get(), length);
  return result;
}

// Codes the open input into an output started here, on the crew's threads.
FileCodingResult CodeSideBySide(FileRun* run, const StreamCoder& coder, Crew* crew,
                                OutputFile** output) {
  const std::uint64_t size = run->facts.size;
  FileCodingResult result = InspectStart(run, coder.key, coder.encoding);
  if (result.failedStep == FileStepNone) result = StartOutput(run, output);
  if (result.failedStep != FileStepNone) return result;

  const std::size_t bytes = CrewSize(crew) * PieceBufferSize;
  std::unique_ptr<std::uint8_t[]> memory(new (std::nothrow) std::uint8_t[bytes]);
  if (!memory) return Failure(FileStepMemory, 0, size);
  PieceRun pieces;
  pieces.run = run;
  pieces.key = &coder.key;
  pieces.encoding = coder.encoding;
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

// Whether the run codes in pieces side by side: a file into a file, of more than one
// piece, on more than one thread, where the system reads and writes at offsets.
bool CodesSideBySide(const FileRun& run, unsigned threads) {
  const FileSystem* files = run.files;
  const FileCodingRequest& request = run.request;
  return !request.inOrder && threads > 1 && request.input == InputNamed &&
         request.output == OutputNamed && run.facts.size > PieceSize &&
         files->readInputAt != nullptr && files->writeOutputAt != nullptr;
}

// After the last chunk: the input must have neither grown nor changed while it was
// read, or the output would hold a mix of two versions, or only the start of it.
FileCodingResult CheckInputUnchanged(FileRun* run) {
  const std::uint64_t size = run->facts.size;
  std::uint8_t extra;
  std::size_t got = 0;
  const FileCodingResult read = ReadInputPart(run, size, &extra, 1, &got);
  if (read.failedStep != FileStepNone) return read;
  InputFacts now{};
  const int error = run->files->describeInput(run->files->context, run->input, &now);
  if (error != 0) return Failure(FileStepInputSize, error, size);
  if (got != 0 || now.size != size || now.modified != run->facts.modified) {
    return Failure(FileStepInputChanged, 0, size);
  }
  return Success(size);
}

// The checks of a named input, of the open file.
FileCodingResult CheckInput(FileRun* run) {
  const FileSystem* files = run->files;
  const int error = files->describeInput(files->context, run->input, &run->facts);
  const std::uint64_t size = run->facts.size;
  if (error != 0) return Failure(FileStepInputSize, error, 0);
  if (!run->facts.regular) return Failure(FileStepInputNotRegular, 0, 0);
  if (size == 0) return Failure(FileStepEmptyInput, 0, 0);
  if (size > MaxCodedLength) {
    return FileCodingResult{FileStepInputTooLarge, CodingInputTooLarge, 0, size};
  }
  return Success(size);
}

// The checks of a named output, against the open input.
FileCodingResult CheckOutput(FileRun* run) {
  const FileCodingRequest& request = run->request;
  const FileSystem* files = run->files;
  const std::uint64_t size = run->facts.size;
  OutputFacts output{};
  const int error = files->probeOutput(files->context, request.outputPath, run->input, &output);
  if (error != 0) return Failure(FileStepCreateOutput, error, size);
  if (output.isInput) return Failure(FileStepSameFile, 0, size);
  if (output.exists && !request.replaceExisting) return Failure(FileStepOutputExists, 0, size);
  if (output.exists && !output.replaceable) return Failure(FileStepOutputNotRegular, 0, size);
  return Success(size);
}

// Gives a named output its input's times, where the run asks for them: after the last
// write, before the flush, so the times are on the disk with the data.
FileCodingResult KeepTimes(FileRun* run, OutputFile* output, FileCodingResult result) {
  const FileCodingRequest& request = run->request;
  const FileSystem* files = run->files;
  if (result.failedStep == FileStepNone && request.keepTimes && !FromStream(*run) &&
      request.output == OutputNamed && files->setOutputTimes != nullptr) {
    const int error = files->setOutputTimes(files->context, output, &run->facts);
    if (error != 0) result = Failure(FileStepWriteOutput, error, result.size);
  }
  return result;
}

// After the flush (flushError its outcome): whether the output may be named. A stop
// asked for during the flush still counts. Discards the output where it may not.
FileCodingResult ReadyToName(FileRun* run, OutputFile* output, FileCodingResult result,
                             int flushError) {
  const std::uint64_t size = result.size;
  if (result.failedStep == FileStepNone && flushError != 0) {
    result = Failure(FileStepWriteOutput, flushError, size);
  }
  if (result.failedStep == FileStepNone && !ReportProgress(run->request, size, TotalOf(*run))) {
    result = Failure(FileStepCancelled, 0, size);
  }
  if (result.failedStep != FileStepNone) run->files->discardOutput(run->files->context, output);
  return result;
}

// What placing the output (placeError its outcome) makes of a run that was ready.
FileCodingResult Placed(const FileRun& run, FileCodingResult result, int placeError) {
  if (placeError == 0) return result;
  return Failure(run.files->isAlreadyExists(placeError) ? FileStepOutputExists
                                                        : FileStepReplaceOutput,
                 placeError, result.size);
}

// After an output was named: its folder's flush (flushError its outcome). The output
// stays, complete, but a name that is not on the disk may not survive a power cut, so
// the run does not count as done (its input must not be removed on its word).
FileCodingResult FolderFlushed(FileCodingResult result, int flushError) {
  if (result.failedStep != FileStepNone || flushError == 0) return result;
  return Failure(FileStepFlushFolder, flushError, result.size);
}

// Makes the folders of count named outputs durable: errors[i] for paths[i].
void FlushFoldersOf(const FileSystem* files, const char* const* paths, std::size_t count,
                    int* errors) {
  for (std::size_t i = 0; i < count; ++i) errors[i] = 0;
  if (files->flushFolders != nullptr && count > 0) {
    files->flushFolders(files->context, paths, count, errors);
  }
}

// Flushes and names the output of a run that succeeded, or removes it.
FileCodingResult FinishOutput(FileRun* run, OutputFile* output, FileCodingResult result) {
  const FileCodingRequest& request = run->request;
  const FileSystem* files = run->files;
  if (output == nullptr) return result;
  result = KeepTimes(run, output, result);
  const int flushed =
      result.failedStep == FileStepNone ? files->flushOutput(files->context, output) : 0;
  result = ReadyToName(run, output, result, flushed);
  if (result.failedStep != FileStepNone) return result;
  const bool named = request.output == OutputNamed;
  result = Placed(*run, result,
                  files->placeOutput(files->context, output, request.outputPath,
                                     request.replaceExisting));
  if (result.failedStep != FileStepNone || !named) return result;
  int folder = 0;
  FlushFoldersOf(files, &request.outputPath, 1, &folder);
  return FolderFlushed(result, folder);
}

void CloseRunInput(FileRun* run) {
  if (run->input != nullptr) run->files->closeInput(run->files->context, run->input);
  run->input = nullptr;
}

}  // namespace

FileCodingResult PrepareFileRun(const FileCodingRequest& request, FileRun** prepared) {
  *prepared = nullptr;
  if (request.password != nullptr) {
    KeyStream key;
    const CodingStatus status = BuildKeyStream(request.password, &key);
    WipeBytes(&key, sizeof key);
    if (status != CodingOk) return FileCodingResult{FileStepPassword, status, 0, 0};
  }
  std::unique_ptr<FileRun> run(new (std::nothrow) FileRun);
  if (!run) return Failure(FileStepMemory, 0, 0);
  run->request = request;
  run->files = request.files != nullptr ? request.files : SystemFileSystem();
  const FileSystem* files = run->files;

  int error = 0;
  if (request.input == InputStandard) {
    error = files->openStandardInput == nullptr ? -1
                                                : files->openStandardInput(files->context, &run->input);
  } else {
    error = files->openInput(files->context, request.inputPath, &run->input);
  }
  if (error != 0) {
    run->input = nullptr;
    return Failure(FileStepOpenInput, error, 0);
  }
  FileCodingResult result = Success(0);
  if (request.input == InputStandard) {
    // Nothing to check, but which file it is where it is one (the output may be it).
    if (files->describeInput(files->context, run->input, &run->facts) != 0) run->facts = InputFacts{};
    run->facts.size = 0;
  } else {
    result = CheckInput(run.get());
  }
  if (result.failedStep == FileStepNone && request.output == OutputNamed &&
      !request.outputFolderLater) {
    result = CheckOutput(run.get());
  }
  if (result.failedStep != FileStepNone) {
    CloseRunInput(run.get());
    return result;
  }
  *prepared = run.release();
  return result;
}

void ParkFileRun(FileRun* run) {
  if (run->input == nullptr || run->request.input != InputNamed || !run->facts.identified) return;
  CloseRunInput(run);
  run->parked = true;
}

namespace {

// Opens a parked run's input again: it must be the very file that was checked, as it
// was (the same file by identity, with the same size and time), or the run stops as for
// an input that changed.
FileCodingResult Unpark(FileRun* run) {
  const FileSystem* files = run->files;
  const InputFacts checked = run->facts;
  const int error = files->openInput(files->context, run->request.inputPath, &run->input);
  if (error != 0) {
    run->input = nullptr;
    return Failure(FileStepOpenInput, error, checked.size);
  }
  run->parked = false;
  InputFacts now{};
  if (files->describeInput(files->context, run->input, &now) != 0 || !now.identified ||
      now.device != checked.device || now.node != checked.node || now.size != checked.size ||
      now.modified != checked.modified) {
    CloseRunInput(run);
    return Failure(FileStepInputChanged, 0, checked.size);
  }
  return Success(checked.size);
}

}  // namespace

namespace {

// Codes a prepared run up to its finish: *output is what was written (null where
// nothing was), still to be flushed and named, or removed where the result failed.
FileCodingResult CodeRun(FileRun* run, const char* password, OutputFile** output) {
  *output = nullptr;
  if (run->coded) return Failure(FileStepOpenInput, 0, 0);
  run->coded = true;
  if (run->parked) {
    const FileCodingResult reopened = Unpark(run);
    if (reopened.failedStep != FileStepNone) return reopened;
  }
  if (run->input == nullptr) return Failure(FileStepOpenInput, 0, 0);
  const FileCodingRequest& request = run->request;
  if (request.output == OutputNamed && request.outputFolderLater) {
    const FileCodingResult checked = CheckOutput(run);
    if (checked.failedStep != FileStepNone) {
      CloseRunInput(run);
      return checked;
    }
  }
  const unsigned threads = request.threads != 0 ? request.threads : CoresToCodeOn();
  StreamCoder coder;
  const CodingStatus status = StartStreamCoder(&coder, password != nullptr ? password
                                                                           : request.password,
                                               request.encoding, threads);
  if (status != CodingOk) {
    EndStreamCoder(&coder);  // wipes its key
    CloseRunInput(run);
    return FileCodingResult{FileStepPassword, status, 0, 0};
  }

  FileCodingResult result;
  run->positional = CodesSideBySide(*run, threads);
  if (run->positional) {
    Crew* crew = StartCrew(threads);
    result = CodeSideBySide(run, coder, crew, output);
    EndCrew(crew);
  } else {
    result = CodeInOrder(run, &coder, output);
  }
  if (result.failedStep == FileStepNone && !FromStream(*run) && request.output != OutputNone) {
    result = CheckInputUnchanged(run);
  }
  CloseRunInput(run);
  EndStreamCoder(&coder);  // ends its threads, wipes its key
  if (!request.keepTables) ReleaseCodingTables();
  return result;
}

}  // namespace

FileCodingResult CodeFileRun(FileRun* run, const char* password) {
  OutputFile* output = nullptr;
  const FileCodingResult result = CodeRun(run, password, &output);
  return FinishOutput(run, output, result);
}

FileCodingResult CodeFileRunHeld(FileRun* run, const char* password) {
  OutputFile* output = nullptr;
  FileCodingResult result = CodeRun(run, password, &output);
  const FileSystem* files = run->files;
  if (output == nullptr || run->request.output != OutputNamed ||
      files->vanishesUnplaced == nullptr || !files->vanishesUnplaced(files->context, output)) {
    return FinishOutput(run, output, result);
  }
  result = KeepTimes(run, output, result);
  if (result.failedStep != FileStepNone) {
    run->files->discardOutput(run->files->context, output);
    return result;
  }
  run->held = output;
  return result;
}

bool HoldsOutput(const FileRun* run) { return run != nullptr && run->held != nullptr; }

void FinishFileRuns(FileRun* const* runs, std::size_t count, FileCodingResult* results) {
  std::vector<std::size_t> which;
  std::vector<OutputFile*> outputs;
  for (std::size_t i = 0; i < count; ++i) {
    if (runs[i]->held == nullptr) continue;
    which.push_back(i);
    outputs.push_back(runs[i]->held);
    runs[i]->held = nullptr;  // the output is the finish's from here
  }
  if (which.empty()) return;
  const FileSystem* files = runs[which[0]]->files;
  const std::size_t n = which.size();

  // Every output on the disk before any of them is named.
  std::vector<int> errors(n, 0);
  if (files->flushOutputs != nullptr && n > 1) {
    files->flushOutputs(files->context, outputs.data(), n, errors.data());
  } else {
    for (std::size_t k = 0; k < n; ++k) errors[k] = files->flushOutput(files->context, outputs[k]);
  }
  std::vector<std::size_t> ready;
  for (std::size_t k = 0; k < n; ++k) {
    FileRun* run = runs[which[k]];
    results[which[k]] = ReadyToName(run, outputs[k], Success(run->facts.size), errors[k]);
    if (results[which[k]].failedStep == FileStepNone) ready.push_back(k);
  }

  std::vector<OutputFile*> placing;
  std::vector<const char*> paths;
  std::unique_ptr<bool[]> replace(new bool[ready.size() + 1]);
  for (std::size_t r = 0; r < ready.size(); ++r) {
    const FileRun* run = runs[which[ready[r]]];
    placing.push_back(outputs[ready[r]]);
    paths.push_back(run->request.outputPath);
    replace[r] = run->request.replaceExisting;
  }
  std::vector<int> placed(ready.size(), 0);
  if (files->placeOutputs != nullptr && ready.size() > 1) {
    files->placeOutputs(files->context, placing.data(), paths.data(), replace.get(),
                        ready.size(), placed.data());
  } else {
    for (std::size_t r = 0; r < ready.size(); ++r) {
      placed[r] = files->placeOutput(files->context, placing[r], paths[r], replace[r]);
    }
  }
  std::vector<const char*> named;
  std::vector<std::size_t> namedRuns;
  for (std::size_t r = 0; r < ready.size(); ++r) {
    const std::size_t i = which[ready[r]];
    results[i] = Placed(*runs[i], results[i], placed[r]);
    if (results[i].failedStep == FileStepNone) {
      named.push_back(paths[r]);
      namedRuns.push_back(i);
    }
  }
  // The names on the disk: one flush of each folder that got one.
  std::vector<int> folders(named.size(), 0);
  FlushFoldersOf(files, named.data(), named.size(), folders.data());
  for (std::size_t k = 0; k < named.size(); ++k) {
    results[namedRuns[k]] = FolderFlushed(results[namedRuns[k]], folders[k]);
  }
}

InputFacts InputFactsOf(const FileRun* run) { return run->facts; }

void ReleaseRunTables() { ReleaseCodingTables(); }

void EndFileRun(FileRun* run) {
  if (run == nullptr) return;
  if (run->held != nullptr) run->files->discardOutput(run->files->context, run->held);
  CloseRunInput(run);
  delete run;
}

FileCodingResult CodeFile(const FileCodingRequest& request) {
  FileRun* run = nullptr;
  FileCodingResult result = PrepareFileRun(request, &run);
  if (result.failedStep == FileStepNone) result = CodeFileRun(run, nullptr);
  EndFileRun(run);
  return result;
}

const char* FileCodingStepText(FileCodingStep step) {
  switch (step) {
    case FileStepNone: return "success";
    case FileStepPassword: return "the password cannot be used";
    case FileStepOpenInput: return "cannot open the input";
    case FileStepInputSize: return "cannot learn the input's size";
    case FileStepInputNotRegular: return "the input is not a regular file";
    case FileStepEmptyInput: return "the input is empty";
    case FileStepInputTooLarge: return "the input is larger than 2147483647 bytes";
    case FileStepSameFile: return "the output is the input itself";
    case FileStepOutputExists: return "the output exists";
    case FileStepOutputNotRegular: return "the output is not a regular file";
    case FileStepMemory: return "out of memory";
    case FileStepReadInput: return "cannot read the input";
    case FileStepInputChanged: return "the input changed while it was read";
    case FileStepCreateOutput: return "cannot create the output";
    case FileStepWriteOutput: return "cannot write the output";
    case FileStepReplaceOutput: return "cannot put the output in place";
    case FileStepCancelled: return "stopped on request";
    case FileStepRefused: return "the start of the result was refused";
    case FileStepFlushFolder: return "the output's folder could not be flushed to the disk";
  }
  return "unknown failure";
}
