// How a failed run of the file coder is told: one message and one exit code for each
// step, the same for every command.
#pragma once

#include <string>

#include "file_coder.h"
#include "tool.h"

// The run a failure is told of.
struct FailedRun {
  std::string input;   // as given (a stream's name is not used)
  std::string output;  // as given; empty when nothing is written (check)
  bool fromStream;     // standard input
  bool toStream;       // standard output
  bool checking;       // check: nothing is written, and an empty input has nothing to check
};

// Tells (with Complain) why the run stopped, naming the file and the cause, and gives
// the exit code; ExitSuccess for a run that did not fail. The caller clears a progress
// line first. A refused start is the caller's to word (it knows why it refused).
ExitCode TellFailedStep(const FailedRun& run, const FileCodingResult& result);
