// The file coder: reads the input in chunks through the streaming coder and writes a
// temporary file that replaces the output only once it is complete and on disk.
#include "file_coder.h"

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "file_access.h"
#include "passes.h"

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

namespace {

FileCodingResult Failure(FileCodingStep step, int systemError, std::uint64_t size) {
  return FileCodingResult{step, CodingOk, systemError, size};
}

// Reads exactly want bytes; a read that ends early means the file shrank.
FileCodingResult ReadFull(PlatformFile* input, std::uint8_t* buffer, std::size_t want,
                          std::uint64_t size) {
  std::size_t got = 0;
  while (got < want) {
    std::size_t n = 0;
    const int error = ReadChunk(input, buffer + got, want - got, &n);
    if (error != 0) return Failure(FileStepReadInput, error, size);
    if (n == 0) return Failure(FileStepReadInput, 0, size);
    got += n;
  }
  return Failure(FileStepNone, 0, size);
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

// Codes the open input into the open temporary output, one chunk after another on
// this thread. On return the output is still open.
FileCodingResult CopyCodedInTurn(const FileCodingRequest& request, StreamCoder* coder,
                                 PlatformFile* input, PlatformFile* output, std::uint64_t size,
                                 std::uint8_t* chunk) {
  std::uint64_t done = 0;
  while (done < size) {
    const std::size_t length = NextChunkLength(done, size);
    const FileCodingResult read = ReadFull(input, chunk, length, size);
    if (read.failedStep != FileStepNone) return read;
    StreamCode(coder, chunk, length);
    const int error = WriteAll(output, chunk, length);
    if (error != 0) return Failure(FileStepWriteOutput, error, size);
    done += length;
    if (!ReportProgress(request, done, size)) return Failure(FileStepCancelled, 0, size);
  }
  return Failure(FileStepNone, 0, size);
}

// The same with the coding on the worker: while it codes chunk i, this thread writes
// chunk i - 1 and reads chunk i + 1, into two buffers used in turn.
FileCodingResult CopyCodedOverlapped(const FileCodingRequest& request, CodingWorker* worker,
                                     PlatformFile* input, PlatformFile* output,
                                     std::uint64_t size, std::uint8_t* buffers[2]) {
  std::size_t lengths[2] = {NextChunkLength(0, size), 0};
  FileCodingResult result = ReadFull(input, buffers[0], lengths[0], size);
  if (result.failedStep != FileStepNone) return result;
  SubmitChunk(worker, buffers[0], lengths[0]);

  std::uint64_t read = lengths[0];
  std::uint64_t done = 0;
  for (int current = 0;; current ^= 1) {
    const int next = current ^ 1;
    const bool more = read < size;
    if (more) {
      lengths[next] = NextChunkLength(read, size);
      result = ReadFull(input, buffers[next], lengths[next], size);
      read += lengths[next];
    }
    AwaitChunk(worker);
    if (result.failedStep != FileStepNone) return result;
    if (more) SubmitChunk(worker, buffers[next], lengths[next]);
    const int error = WriteAll(output, buffers[current], lengths[current]);
    if (error != 0) {
      AwaitChunk(worker);
      return Failure(FileStepWriteOutput, error, size);
    }
    done += lengths[current];
    if (!ReportProgress(request, done, size)) {
      AwaitChunk(worker);
      return Failure(FileStepCancelled, 0, size);
    }
    if (!more) return Failure(FileStepNone, 0, size);
  }
}

// Codes the open input into the open temporary output; on return the output is
// still open. Inputs of more than one chunk are coded on a second thread when one
// can be had.
FileCodingResult CopyCoded(const FileCodingRequest& request, StreamCoder* coder,
                           PlatformFile* input, PlatformFile* output, std::uint64_t size) {
  const bool overlap = size > FileChunkSize;
  std::unique_ptr<std::uint8_t[]> memory(
      new (std::nothrow) std::uint8_t[overlap ? 2 * FileChunkSize : FileChunkSize]);
  if (!memory) return Failure(FileStepMemory, 0, size);
  if (!overlap) return CopyCodedInTurn(request, coder, input, output, size, memory.get());

  CodingWorker worker;
  worker.coder = coder;
  try {
    worker.thread = std::thread(RunWorker, &worker);
  } catch (const std::system_error&) {
    return CopyCodedInTurn(request, coder, input, output, size, memory.get());
  }
  std::uint8_t* buffers[2] = {memory.get(), memory.get() + FileChunkSize};
  const FileCodingResult result = CopyCodedOverlapped(request, &worker, input, output, size, buffers);
  {
    std::lock_guard<std::mutex> lock(worker.mutex);
    worker.stop = true;
    worker.changed.notify_all();
  }
  worker.thread.join();
  return result;
}

}  // namespace

FileCodingResult CodeFile(const FileCodingRequest& request) {
  StreamCoder coder;
  const CodingStatus status = StartStreamCoder(&coder, request.password, request.encoding);
  if (status != CodingOk) return FileCodingResult{FileStepPassword, status, 0, 0};
  // Ends the coder's threads and wipes its key on every way out.
  struct CoderEnd {
    StreamCoder* coder;
    ~CoderEnd() { EndStreamCoder(coder); }
  } end = {&coder};

  PlatformFile* input = nullptr;
  int error = OpenInputFile(request.inputPath, &input);
  if (error != 0) return Failure(FileStepOpenInput, error, 0);

  std::uint64_t size = 0;
  error = QueryFileSize(input, &size);
  FileCodingResult result = Failure(FileStepNone, 0, size);
  if (error != 0) {
    result = Failure(FileStepInputSize, error, 0);
  } else if (size == 0) {
    result = Failure(FileStepEmptyInput, 0, 0);
  } else if (size > MaxCodedLength) {
    result = FileCodingResult{FileStepInputTooLarge, CodingInputTooLarge, 0, size};
  } else if (IsSameFile(input, request.outputPath)) {
    result = Failure(FileStepSameFile, 0, size);
  } else if (!request.replaceExisting && PathExists(request.outputPath)) {
    result = Failure(FileStepOutputExists, 0, size);
  }
  if (result.failedStep != FileStepNone) {
    CloseFile(input);
    return result;
  }

  if (!request.encoding && request.pauseBeforeDecoding) DecodingPause();

  char tempPath[4096];
  PlatformFile* output = nullptr;
  error = CreateTemporaryBeside(request.outputPath, &output, tempPath, sizeof tempPath);
  if (error != 0) {
    CloseFile(input);
    return Failure(FileStepCreateOutput, error, size);
  }

  result = CopyCoded(request, &coder, input, output, size);
  CloseFile(input);
  if (result.failedStep == FileStepNone) {
    error = FlushToDisk(output);
    if (error != 0) result = Failure(FileStepWriteOutput, error, size);
  }
  error = CloseFile(output);
  if (error != 0 && result.failedStep == FileStepNone) result = Failure(FileStepWriteOutput, error, size);
  if (result.failedStep == FileStepNone) {
    error = MoveIntoPlace(tempPath, request.outputPath, request.replaceExisting);
    if (error != 0) {
      result = Failure(IsAlreadyExistsError(error) ? FileStepOutputExists : FileStepReplaceOutput,
                       error, size);
    }
  }
  if (result.failedStep != FileStepNone) RemoveFile(tempPath);
  return result;
}

const char* FileCodingStepText(FileCodingStep step) {
  switch (step) {
    case FileStepNone: return "success";
    case FileStepPassword: return "the password cannot be used";
    case FileStepOpenInput: return "cannot open the input";
    case FileStepInputSize: return "cannot learn the input's size";
    case FileStepEmptyInput: return "the input is empty";
    case FileStepInputTooLarge: return "the input is larger than 2147483647 bytes";
    case FileStepSameFile: return "the output is the input itself";
    case FileStepOutputExists: return "the output exists";
    case FileStepMemory: return "out of memory";
    case FileStepReadInput: return "cannot read the input";
    case FileStepCreateOutput: return "cannot create the output";
    case FileStepWriteOutput: return "cannot write the output";
    case FileStepReplaceOutput: return "cannot put the output in place";
    case FileStepCancelled: return "stopped on request";
  }
  return "unknown failure";
}
