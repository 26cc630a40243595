// One run of the coder: one input (a file or standard input) coded into one output (a
// file, standard output, or nothing when only the start of the result is looked at),
// shared by the command-line tool and the window. A run is prepared (the input opened
// and everything checked that can be checked before any work, while the caller has not
// asked for the password yet), then coded and finished: the output is written where no
// one sees it, flushed and only then given its name, so a failure leaves no partial
// output and any existing file as it was.
#pragma once

#include <cstddef>
#include <cstdint>

#include "coding_status.h"
#include "file_access.h"

struct CodingTables;  // runs.h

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

// How much of the result a run shows its inspector (see FileCodingRequest::inspect).
constexpr std::size_t InspectedSize = 64u << 10;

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
  FileStepRefused,         // the inspector refused the start of the result
  FileStepFlushFolder,     // the output is named, but its folder could not be made durable
  FileStepCodedTwice,      // the run was coded already: a run is coded once
};

// Where a run's bytes come from and go.
enum RunInput { InputNamed = 0, InputStandard };
enum RunOutput {
  OutputNamed = 0,  // a file, written safely (outputPath)
  OutputStandard,   // standard output, written as it comes
  OutputNone,       // nothing: the run codes the start of the input for the inspector only
};

struct FileCodingRequest {
  const char* inputPath;   // InputNamed: the file to code
  const char* outputPath;  // OutputNamed: the file to write
  const char* password;    // checked by PrepareFileRun when not null; CodeFileRun may give it
  bool encoding;
  bool replaceExisting;  // replace an existing output (else refuse it)
  RunInput input;
  RunOutput output;
  // Called on the calling thread as chunks are done, with the bytes done (never fewer
  // than the time before) and the total (0 for standard input, whose size is not
  // known), then with done == total once the last bytes are written and once more just
  // before the output is put in place; also when a read was interrupted by a signal.
  // May be null. Returning false stops the run like a failure: the unfinished output is
  // removed.
  bool (*progress)(void* context, std::uint64_t done, std::uint64_t total);
  void* progressContext;
  // Sees the first InspectedSize bytes of the result (all of it when shorter) before any
  // byte of it is written, on the calling thread; may be null. Returning false stops the
  // run (FileStepRefused) with nothing written. The bytes are wiped once it returns: it
  // keeps what it concludes, not them.
  bool (*inspect)(void* context, const std::uint8_t* data, std::size_t length);
  void* inspectContext;
  unsigned threads;  // threads to code on, the caller's included; 0: one per core
  bool inOrder;      // code chunk after chunk even where pieces could go side by side
  const FileSystem* files;  // null: the system's own (SystemFileSystem)
  // A named input that the caller opened already through files (to tell a missing input
  // before anything else): the run takes it over, whatever happens, instead of opening
  // inputPath again. Null: the run opens it.
  InputFile* openedInput;
  // A named output gets the named input's modification and access times (a standard
  // stream has none to give); a failure to set them fails the run before the output is
  // placed.
  bool keepTimes;
  // The named output's folder does not exist yet when the run is prepared: the caller
  // makes it once the password is known and the run is about to write. The checks of
  // the output then wait for CodeFileRun instead of failing on the missing folder.
  bool outputFolderLater;
};

struct FileCodingResult {
  FileCodingStep failedStep;  // FileStepNone on success
  CodingStatus coding;        // why, for FileStepPassword and FileStepInputTooLarge
  int systemError;            // the system's error code, where the system failed
  std::uint64_t size;         // the input's size, once known (bytes read, for a stream)
};

struct FileRun;  // a prepared run: the open input and what was learned of it

// Every check that can be made before any byte is coded, in this order: the password
// (only when request.password is not null), then the input (opens, and a named input
// is a regular file of 1 to MaxCodedLength bytes), then a named output (its name fits
// the file system, its folder exists and takes new files, it is not the input, an
// existing one is refused unless replacing is allowed, and only a regular file, or a
// link to one, is replaced). Writes nothing; keeps the input open in *run, which the
// caller ends with EndFileRun whatever happens (null after a failure). The request is
// copied; the texts it points to must outlive the run.
FileCodingResult PrepareFileRun(const FileCodingRequest& request, FileRun** run);

// Codes a prepared run with password (null: the request's) and finishes it: on success
// the output is complete, on disk and under its name (or all written to standard
// output, or the inspector has seen the start); on any failure nothing new is left and
// an existing output is as it was (standard output keeps what was written). The key
// stream and every buffer of plain or decoded bytes are wiped before it returns, and so
// are the tables derived from the password unless the caller lends its own (tables: a
// caller with many runs under one password builds them once, and wipes them itself).
// Once per run (a second time fails with FileStepCodedTwice).
FileCodingResult CodeFileRun(FileRun* run, const char* password, CodingTables* tables = nullptr);

// Codes a prepared run as CodeFileRun does, but where it writes a named output and
// succeeds, the output is left complete and unseen, neither flushed nor named: the run
// holds it (HoldsOutput) until FinishFileRuns. A caller with many small files codes a
// group of runs so and finishes them together, and the file system commits their data
// and their names in a few flushes rather than two for every file. Any other run (a
// failure, standard output, nothing written, or an output that a killed process would
// leave behind: see FileSystem::vanishesUnplaced) is finished as CodeFileRun finishes it.
FileCodingResult CodeFileRunHeld(FileRun* run, const char* password,
                                 CodingTables* tables = nullptr);

// Whether a run holds an output that waits for FinishFileRuns.
bool HoldsOutput(const FileRun* run);

// Finishes the outputs that runs hold, all on one file system (the runs' requests name
// the same one): flushes every one of them, only then names each as CodeFileRun would,
// and then makes the names durable, one flush per folder. So no name ever leads to data
// that is not on the disk, and once it returns every output that succeeded is complete,
// on disk and under its name. results[i] becomes runs[i]'s outcome where runs[i] held an
// output, and is left as it was where it did not. The caller's progress hears of each
// run once more before its output is named, and may stop it there.
void FinishFileRuns(FileRun* const* runs, std::size_t count, FileCodingResult* results);

// Closes a prepared run's named input until it is coded, keeping what the checks
// learned: for a caller that prepares more runs than it may hold files open (a folder
// of many thousand files). CodeFileRun opens it again and goes on only where it is the
// very file that was checked, unchanged (else FileStepInputChanged). Nothing happens to
// standard input, or where the system cannot tell which file the input is.
void ParkFileRun(FileRun* run);

// Which file a prepared run reads (InputFacts::identified and its device and node), so
// that one file named twice can be coded once; standard input is told where the system
// can describe it.
InputFacts InputFactsOf(const FileRun* run);

// Closes what the run still holds and frees it; an output it holds is discarded, never
// named. Safe with null.
void EndFileRun(FileRun* run);

// Prepares, codes and ends a run in one call.
FileCodingResult CodeFile(const FileCodingRequest& request);

// A short English description of a failed step ("cannot read the input").
const char* FileCodingStepText(FileCodingStep step);
