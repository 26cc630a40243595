// The progress line: drawn over itself with a carriage return, so it stays one line,
// and padded so a shorter text hides the end of a longer one.
#include "progress.h"

#include <cstdio>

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

}  // namespace

void StartProgress(ProgressLine* line, const char* verb, bool quiet, bool onTerminal,
                   std::uint64_t size) {
  *line = ProgressLine{};
  line->enabled = !quiet && onTerminal && size > ProgressMinimumSize;
  line->verb = verb;
  line->start = std::chrono::steady_clock::now();
  line->lastDrawn = line->start;
}

void ShowProgress(void* context, std::uint64_t done, std::uint64_t total) {
  ProgressLine* line = static_cast<ProgressLine*>(context);
  if (!line->enabled || line->finished || total == 0) return;
  const auto now = std::chrono::steady_clock::now();
  const bool last = done >= total;
  if (!last && now - line->lastDrawn < RedrawInterval) return;
  line->lastDrawn = now;

  const double seconds = std::chrono::duration<double>(now - line->start).count();
  const double bytesPerSecond = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  const unsigned percent = static_cast<unsigned>(done * 100 / total);
  char tail[32];
  if (last) {
    std::snprintf(tail, sizeof tail, "done");
  } else if (bytesPerSecond > 0) {
    char left[24];
    FormatDuration(static_cast<double>(total - done) / bytesPerSecond, left, sizeof left);
    std::snprintf(tail, sizeof tail, "%s left", left);
  } else {
    std::snprintf(tail, sizeof tail, "--:-- left");
  }
  char text[128];
  std::snprintf(text, sizeof text, "\r%s %3u%%  %8.1f MB/s  %-12s%s", line->verb, percent,
                bytesPerSecond / 1e6, tail, last ? "\n" : "");
  WriteToStandardError(text);
  line->drawn = true;
  line->finished = last;
}

void EndProgress(ProgressLine* line) {
  if (line->drawn && !line->finished) WriteToStandardError("\n");
  line->finished = true;
}
