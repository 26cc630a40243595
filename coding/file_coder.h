// Codes one file into another, shared by the command-line tool and the window: the
// output-name rule, then open, size, read, code and write in fixed-size chunks.
// The output is written to a temporary file beside it, flushed and renamed into
// place, so a failure leaves no partial output and any existing file as it was.
#pragma once

#include <cstddef>
#include <cstdint>

#include "coding_status.h"

// Added when encoding, taken off when decoding.
constexpr char CodedSuffix[] = "_code";
constexpr std::size_t CodedSuffixLength = sizeof CodedSuffix - 1;

enum NameStatus {
  NameOk = 0,
  NameTooLong,   // the output name does not fit the capacity
  NameTooShort,  // decoding would leave no name at all
};

// The output name: encoding appends "_code"; decoding removes the last five
// characters, whatever they are. output has room for capacity bytes, NUL included.
NameStatus MakeOutputName(const char* input, bool encoding, char* output, std::size_t capacity);

// Whether a name ends in "_code".
bool HasCodedSuffix(const char* name);

// Bytes read, coded and written at a time; memory use does not depend on the file.
constexpr std::size_t FileChunkSize = 1u << 20;

// Where a run stopped.
enum FileCodingStep {
  FileStepNone = 0,        // success
  FileStepPassword,        // empty or too long: see coding
  FileStepOpenInput,       // the input cannot be opened
  FileStepInputSize,       // its size cannot be learned
  FileStepEmptyInput,      // it holds no byte
  FileStepInputTooLarge,   // more than MaxCodedLength bytes
  FileStepSameFile,        // the output names the input itself
  FileStepOutputExists,    // the output exists and replacing was not asked for
  FileStepMemory,          // the chunk buffer cannot be had
  FileStepReadInput,       // a read failed or ended early
  FileStepCreateOutput,    // the temporary output cannot be created
  FileStepWriteOutput,     // writing, flushing or closing it failed
  FileStepReplaceOutput,   // it cannot be renamed to the output name
  FileStepCancelled,       // the progress callback asked to stop
};

struct FileCodingRequest {
  const char* inputPath;
  const char* outputPath;
  const char* password;
  bool encoding;
  bool replaceExisting;      // replace an existing output (else refuse it)
  bool pauseBeforeDecoding;  // the window's one-second pause before decoding
  // Called after each chunk with the bytes done and the total; may be null. Returning
  // false stops the run like a failure: the temporary output is removed.
  bool (*progress)(void* context, std::uint64_t done, std::uint64_t total);
  void* progressContext;
};

struct FileCodingResult {
  FileCodingStep failedStep;  // FileStepNone on success
  CodingStatus coding;        // why, for FileStepPassword and FileStepInputTooLarge
  int systemError;            // the system's error code, where the system failed
  std::uint64_t size;         // the input's size, once known
};

FileCodingResult CodeFile(const FileCodingRequest& request);

// A short English description of a failed step ("cannot read the input").
const char* FileCodingStepText(FileCodingStep step);
