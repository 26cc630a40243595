// The progress line the command-line tool shows on a terminal while it codes a large
// file: percentage, speed and time left, redrawn a few times a second.
#pragma once

#include <chrono>
#include <cstdint>

// Inputs up to this size code in a moment and get no progress line.
constexpr std::uint64_t ProgressMinimumSize = 4u << 20;

struct ProgressLine {
  bool enabled;
  const char* verb;  // "encoding" or "decoding"
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point lastDrawn;
  bool drawn;     // a line is on the screen
  bool finished;  // the last line, with its line break, is out
};

// Decides whether to show the line at all and starts its clock.
void StartProgress(ProgressLine* line, const char* verb, bool quiet, bool onTerminal,
                   std::uint64_t size);

// The core's progress callback (context is the ProgressLine): redraws at most every
// quarter second, and always at the end, which ends the line.
void ShowProgress(void* context, std::uint64_t done, std::uint64_t total);

// Ends a line that a failure interrupted, so a message starts on a line of its own.
void EndProgress(ProgressLine* line);
