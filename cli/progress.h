// The progress line the command-line tool shows on a terminal while it codes: one line
// for the whole run, with the files done and their number, the bytes done and their
// number (MB) and share, the speed and the time left, redrawn a few times a second.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

// Runs up to this many bytes code in a moment and get no progress line.
constexpr std::uint64_t ProgressMinimumSize = 4u << 20;

struct ProgressLine {
  bool enabled;
  const char* verb;  // "encoding" or "decoding"
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point lastDrawn;
  unsigned filesDone, filesTotal;
  std::uint64_t bytesBefore;  // the bytes of the files done
  std::uint64_t bytesDone;    // those and the current file's bytes so far
  std::uint64_t bytesTotal;
  std::uint64_t lastReached;  // how far the last file done got before it ended
  std::size_t width;  // of the text on the screen, to wipe it
  bool drawn;         // a line is on the screen
  bool finished;      // the last line, with its line break, is out
  bool stream;        // standard input is among the inputs: no total, so no share
  bool paused;        // files already counted are being finished: the core's calls
                      // then only ask whether to stop, and draw nothing
};

// Decides whether to show the line at all (a person watches, not quiet, and enough
// bytes) and starts its clock.
void StartProgress(ProgressLine* line, const char* verb, bool quiet, bool onTerminal,
                   unsigned files, std::uint64_t bytes);

// Standard input is among the inputs: its size is not known, so the line shows the
// bytes done, the speed and the time so far, whatever the size (unless quiet).
void StreamProgress(ProgressLine* line, bool quiet, bool onTerminal);

// The core's progress callback (context is the ProgressLine) for the current file:
// redraws at most every quarter second.
void ShowProgress(void* context, std::uint64_t done, std::uint64_t total);

// Counts the current file as done, whatever became of it; size is what it counted for.
void FileDone(ProgressLine* line, std::uint64_t size);

// Wipes the line, so that a message can take its place; the next redraw brings it back.
void ClearProgress(ProgressLine* line);

// How a run ended, for its last line.
struct ProgressOutcome {
  bool interrupted;  // an interrupt stopped it in the last file done, which is not counted
  unsigned failed;   // files that failed otherwise
};

// Draws the last state with its line break, once the run is over: "done" only when
// every file was coded; else "interrupted" (with the files and bytes coded until then)
// or how many files failed.
void EndProgress(ProgressLine* line, const ProgressOutcome& outcome);
