// The file coder's shared reading and writing, and its plain way of coding: the input
// chunk after chunk, in order, through the streaming coder (which splits a large chunk
// between its threads); standard input and output always go this way.
#include <memory>
#include <new>

#include "file_run.h"
#include "stream_coder.h"
#include "wipe.h"

bool ReportProgress(const FileCodingRequest& request, std::uint64_t done, std::uint64_t size) {
  return request.progress == nullptr || request.progress(request.progressContext, done, size);
}

FileCodingResult ReadInputPart(FileRun* run, std::uint64_t offset, void* buffer,
                               std::size_t want, std::size_t* got) {
  const FileSystem* files = run->files;
  for (;;) {
    const int error = run->positional
                          ? FsReadInputAt(files, run->input, offset, buffer, want, got)
                          : FsReadInput(files, run->input, buffer, want, got);
    if (error == 0) return Success(run->facts.size);
    if (!FsIsInterruption(files, error)) {
      return Failure(FileStepReadInput, error, run->facts.size);
    }
    if (!ReportProgress(run->request, offset, TotalOf(*run))) {
      return Failure(FileStepCancelled, 0, run->facts.size);
    }
  }
}

FileCodingResult ReadFull(FileRun* run, std::uint8_t* buffer, std::size_t want,
                          std::uint64_t offset, std::size_t* have) {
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

FileCodingResult StartOutput(FileRun* run, OutputFile** output) {
  const FileCodingRequest& request = run->request;
  const FileSystem* files = run->files;
  *output = nullptr;
  int error = 0;
  if (request.output == OutputNamed) {
    const unsigned permissions = FromStream(*run) ? UsualPermissions : run->facts.permissions;
    error = FsCreateOutput(files, request.outputPath, permissions, output);
  } else if (request.output == OutputStandard) {
    error = FsOpenStandardOutput(files, output);
  }
  if (error != 0) {
    *output = nullptr;
    return Failure(FileStepCreateOutput, error, run->facts.size);
  }
  return Success(run->facts.size);
}

FileCodingResult Inspect(const FileRun& run, const std::uint8_t* data, std::size_t length) {
  const FileCodingRequest& request = run.request;
  if (request.inspect == nullptr || request.inspect(request.inspectContext, data, length)) {
    return Success(run.facts.size);
  }
  return Failure(FileStepRefused, 0, run.facts.size);
}

namespace {

// Writes a chunk that belongs at offset and lets the disk start on it while the rest is
// coded; a chunk that is the whole file waits for the flush, which follows at once (and,
// for a group of small files, writes them all together).
int WriteOutput(FileRun* run, OutputFile* output, const std::uint8_t* data, std::size_t length,
                std::uint64_t offset) {
  const FileSystem* files = run->files;
  const int error = FsWriteOutput(files, output, data, length);
  const bool whole = offset == 0 && length == run->facts.size;
  if (error == 0 && !whole && run->request.output == OutputNamed) {
    FsStartWriteback(files, output, offset, length);
  }
  return error;
}

}  // namespace

// The output is started only once the inspector has seen the first chunk, since a
// stream cannot be read twice.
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

