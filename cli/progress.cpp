// The progress line: drawn over itself with a carriage return, so it stays one line,
// and padded so a shorter text hides the end of a longer one.
#include "progress.h"

#include <cstdio>
#include <string>

#include "terminal.h"

namespace {

constexpr auto RedrawInterval = std::chrono::milliseconds(250);

// Seconds as m:ss, or h:mm:ss from an hour on.
void FormatDuration(double seconds, char* text, std::size_t capacity) {
  const unsigned long total = seconds < 0 ? 0ul : static_cast<unsigned long>(seconds + 0.5);
  if (total >= 3600) {
    std::snprintf(text, capacity, "%lu:%02lu:%02lu", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, capacity, "%lu:%02lu", total / 60, total % 60);
  }
}

// The line; outcome is null while the run goes on, and says how it ended for the last.
void Draw(ProgressLine* line, const ProgressOutcome* outcome) {
  const bool last = outcome != nullptr;
  const auto now = std::chrono::steady_clock::now();
  line->lastDrawn = now;
  const double seconds = std::chrono::duration<double>(now - line->start).count();
  unsigned files = line->filesDone;
  std::uint64_t reached = line->bytesDone;
  if (last && outcome->interrupted && files > 0) {
    // The file it stopped in counted as done: show where it stopped instead.
    --files;
    reached = line->lastReached;
  }
  const double bytesPerSecond = seconds > 0 ? static_cast<double>(reached) / seconds : 0;
  const std::uint64_t total = line->bytesTotal > 0 ? line->bytesTotal : 1;
  const std::uint64_t done = reached < total ? reached : total;
  const unsigned percent = static_cast<unsigned>(done * 100 / total);
  char tail[64];
  if (last && outcome->interrupted) {
    std::snprintf(tail, sizeof tail, "interrupted");
  } else if (last && outcome->failed > 0) {
    if (line->filesTotal == 1) {
      std::snprintf(tail, sizeof tail, "failed");
    } else {
      std::snprintf(tail, sizeof tail, "%u of %u files failed", outcome->failed, line->filesTotal);
    }
  } else if (last) {
    std::snprintf(tail, sizeof tail, files == line->filesTotal ? "done" : "stopped");
  } else if (bytesPerSecond > 0) {
    char left[24];
    FormatDuration(static_cast<double>(total - done) / bytesPerSecond, left, sizeof left);
    std::snprintf(tail, sizeof tail, "%s left", left);
  } else {
    std::snprintf(tail, sizeof tail, "--:-- left");
  }
  char text[200];
  int width = 0;
  if (line->stream) {
    char spent[24];
    FormatDuration(seconds, spent, sizeof spent);
    if (!last) std::snprintf(tail, sizeof tail, "%s", spent);
    width = std::snprintf(text, sizeof text, "%s %u/%u %s  %.1f MB  %8.1f MB/s  %-12s",
                          line->verb, files, line->filesTotal,
                          line->filesTotal == 1 ? "file " : "files",
                          static_cast<double>(reached) / 1e6, bytesPerSecond / 1e6, tail);
  } else {
    width = std::snprintf(
      text, sizeof text, "%s %u/%u %s  %.1f/%.1f MB %3u%%  %8.1f MB/s  %-12s", line->verb,
      files, line->filesTotal, line->filesTotal == 1 ? "file " : "files",
      static_cast<double>(done) / 1e6, static_cast<double>(line->bytesTotal) / 1e6, percent,
      bytesPerSecond / 1e6, tail);
  }
  line->width = width > 0 ? static_cast<std::size_t>(width) : 0;
  WriteToStandardError((std::string("\r") + text + (last ? "\n" : "")).c_str());
  line->drawn = true;
  line->finished = last;
}

}  // namespace

void StartProgress(ProgressLine* line, const char* verb, bool quiet, bool onTerminal,
                   unsigned files, std::uint64_t bytes) {
  *line = ProgressLine{};
  line->enabled = !quiet && onTerminal && bytes > ProgressMinimumSize;
  line->verb = verb;
  line->filesTotal = files;
  line->bytesTotal = bytes;
  line->start = std::chrono::steady_clock::now();
  line->lastDrawn = line->start;
}

void StreamProgress(ProgressLine* line, bool quiet, bool onTerminal) {
  line->stream = true;
  line->enabled = !quiet && onTerminal;
}

void ShowProgress(void* context, std::uint64_t done, std::uint64_t) {
  ProgressLine* line = static_cast<ProgressLine*>(context);
  if (!line->enabled || line->finished || line->paused) return;
  line->bytesDone = line->bytesBefore + done;
  if (std::chrono::steady_clock::now() - line->lastDrawn < RedrawInterval) return;
  Draw(line, nullptr);
}

void FileDone(ProgressLine* line, std::uint64_t size) {
  line->lastReached = line->bytesDone;
  line->filesDone++;
  // A stream's size is what was read of it, which the line has been told as it went.
  line->bytesBefore = line->stream && line->bytesDone > line->bytesBefore + size
                          ? line->bytesDone
                          : line->bytesBefore + size;
  line->bytesDone = line->bytesBefore;
}

void ClearProgress(ProgressLine* line) {
  if (!line->enabled || !line->drawn || line->finished) return;
  WriteToStandardError(("\r" + std::string(line->width, ' ') + "\r").c_str());
  line->drawn = false;
}

void EndProgress(ProgressLine* line, const ProgressOutcome& outcome) {
  if (!line->enabled || line->finished) return;
  Draw(line, &outcome);
}
