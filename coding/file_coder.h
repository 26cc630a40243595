// Codes one file into another, shared by the command-line tool and the window: the
// output-name rule, the checks made before any work, then open, read, code and write
// in fixed-size chunks. The output is written where no one sees it, flushed and only
// then given its name, so a failure leaves no partial output and any existing file as
// it was.
#pragma once

#include <cstddef>
#include <cstdint>

#include "coding_status.h"
#include "file_access.h"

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

// Whether a path can name a file at all: not empty and not ending in a folder
// separator (a name that decoding turned into "folder/" names no file).
bool NamesAFile(const char* path);

// Bytes read, coded and written at a time; memory use does not depend on the file.
constexpr std::size_t FileChunkSize = 1u << 20;

// Where a run stopped.
enum FileCodingStep {
  FileStepNone = 0,        // success
  FileStepPassword,        // empty or too long: see coding
  FileStepOpenInput,       // the input cannot be opened
  FileStepInputSize,       // its size cannot be learned
  FileStepInputNotRegular, // it is a device, pipe or socket
  FileStepEmptyInput,      // it holds no byte
  FileStepInputTooLarge,   // more than MaxCodedLength bytes
  FileStepSameFile,        // the output names the input itself
  FileStepOutputExists,    // the output exists and replacing was not asked for
  FileStepOutputNotRegular,// the output exists and is a folder, device, pipe or socket
  FileStepMemory,          // the chunk buffer cannot be had
  FileStepReadInput,       // a read failed or ended early
  FileStepInputChanged,    // its size or time changed while it was read
  FileStepCreateOutput,    // the output cannot be made: its name, folder or the file
  FileStepWriteOutput,     // writing or flushing it failed
  FileStepReplaceOutput,   // it cannot be put in place under the output name
  FileStepCancelled,       // the caller asked to stop
};

struct FileCodingRequest {
  const char* inputPath;
  const char* outputPath;
  const char* password;
  bool encoding;
  bool replaceExisting;  // replace an existing output (else refuse it)
  // Called on the calling thread as chunks are done, with the bytes done (never fewer
  // than the time before) and the total, then with done == total once the last bytes
  // are written and once more just before the output is put in place; may be null. Returning
  // false stops the run like a failure: the unfinished output is removed.
  bool (*progress)(void* context, std::uint64_t done, std::uint64_t total);
  void* progressContext;
  const FileSystem* files;  // null: the system's own (SystemFileSystem)
};

struct FileCodingResult {
  FileCodingStep failedStep;  // FileStepNone on success
  CodingStatus coding;        // why, for FileStepPassword and FileStepInputTooLarge
  int systemError;            // the system's error code, where the system failed
  std::uint64_t size;         // the input's size, once known
};

// Every check that can be made before any byte is coded, in this order: the password
// (only when request.password is not null), then the input (opens, is a regular file,
// of 1 to MaxCodedLength bytes), then the output name (fits the file system, its folder
// exists and takes new files, it is not the input, an existing one is refused unless
// replacing is allowed, and only a regular file or link is replaced). Writes nothing.
// With a null outputPath only the password and the input are checked, for a caller
// that sends the coded bytes to a stream of its own.
// CodeFile makes the same checks again itself.
FileCodingResult CheckFileCoding(const FileCodingRequest& request);

// Checks, then codes. On success the output is complete on disk under its name; on
// any failure nothing new is left and an existing output is as it was. The key stream
// and the tables derived from the password are wiped before it returns. A file of more
// than one chunk is coded on DefaultCodingThreads() threads (see SetCodingThreads).
FileCodingResult CodeFile(const FileCodingRequest& request);

// A short English description of a failed step ("cannot read the input").
const char* FileCodingStepText(FileCodingStep step);
