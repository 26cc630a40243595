// The command-line tool's terminal access on POSIX: the password prompt reads the
// controlling terminal (/dev/tty) with echo turned off, and turns it back on even when
// a signal ends the process while it waits.
#include "terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "posix_io.h"

namespace {

// The terminal whose echo is off while a prompt waits, for the signal handler.
struct HiddenPrompt {
  volatile sig_atomic_t active;
  int fd;
  struct termios saved;
};

HiddenPrompt g_prompt;

const int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int EndingSignalCount = sizeof EndingSignals / sizeof EndingSignals[0];

volatile sig_atomic_t g_interrupted = 0;

void RememberInterrupt(int) { g_interrupted = 1; }

// Puts echo back and lets the signal do what it would have done.
void RestoreAndRaise(int signal) {
  if (g_prompt.active) tcsetattr(g_prompt.fd, TCSANOW, &g_prompt.saved);
  std::signal(signal, SIG_DFL);
  raise(signal);
}

void WriteText(int fd, const char* text) { WriteWhole(fd, text, std::strlen(text)); }

// Whether the signal was ignored when the process started (as nohup and a shell's
// background jobs arrange): such a signal stays ignored.
bool IgnoredFromTheStart(int signal) {
  struct sigaction current;
  return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// Reads up to the line break or the end. Returns 0, or errno on a failed read;
// *overflow is set when the line did not fit (the rest is read and dropped).
int ReadLine(int fd, char* line, std::size_t capacity, std::size_t* lineLength,
             bool* overflow) {
  std::size_t length = 0;
  *overflow = false;
  for (;;) {
    char c;
    const ssize_t n = read(fd, &c, 1);
    if (n < 0) {
      if (errno == EINTR) continue;
      line[0] = '\0';
      return errno;
    }
    if (n == 0 || c == '\n') break;
    if (length + 1 < capacity) {
      line[length++] = c;
    } else {
      *overflow = true;
    }
  }
  // A line typed on a terminal in raw-ish modes may end in CR.
  if (length > 0 && line[length - 1] == '\r') --length;
  line[length] = '\0';
  *lineLength = length;
  return 0;
}

}  // namespace

void WriteToStandardError(const char* text) {
  std::fputs(text, stderr);
  std::fflush(stderr);
}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

HiddenLineStatus ReadHiddenLine(const char* prompt, char* line, std::size_t capacity,
                                std::size_t* length, int* systemError) {
  *systemError = 0;
  *length = 0;
  if (capacity == 0) return HiddenLineTooLong;
  line[0] = '\0';
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return HiddenLineNoTerminal;

  struct termios saved;
  if (tcgetattr(fd, &saved) != 0) {
    close(fd);
    return HiddenLineNoTerminal;
  }

  // Until echo is back, a signal that ends the process restores it first.
  g_prompt.fd = fd;
  g_prompt.saved = saved;
  struct sigaction previous[EndingSignalCount];
  struct sigaction handler;
  std::memset(&handler, 0, sizeof handler);
  handler.sa_handler = RestoreAndRaise;
  sigemptyset(&handler.sa_mask);
  bool installed[EndingSignalCount];
  for (int i = 0; i < EndingSignalCount; ++i) {
    installed[i] = !IgnoredFromTheStart(EndingSignals[i]);
    if (installed[i]) sigaction(EndingSignals[i], &handler, &previous[i]);
  }
  g_prompt.active = 1;

  // Echo goes off before the prompt shows, so nothing typed after it is echoed (or
  // dropped by the flush that the change makes).
  struct termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ICANON;
  bool overflow = false;
  int error = 0;
  if (tcsetattr(fd, TCSAFLUSH, &quiet) != 0) {
    error = errno;
  } else {
    WriteText(fd, prompt);
    error = ReadLine(fd, line, capacity, length, &overflow);
    tcsetattr(fd, TCSANOW, &saved);
  }
  // The line break the person typed was not shown.
  WriteText(fd, "\n");

  g_prompt.active = 0;
  for (int i = 0; i < EndingSignalCount; ++i) {
    if (installed[i]) sigaction(EndingSignals[i], &previous[i], nullptr);
  }
  close(fd);

  if (error != 0) {
    *systemError = error;
    return HiddenLineFailed;
  }
  if (overflow) {
    std::memset(line, 0, capacity);
    *length = 0;
    return HiddenLineTooLong;
  }
  return HiddenLineOk;
}

void CatchInterrupts() {
  struct sigaction handler;
  std::memset(&handler, 0, sizeof handler);
  handler.sa_handler = RememberInterrupt;
  sigemptyset(&handler.sa_mask);
  for (int i = 0; i < EndingSignalCount; ++i) {
    if (!IgnoredFromTheStart(EndingSignals[i])) sigaction(EndingSignals[i], &handler, nullptr);
  }
}

bool InterruptRequested() { return g_interrupted != 0; }
