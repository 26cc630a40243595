// Inside the file coder: a prepared run and the pieces its two ways of coding share
// (reading the input, starting the output, showing the inspector the start). Not part
// of the core's interface: only file_coder.cpp, file_in_order.cpp and file_pieces.cpp
// include it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "file_access.h"
#include "file_coder.h"
#include "key_stream.h"
#include "runs.h"

struct StreamCoder;
struct Crew;

// A prepared run: the request, the open input and what was learned of it, and the key
// stream once the password is known (built once, wiped when the run is coded or ends).
struct FileRun {
  FileCodingRequest request;
  const FileSystem* files;
  InputFile* input = nullptr;
  InputFacts facts{};       // a named input's; a stream's size grows as it is read
  bool positional = false;  // the input is read at offsets (its own position never moves)
  bool coded = false;
  bool parked = false;  // the input was closed after the checks, to be opened again
  OutputFile* held = nullptr;  // a complete output that waits for FinishFileRuns
  KeyStream key;
  bool keyed = false;  // key holds the password's key stream
};

inline FileCodingResult Failure(FileCodingStep step, int systemError, std::uint64_t size) {
  return FileCodingResult{step, CodingOk, systemError, size};
}

inline FileCodingResult Success(std::uint64_t size) { return Failure(FileStepNone, 0, size); }

inline bool FromStream(const FileRun& run) { return run.request.input == InputStandard; }

// The total the caller is told: a stream's size is not known until its end.
inline std::uint64_t TotalOf(const FileRun& run) { return FromStream(run) ? 0 : run.facts.size; }

// Tells the caller how far the run has got; false when it asks to stop.
bool ReportProgress(const FileCodingRequest& request, std::uint64_t done, std::uint64_t size);

// Reads up to want bytes of the input from offset: there where the run reads at
// offsets, else from the input's own position, which the caller has kept at offset. A
// read that a signal interrupted is made again unless the caller asks to stop then.
FileCodingResult ReadInputPart(FileRun* run, std::uint64_t offset, void* buffer,
                               std::size_t want, std::size_t* got);

// Reads want bytes from offset into buffer, *have of them; a named file that ends
// early shrank, while a stream simply ended (then *have < want).
FileCodingResult ReadFull(FileRun* run, std::uint8_t* buffer, std::size_t want,
                          std::uint64_t offset, std::size_t* have = nullptr);

// Starts the output that the coded bytes go to: a file that no one sees until it is
// put in place, or standard output; none when the run only looks at the start.
FileCodingResult StartOutput(FileRun* run, OutputFile** output);

// Shows the inspector the start of the result; the bytes are wiped by the caller.
FileCodingResult Inspect(const FileRun& run, const std::uint8_t* data, std::size_t length);

// Codes the input chunk after chunk, in order, through the streaming coder
// (file_in_order.cpp).
FileCodingResult CodeInOrder(FileRun* run, StreamCoder* coder, OutputFile** output);

// Whether the run codes in pieces side by side, and doing so (file_pieces.cpp).
bool CodesSideBySide(const FileRun& run, unsigned threads);
FileCodingResult CodeSideBySide(FileRun* run, CodingTables* tables, Crew* crew,
                                OutputFile** output);
