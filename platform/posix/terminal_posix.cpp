// The command-line tool's terminal access on POSIX: the password prompt reads the
// controlling terminal (/dev/tty) with echo turned off, and turns it back on even when
// a signal ends the process while it waits, and for as long as Ctrl+Z stops it.
#include "terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "posix_io.h"
#include "wipe.h"

namespace {

// The terminal whose echo is off while a prompt waits, for the signal handlers.
struct HiddenPrompt {
  volatile sig_atomic_t active;
  volatile sig_atomic_t stopping;  // the stop handler is stopping the process
  int fd;                          // the terminal read
  int promptFd;                    // where the prompt is shown
  const char* prompt;
  struct termios saved;  // as the prompt found it
  struct termios quiet;  // echo off
};

HiddenPrompt g_prompt;

const int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int EndingSignalCount = sizeof EndingSignals / sizeof EndingSignals[0];

// Ctrl+Z stops the process, fg continues it: both change how the terminal is set.
const int PauseSignals[] = {SIGTSTP, SIGCONT};
constexpr int PauseSignalCount = sizeof PauseSignals / sizeof PauseSignals[0];

volatile sig_atomic_t g_interrupted = 0;

void RememberInterrupt(int) { g_interrupted = 1; }

// Puts echo back and lets the signal do what it would have done.
void RestoreAndRaise(int signal) {
  if (g_prompt.active) tcsetattr(g_prompt.fd, TCSANOW, &g_prompt.saved);
  std::signal(signal, SIG_DFL);
  raise(signal);
}

// Whether the process is in the terminal's foreground: setting a terminal from the
// background would stop it (SIGTTOU).
bool InForeground() { return tcgetpgrp(g_prompt.fd) == getpgrp(); }

// Echo off again, and the prompt once more (the shell has written on the terminal
// since, and the line typed before the stop was dropped with it).
void HideAgain() {
  if (!g_prompt.active || !InForeground()) return;  // fg brings another SIGCONT
  tcsetattr(g_prompt.fd, TCSAFLUSH, &g_prompt.quiet);
  const std::size_t length = std::strlen(g_prompt.prompt);
  if (write(g_prompt.promptFd, g_prompt.prompt, length) < 0) {
    // Nothing to do: the prompt is a courtesy, the line is read all the same.
  }
}

// Continued after a stop that was not the stop handler's own (SIGSTOP from elsewhere).
void ContinueHidden(int) {
  const int savedErrno = errno;
  if (!g_prompt.stopping) HideAgain();
  errno = savedErrno;
}

void StopWithEchoBack(int signal);

void InstallStopHandler() {
  struct sigaction handler;
  std::memset(&handler, 0, sizeof handler);
  handler.sa_handler = StopWithEchoBack;
  sigemptyset(&handler.sa_mask);
  sigaction(SIGTSTP, &handler, nullptr);
}

// Ctrl+Z while the prompt waits: the person and the shell get the terminal as it was,
// echo on, while the process is stopped; once it goes on, echo goes off again.
void StopWithEchoBack(int signal) {
  const int savedErrno = errno;
  if (g_prompt.active && InForeground()) tcsetattr(g_prompt.fd, TCSANOW, &g_prompt.saved);
  g_prompt.stopping = 1;
  std::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);  // stops here, unless the process group is orphaned
  sigprocmask(SIG_BLOCK, &only, nullptr);
  InstallStopHandler();
  g_prompt.stopping = 0;
  HideAgain();
  errno = savedErrno;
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

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool ExpandWildcards(const std::string&, std::vector<std::string>*) { return false; }

bool StandardInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

void OpenMissingStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor: fd itself, since those below it are open by now.
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

void UseBinaryStandardStreams() {}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

namespace {

// The prompt on the terminal fd, with echo off and the handlers that restore it; the
// line is read from fd, the prompt shown on promptFd.
HiddenLineStatus ReadHidden(int fd, int promptFd, const char* prompt, char* line,
                            std::size_t capacity, std::size_t* length, int* systemError) {
  struct termios saved;
  if (tcgetattr(fd, &saved) != 0) return HiddenLineNoTerminal;

  // Until echo is back, a signal that ends the process restores it first, and a stop
  // restores it for as long as the process is stopped.
  g_prompt.fd = fd;
  g_prompt.promptFd = promptFd;
  g_prompt.prompt = prompt;
  g_prompt.saved = saved;
  g_prompt.stopping = 0;
  // Echo goes off before the prompt shows, so nothing typed after it is echoed (or
  // dropped by the flush that the change makes).
  g_prompt.quiet = saved;
  g_prompt.quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  g_prompt.quiet.c_lflag |= ICANON;

  struct sigaction previous[EndingSignalCount + PauseSignalCount];
  bool installed[EndingSignalCount + PauseSignalCount];
  for (int i = 0; i < EndingSignalCount + PauseSignalCount; ++i) {
    const bool ending = i < EndingSignalCount;
    const int signal = ending ? EndingSignals[i] : PauseSignals[i - EndingSignalCount];
    struct sigaction handler;
    std::memset(&handler, 0, sizeof handler);
    handler.sa_handler = ending ? RestoreAndRaise
                         : signal == SIGTSTP ? StopWithEchoBack
                                             : ContinueHidden;
    sigemptyset(&handler.sa_mask);
    installed[i] = !IgnoredFromTheStart(signal);
    if (installed[i]) sigaction(signal, &handler, &previous[i]);
  }
  g_prompt.active = 1;

  bool overflow = false;
  int error = 0;
  if (tcsetattr(fd, TCSAFLUSH, &g_prompt.quiet) != 0) {
    error = errno;
  } else {
    WriteText(promptFd, prompt);
    error = ReadLine(fd, line, capacity, length, &overflow);
  }
  // Echo back, with a stop or a continue held off meanwhile so that it cannot turn echo
  // off again; an ending signal still finds the prompt active and restores it itself.
  sigset_t pause, before;
  sigemptyset(&pause);
  for (int signal : PauseSignals) sigaddset(&pause, signal);
  sigprocmask(SIG_BLOCK, &pause, &before);
  tcsetattr(fd, TCSANOW, &saved);
  g_prompt.active = 0;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  // The line break the person typed was not shown.
  WriteText(promptFd, "\n");

  for (int i = 0; i < EndingSignalCount + PauseSignalCount; ++i) {
    const int signal = i < EndingSignalCount ? EndingSignals[i] : PauseSignals[i - EndingSignalCount];
    if (installed[i]) sigaction(signal, &previous[i], nullptr);
  }

  if (error != 0) {
    *systemError = error;
    return HiddenLineFailed;
  }
  if (overflow) {
    WipeBytes(line, capacity);
    *length = 0;
    return HiddenLineTooLong;
  }
  return HiddenLineOk;
}

}  // namespace

HiddenLineStatus ReadHiddenLine(const char* prompt, char* line, std::size_t capacity,
                                std::size_t* length, int* systemError) {
  *systemError = 0;
  *length = 0;
  if (capacity == 0) return HiddenLineTooLong;
  line[0] = '\0';
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return HiddenLineNoTerminal;
  const HiddenLineStatus status = ReadHidden(fd, fd, prompt, line, capacity, length, systemError);
  close(fd);
  return status;
}

HiddenLineStatus ReadHiddenStandardInput(const char* prompt, char* line, std::size_t capacity,
                                         std::size_t* length, int* systemError) {
  *systemError = 0;
  *length = 0;
  if (capacity == 0) return HiddenLineTooLong;
  line[0] = '\0';
  if (isatty(STDIN_FILENO) != 1) return HiddenLineNoTerminal;
  // The prompt goes to the terminal itself when standard input was opened for writing
  // too (as a shell opens it), or else to standard error when that is a terminal.
  const int mode = fcntl(STDIN_FILENO, F_GETFL);
  const int promptFd = mode >= 0 && (mode & O_ACCMODE) == O_RDWR ? STDIN_FILENO : STDERR_FILENO;
  return ReadHidden(STDIN_FILENO, promptFd, prompt, line, capacity, length, systemError);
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
