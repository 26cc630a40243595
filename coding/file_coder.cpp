// The file coder: checks everything it can before any work, then codes the input in
// chunks into an output that is named only once it is complete and on disk: pieces
// coded side by side on every core where the files can be read and written at any
// offset, else in order through the streaming coder. It reaches the system only
// through the FileSystem it is given.
#include "file_coder.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "passes.h"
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

// One run's files, as the file coder has them open.
struct FileRun {
  const FileCodingRequest* request;
  const FileSystem* files;
  InputFile* input;
  InputFacts facts;
  bool positional = false;  // the input is read at offsets (its own position never moves)
};

// Reads up to want bytes of the input from offset: there where the run reads at
// offsets, else from the input's own position, which the caller has kept at offset.
int ReadInputPart(FileRun* run, std::uint64_t offset, void* buffer, std::size_t want,
                  std::size_t* got) {
  const FileSystem* files = run->files;
  return run->positional
             ? files->readInputAt(files->context, run->input, offset, buffer, want, got)
             : files->readInput(files->context, run->input, buffer, want, got);
}

// Reads exactly want bytes from offset; a read that ends early means the file shrank.
FileCodingResult ReadFull(FileRun* run, std::uint8_t* buffer, std::size_t want,
                          std::uint64_t offset) {
  std::size_t got = 0;
  while (got < want) {
    std::size_t n = 0;
    const int error = ReadInputPart(run, offset + got, buffer + got, want - got, &n);
    if (error != 0) return Failure(FileStepReadInput, error, run->facts.size);
    if (n == 0) return Failure(FileStepInputChanged, 0, run->facts.size);
    got += n;
  }
  return Failure(FileStepNone, 0, run->facts.size);
}

// Tells the caller how far the run has got; false when it asks to stop.
bool ReportProgress(const FileCodingRequest& request, std::uint64_t done, std::uint64_t size) {
  return request.progress == nullptr || request.progress(request.progressContext, done, size);
}

std::size_t NextChunkLength(std::uint64_t done, std::uint64_t size) {
  const std::uint64_t left = size - done;
  return left < FileChunkSize ? static_cast<std::size_t>(left) : FileChunkSize;
}

// A second thread that codes one chunk at a time, so that reading the next chunk and
// writing the last one (the system's copies in and out) overlap with the coding.
struct CodingWorker {
  std::mutex mutex;
  std::condition_variable changed;
  StreamCoder* coder = nullptr;
  std::uint8_t* chunk = nullptr;  // the chunk to code; null once it is coded
  std::size_t length = 0;
  bool stop = false;
  std::thread thread;
};

void RunWorker(CodingWorker* worker) {
  std::unique_lock<std::mutex> lock(worker->mutex);
  for (;;) {
    worker->changed.wait(lock, [worker] { return worker->chunk != nullptr || worker->stop; });
    if (worker->chunk == nullptr) {
      ReleaseCodingTables();
      return;
    }
    lock.unlock();
    StreamCode(worker->coder, worker->chunk, worker->length);
    lock.lock();
    worker->chunk = nullptr;
    worker->changed.notify_all();
  }
}

void SubmitChunk(CodingWorker* worker, std::uint8_t* chunk, std::size_t length) {
  std::lock_guard<std::mutex> lock(worker->mutex);
  worker->chunk = chunk;
  worker->length = length;
  worker->changed.notify_all();
}

void AwaitChunk(CodingWorker* worker) {
  std::unique_lock<std::mutex> lock(worker->mutex);
  worker->changed.wait(lock, [worker] { return worker->chunk == nullptr; });
}

// Writes a chunk that belongs at offset and lets the disk start on it.
int WriteOutput(FileRun* run, OutputFile* output, const std::uint8_t* data, std::size_t length,
                std::uint64_t offset) {
  const FileSystem* files = run->files;
  const int error = files->writeOutput(files->context, output, data, length);
  if (error == 0 && files->startWriteback != nullptr) {
    files->startWriteback(files->context, output, offset, length);
  }
  return error;
}

// Codes the open input into the unfinished output, one chunk after another on this
// thread.
FileCodingResult CopyCodedInTurn(FileRun* run, StreamCoder* coder, OutputFile* output,
                                 std::uint8_t* chunk) {
  const std::uint64_t size = run->facts.size;
  std::uint64_t done = 0;
  while (done < size) {
    const std::size_t length = NextChunkLength(done, size);
    const FileCodingResult read = ReadFull(run, chunk, length, done);
    if (read.failedStep != FileStepNone) return read;
    StreamCode(coder, chunk, length);
    const int error = WriteOutput(run, output, chunk, length, done);
    if (error != 0) return Failure(FileStepWriteOutput, error, size);
    done += length;
    if (!ReportProgress(*run->request, done, size)) return Failure(FileStepCancelled, 0, size);
  }
  return Failure(FileStepNone, 0, size);
}

// The same with the coding on the worker: while it codes chunk i, this thread writes
// chunk i - 1 and reads chunk i + 1, into two buffers used in turn.
FileCodingResult CopyCodedOverlapped(FileRun* run, CodingWorker* worker, OutputFile* output,
                                     std::uint8_t* buffers[2]) {
  const std::uint64_t size = run->facts.size;
  std::size_t lengths[2] = {NextChunkLength(0, size), 0};
  FileCodingResult result = ReadFull(run, buffers[0], lengths[0], 0);
  if (result.failedStep != FileStepNone) return result;
  SubmitChunk(worker, buffers[0], lengths[0]);

  std::uint64_t read = lengths[0];
  std::uint64_t done = 0;
  for (int current = 0;; current ^= 1) {
    const int next = current ^ 1;
    const bool more = read < size;
    if (more) {
      lengths[next] = NextChunkLength(read, size);
      result = ReadFull(run, buffers[next], lengths[next], read);
      read += lengths[next];
    }
    AwaitChunk(worker);
    if (result.failedStep != FileStepNone) return result;
    if (more) SubmitChunk(worker, buffers[next], lengths[next]);
    const int error = WriteOutput(run, output, buffers[current], lengths[current], done);
    if (error != 0) {
      AwaitChunk(worker);
      return Failure(FileStepWriteOutput, error, size);
    }
    done += lengths[current];
    if (!ReportProgress(*run->request, done, size)) {
      AwaitChunk(worker);
      return Failure(FileStepCancelled, 0, size);
    }
    if (!more) return Failure(FileStepNone, 0, size);
  }
}

// Codes the open input into the unfinished output. Inputs of more than one chunk are
// coded on a second thread when one can be had.
FileCodingResult CopyCoded(FileRun* run, StreamCoder* coder, OutputFile* output) {
  const std::uint64_t size = run->facts.size;
  const bool overlap = size > FileChunkSize;
  const std::size_t bytes = overlap ? 2 * FileChunkSize : FileChunkSize;
  std::unique_ptr<std::uint8_t[]> memory(new (std::nothrow) std::uint8_t[bytes]);
  if (!memory) return Failure(FileStepMemory, 0, size);

  FileCodingResult result = Failure(FileStepNone, 0, size);
  CodingWorker worker;
  worker.coder = coder;
  bool threaded = overlap;
  if (threaded) {
    try {
      worker.thread = std::thread(RunWorker, &worker);
    } catch (const std::system_error&) {
      threaded = false;
    }
  }
  if (!threaded) {
    result = CopyCodedInTurn(run, coder, output, memory.get());
  } else {
    std::uint8_t* buffers[2] = {memory.get(), memory.get() + FileChunkSize};
    result = CopyCodedOverlapped(run, &worker, output, buffers);
    {
      std::lock_guard<std::mutex> lock(worker.mutex);
      worker.stop = true;
      worker.changed.notify_all();
    }
    worker.thread.join();
  }
  // The chunks held plain text (or the coded form of it): leave none of it behind.
  WipeBytes(memory.get(), bytes);
  return result;
}

// Coding in pieces side by side, where the files can be read and written at any offset:
// each thread claims the next piece of the file, reads it, codes it and writes it at
// its own offset, so the copies in and out (the system's work) run on every core too,
// not only the coding.
// - Decoding a position needs nothing of the data before it but the coded byte just
//   before it, which is in the input: a piece is read with that byte and decoded at once.
// - Encoding chains through the coded byte before each position, which is only known
//   once the piece before is coded: a piece is drafted from a guessed byte (the long
//   part, in parallel), then put right in turn once the previous piece's last coded
//   byte is there (usually a short walk and one vector pass), and written.
// Pieces as large as a chunk: smaller ones fit the cache better, but each costs a
// restart of the tables and more calls, and measured slower.
constexpr std::size_t PieceSize = FileChunkSize;

struct PieceRun {
  FileRun* run;
  const KeyStream* key;
  bool encoding;
  OutputFile* output;
  std::atomic<std::uint64_t> nextPiece{0};
  std::atomic<std::uint64_t> done{0};
  std::uint64_t reported = 0;  // the last progress told, by the reporting thread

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
  EncodeRun(key, data, length, start, &previous);  // final for the first piece
  if (piece > 0) {
    if (!AwaitTurn(pieces, piece, &previous)) return false;
    ResolveDraft(key, data, length, start, guess, previous);
  }
  PassTurn(pieces, piece, data[length - 1]);
  return true;
}

// One thread's share: pieces until none is left or the run stops. buffer holds a piece
// and the byte before it. The reporting thread (the caller's) also tells the caller how
// far the run has got, and stops it when asked to.
void CodePieces(PieceRun* pieces, std::uint8_t* buffer, bool reporting) {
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
    if (reporting) {
      pieces->reported = done;
      if (!ReportProgress(*run->request, done, size)) {
        StopPieces(pieces, Failure(FileStepCancelled, 0, size));
        break;
      }
    }
  }
}

void RunPieceHelper(PieceRun* pieces, std::uint8_t* buffer) {
  CodePieces(pieces, buffer, false);
  ReleaseCodingTables();  // this thread's tables hold the key
}

// Codes the open input into the unfinished output on threads threads, the caller's
// included; fewer when no more can be started.
FileCodingResult CodeSideBySide(FileRun* run, const StreamCoder& coder, OutputFile* output) {
  const std::uint64_t size = run->facts.size;
  constexpr std::size_t BufferSize = PieceSize + 64;  // a piece, the byte before it
  const unsigned threads = coder.threads;
  const std::size_t bytes = threads * BufferSize;
  std::unique_ptr<std::uint8_t[]> memory(new (std::nothrow) std::uint8_t[bytes]);
  if (!memory) return Failure(FileStepMemory, 0, size);

  PieceRun pieces;
  pieces.run = run;
  pieces.key = &coder.key;
  pieces.encoding = coder.encoding;
  pieces.output = output;
  pieces.failure = Failure(FileStepNone, 0, size);
  std::vector<std::thread> helpers;
  for (unsigned i = 1; i < threads; ++i) {
    try {
      helpers.emplace_back(RunPieceHelper, &pieces, memory.get() + i * BufferSize);
    } catch (const std::exception&) {
      break;  // the threads started so far share the work
    }
  }
  CodePieces(&pieces, memory.get(), true);
  for (std::thread& helper : helpers) helper.join();
  // The buffers held the plain text: leave none of it behind.
  WipeBytes(memory.get(), bytes);
  // The caller hears of the end, as in the other paths, even when the last piece was
  // another thread's.
  if (pieces.failure.failedStep == FileStepNone && pieces.reported != size &&
      !ReportProgress(*run->request, size, size)) {
    return Failure(FileStepCancelled, 0, size);
  }
  return pieces.failure;
}

bool CodesSideBySide(const FileRun& run, const StreamCoder& coder) {
  const FileSystem* files = run.files;
  return coder.threads > 1 && run.facts.size > PieceSize && files->readInputAt != nullptr &&
         files->writeOutputAt != nullptr;
}

// After the last chunk: the input must have neither grown nor changed while it was
// read, or the output would hold a mix of two versions, or only the start of it.
FileCodingResult CheckInputUnchanged(FileRun* run) {
  const std::uint64_t size = run->facts.size;
  std::uint8_t extra;
  std::size_t got = 0;
  int error = ReadInputPart(run, size, &extra, 1, &got);
  if (error != 0) return Failure(FileStepReadInput, error, size);
  InputFacts now{};
  error = run->files->describeInput(run->files->context, run->input, &now);
  if (error != 0) return Failure(FileStepInputSize, error, size);
  if (got != 0 || now.size != size || now.modified != run->facts.modified) {
    return Failure(FileStepInputChanged, 0, size);
  }
  return Failure(FileStepNone, 0, size);
}

// The checks before any work, leaving the input open in run->input on success.
FileCodingResult OpenAndCheck(FileRun* run) {
  const FileCodingRequest& request = *run->request;
  const FileSystem* files = run->files;
  run->input = nullptr;
  int error = files->openInput(files->context, request.inputPath, &run->input);
  if (error != 0) return Failure(FileStepOpenInput, error, 0);

  FileCodingResult result = Failure(FileStepNone, 0, 0);
  run->facts = InputFacts{};
  error = files->describeInput(files->context, run->input, &run->facts);
  const std::uint64_t size = run->facts.size;
  OutputFacts output{};
  if (error != 0) {
    result = Failure(FileStepInputSize, error, 0);
  } else if (!run->facts.regular) {
    result = Failure(FileStepInputNotRegular, 0, 0);
  } else if (size == 0) {
    result = Failure(FileStepEmptyInput, 0, 0);
  } else if (size > MaxCodedLength) {
    result = FileCodingResult{FileStepInputTooLarge, CodingInputTooLarge, 0, size};
  } else if (request.outputPath == nullptr) {
    // The bytes go to a stream that the caller holds: only the input is checked.
  } else if ((error = files->probeOutput(files->context, request.outputPath, run->input,
                                         &output)) != 0) {
    result = Failure(FileStepCreateOutput, error, size);
  } else if (output.isInput) {
    result = Failure(FileStepSameFile, 0, size);
  } else if (output.exists && !request.replaceExisting) {
    result = Failure(FileStepOutputExists, 0, size);
  } else if (output.exists && !output.replaceable) {
    result = Failure(FileStepOutputNotRegular, 0, size);
  }
  if (result.failedStep != FileStepNone) {
    files->closeInput(files->context, run->input);
    run->input = nullptr;
  }
  if (result.size == 0) result.size = size;
  return result;
}

const FileSystem* FilesOf(const FileCodingRequest& request) {
  return request.files != nullptr ? request.files : SystemFileSystem();
}

}  // namespace

FileCodingResult CheckFileCoding(const FileCodingRequest& request) {
  if (request.password != nullptr) {
    KeyStream key;
    const CodingStatus status = BuildKeyStream(request.password, &key);
    WipeBytes(&key, sizeof key);
    if (status != CodingOk) return FileCodingResult{FileStepPassword, status, 0, 0};
  }
  FileRun run{&request, FilesOf(request), nullptr, {}};
  const FileCodingResult result = OpenAndCheck(&run);
  if (run.input != nullptr) run.files->closeInput(run.files->context, run.input);
  return result;
}

FileCodingResult CodeFile(const FileCodingRequest& request) {
  StreamCoder coder;
  const CodingStatus status = StartStreamCoder(&coder, request.password, request.encoding);
  if (status != CodingOk) {
    EndStreamCoder(&coder);  // ends its threads, wipes its key
    return FileCodingResult{FileStepPassword, status, 0, 0};
  }

  FileRun run{&request, FilesOf(request), nullptr, {}};
  const FileSystem* files = run.files;
  FileCodingResult result = OpenAndCheck(&run);
  OutputFile* output = nullptr;
  if (result.failedStep == FileStepNone) {
    const int error = files->createOutput(files->context, request.outputPath,
                                          run.facts.permissions, &output);
    if (error != 0) result = Failure(FileStepCreateOutput, error, run.facts.size);
  }
  run.positional = result.failedStep == FileStepNone && CodesSideBySide(run, coder);
  if (result.failedStep == FileStepNone) {
    result = run.positional ? CodeSideBySide(&run, coder, output) : CopyCoded(&run, &coder, output);
  }
  if (result.failedStep == FileStepNone) result = CheckInputUnchanged(&run);
  if (run.input != nullptr) files->closeInput(files->context, run.input);
  EndStreamCoder(&coder);  // ends its threads, wipes its key
  ReleaseCodingTables();

  const std::uint64_t size = run.facts.size;
  if (result.failedStep == FileStepNone) {
    const int error = files->flushOutput(files->context, output);
    if (error != 0) result = Failure(FileStepWriteOutput, error, size);
  }
  // A stop asked for during the flush still counts: check once more before the name.
  if (result.failedStep == FileStepNone && !ReportProgress(request, size, size)) {
    result = Failure(FileStepCancelled, 0, size);
  }
  if (result.failedStep == FileStepNone) {
    const int error = files->placeOutput(files->context, output, request.outputPath,
                                         request.replaceExisting);
    if (error != 0) {
      result = Failure(files->isAlreadyExists(error) ? FileStepOutputExists : FileStepReplaceOutput,
                       error, size);
    }
  } else if (output != nullptr) {
    files->discardOutput(files->context, output);
  }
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
  }
  return "unknown failure";
}
