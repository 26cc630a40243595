// The file coder: reads the input in chunks through the streaming coder and writes a
// temporary file that replaces the output only once it is complete and on disk.
#include "file_coder.h"

#include <cstring>
#include <memory>
#include <new>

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

// Codes the open input into the open temporary output; on return the output is
// still open. Returns the failure, or FileStepNone.
FileCodingResult CopyCoded(const FileCodingRequest& request, StreamCoder* coder,
                           PlatformFile* input, PlatformFile* output, std::uint64_t size) {
  std::unique_ptr<std::uint8_t[]> chunk(new (std::nothrow) std::uint8_t[FileChunkSize]);
  if (!chunk) return Failure(FileStepMemory, 0, size);

  std::uint64_t done = 0;
  while (done < size) {
    const std::uint64_t left = size - done;
    const std::size_t want = left < FileChunkSize ? static_cast<std::size_t>(left) : FileChunkSize;
    std::size_t got = 0;
    while (got < want) {
      std::size_t n = 0;
      const int error = ReadChunk(input, chunk.get() + got, want - got, &n);
      if (error != 0) return Failure(FileStepReadInput, error, size);
      if (n == 0) return Failure(FileStepReadInput, 0, size);  // the file shrank
      got += n;
    }
    StreamCode(coder, chunk.get(), got);
    const int error = WriteAll(output, chunk.get(), got);
    if (error != 0) return Failure(FileStepWriteOutput, error, size);
    done += got;
    if (request.progress) request.progress(request.progressContext, done, size);
  }
  return Failure(FileStepNone, 0, size);
}

}  // namespace

FileCodingResult CodeFile(const FileCodingRequest& request) {
  StreamCoder coder;
  const CodingStatus status = StartStreamCoder(&coder, request.password, request.encoding);
  if (status != CodingOk) return FileCodingResult{FileStepPassword, status, 0, 0};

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
  }
  return "unknown failure";
}
