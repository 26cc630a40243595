// The command-line tool's terminal access on Windows: messages reach a console as wide
// text (its code page is seldom the system's), and the password prompt reads CONIN$
// with echo off, turning it back on even when Ctrl+C ends the process while it waits.
// Once a run codes, Ctrl+C, Ctrl+Break, the console's closing and the session's end
// (logoff, shutdown, as console events) stop it cleanly. (A hidden window that heard the
// session's end and taskkill's close request was tried and taken out: under Wine its
// thread made the process end by SIGKILL now and then, after the run had finished. A
// temporary output goes with the process whatever ends it.)
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "terminal.h"
#include "win32_io.h"
#include "wipe.h"

// msvcrt's own split of the command line into wide arguments (what wmain receives).
struct MainArgumentsStart {
  int newMode;
};
extern "C" int __cdecl __wgetmainargs(int* count, wchar_t*** arguments, wchar_t*** environment,
                                      int expandWildcards, MainArgumentsStart* start);

namespace {

// The console input whose echo is off while a prompt waits, for the Ctrl+C handler.
struct HiddenPrompt {
  volatile LONG active;
  HANDLE input;
  DWORD savedMode;
};

HiddenPrompt g_prompt;

BOOL WINAPI RestoreEchoOnBreak(DWORD) {
  if (g_prompt.active) SetConsoleMode(g_prompt.input, g_prompt.savedMode);
  return FALSE;  // the default handler then ends the process
}

volatile LONG g_interrupted = 0;

// Remembers an interrupt, and wakes a read of standard input that waits on a pipe
// (win32_io.h), so the run stops at its next step.
void Interrupt() {
  InterlockedExchange(&g_interrupted, 1);
  const HANDLE event = InterruptEvent();
  if (event != nullptr) SetEvent(event);
}

// How long an ending session or a closing console is kept waiting for the run to stop and
// clean up; the run's own end (ExitProcess) ends the wait sooner. The system gives a closing
// console about 5 s before it ends the process itself, and the temporary file goes with the
// process in any case.
constexpr DWORD HoldForCleanUp = 10000;

// Ctrl+C and Ctrl+Break are remembered. The console's closing and the session's end end
// the process once the handler returns: the run is stopped, and the handler keeps the
// process alive while it cleans up.
BOOL WINAPI RememberInterrupt(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      Interrupt();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      Interrupt();
      Sleep(HoldForCleanUp);
      return FALSE;  // the default handler ends the process
    default:
      return FALSE;
  }
}

bool IsConsole(HANDLE handle) {
  DWORD mode;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

void WriteConsoleText(HANDLE console, const char* text) {
  const int length = static_cast<int>(std::strlen(text));
  if (length == 0) return;
  const int wide = MultiByteToWideChar(CP_UTF8, 0, text, length, nullptr, 0);
  if (wide <= 0) return;
  wchar_t* buffer = new (std::nothrow) wchar_t[static_cast<std::size_t>(wide)];
  if (!buffer) return;
  MultiByteToWideChar(CP_UTF8, 0, text, length, buffer, wide);
  DWORD written;
  WriteConsoleW(console, buffer, static_cast<DWORD>(wide), &written, nullptr);
  delete[] buffer;
}

// Reads up to the line break or the end, as the console's wide characters, and gives
// the line in the ANSI code page: the console's own input code page (often an OEM one,
// 866 on a Russian system) is not the one the window program takes its password in.
// Returns 0, or the system's error code; *overflow is set when the line did not fit
// (the rest is read and dropped).
int ReadLine(HANDLE input, char* line, std::size_t capacity, std::size_t* lineLength,
             bool* overflow) {
  std::size_t length = 0;
  *overflow = false;
  int error = 0;
  for (;;) {
    wchar_t chunk[64];
    DWORD got = 0;
    if (!ReadConsoleW(input, chunk, sizeof chunk / sizeof chunk[0], &got, nullptr)) {
      error = LastError();
      break;
    }
    if (got == 0) break;
    bool ended = false;
    for (DWORD i = 0; i < got && !ended; ++i) {
      if (chunk[i] == L'\n') {
        ended = true;
        break;
      }
      char bytes[8];
      BOOL lossy = FALSE;
      const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, &chunk[i], 1, bytes,
                                        sizeof bytes, nullptr, &lossy);
      if (n <= 0 || lossy) error = ERROR_NO_UNICODE_TRANSLATION;
      for (int b = 0; b < n; ++b) {
        if (length + 1 < capacity) {
          line[length++] = bytes[b];
        } else {
          *overflow = true;
        }
      }
      WipeBytes(bytes, sizeof bytes);
    }
    WipeBytes(chunk, sizeof chunk);
    if (ended) break;
  }
  if (error != 0) {
    WipeBytes(line, capacity);
    return error;
  }
  if (length > 0 && line[length - 1] == '\r') --length;
  line[length] = '\0';
  *lineLength = length;
  return 0;
}

}  // namespace

std::vector<std::string> CommandLineArguments(int, char**) {
  std::vector<std::string> arguments;
  // The C runtime's split of the command line, in wide characters. Not shell32's
  // CommandLineToArgvW: loading shell32 brings user32 and, under Wine, its display
  // driver, and a console tool that loads them now and then ends without a word (exit 0
  // or 1 with nothing written).
  int count = 0;
  wchar_t** wide = nullptr;
  wchar_t** environment = nullptr;
  MainArgumentsStart start{0};
  if (__wgetmainargs(&count, &wide, &environment, 0, &start) < 0 || !wide) return arguments;
  for (int i = 1; i < count; ++i) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 1, '\0');
    if (length > 0) {
      WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &text[0], length, nullptr, nullptr);
    }
    text.resize(std::strlen(text.c_str()));
    arguments.push_back(text);
  }
  return arguments;
}

namespace {

std::wstring WideText(const std::string& text) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], length);
  wide.resize(static_cast<std::size_t>(length - 1));
  return wide;
}

std::string Utf8Text(const wchar_t* wide) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, &text[0], length, nullptr, nullptr);
  text.resize(static_cast<std::size_t>(length - 1));
  return text;
}

}  // namespace

bool ExpandWildcards(const std::string& argument, std::vector<std::string>* names) {
  names->clear();
  const std::size_t part = argument.find_last_of("/\\:");
  const std::size_t start = part == std::string::npos ? 0 : part + 1;
  if (argument.find_first_of("*?", start) == std::string::npos) return false;
  const std::string folder = argument.substr(0, start);
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(SystemPath(WideText(argument)).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return true;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    names->push_back(folder + Utf8Text(found.cFileName));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(names->begin(), names->end());
  return true;
}

void WriteToStandardError(const char* text) {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (IsConsole(error)) {
    WriteConsoleText(error, text);
  } else {
    std::fputs(text, stderr);
    std::fflush(stderr);
  }
}

bool StandardErrorIsTerminal() { return IsConsole(GetStdHandle(STD_ERROR_HANDLE)); }

bool StandardInputIsTerminal() { return IsConsole(GetStdHandle(STD_INPUT_HANDLE)); }

bool StandardOutputIsTerminal() { return IsConsole(GetStdHandle(STD_OUTPUT_HANDLE)); }

unsigned OpenClosedStandardStreams() {
  static const DWORD streams[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  static const unsigned flags[3] = {ClosedStandardInput, ClosedStandardOutput,
                                    ClosedStandardError};
  unsigned closed = 0;
  for (int fd = 0; fd < 3; ++fd) {
    // A handle that is none, or that names nothing (one the parent closed, whose value a
    // file opened later could take).
    HANDLE handle = GetStdHandle(streams[fd]);
    bool valid = handle != nullptr && handle != INVALID_HANDLE_VALUE;
    if (valid) {
      SetLastError(NO_ERROR);
      valid = GetFileType(handle) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
    }
    if (!valid) {
      handle = CreateFileW(L"NUL", fd == 0 ? GENERIC_READ : GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
      if (handle != INVALID_HANDLE_VALUE) SetStdHandle(streams[fd], handle);
      closed |= flags[fd];
    }
    // The C runtime's descriptor of the stream (stdin, stdout and stderr use it), which it
    // left free when the handle was missing, so that a file opened later could take it.
    const intptr_t system = _get_osfhandle(fd);
    if (!valid || system == -1 || system == -2) {
      const int opened = _open("NUL", (fd == 0 ? _O_RDONLY : _O_WRONLY) | _O_BINARY);
      if (opened >= 0 && opened != fd) {
        _dup2(opened, fd);
        _close(opened);
      }
    }
  }
  return closed;
}

void UseBinaryStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

HiddenLineStatus ReadHiddenLine(const char* prompt, char* line, std::size_t capacity,
                                std::size_t* length, int* systemError) {
  *systemError = 0;
  *length = 0;
  if (capacity == 0) return HiddenLineTooLong;
  line[0] = '\0';
  const HANDLE input = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                   nullptr);
  if (input == INVALID_HANDLE_VALUE) return HiddenLineNoTerminal;
  const HANDLE output = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                    nullptr);
  DWORD saved;
  if (output == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &saved)) {
    if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
    CloseHandle(input);
    return HiddenLineNoTerminal;
  }

  g_prompt.input = input;
  g_prompt.savedMode = saved;
  g_prompt.active = 1;
  SetConsoleCtrlHandler(RestoreEchoOnBreak, TRUE);

  // Echo goes off before the prompt shows, so nothing typed after it is echoed.
  bool overflow = false;
  int error = 0;
  const DWORD quiet = (saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT |
                      ENABLE_PROCESSED_INPUT;
  if (!SetConsoleMode(input, quiet)) {
    error = LastError();
  } else {
    WriteConsoleText(output, prompt);
    error = ReadLine(input, line, capacity, length, &overflow);
    SetConsoleMode(input, saved);
  }
  WriteConsoleText(output, "\r\n");

  g_prompt.active = 0;
  SetConsoleCtrlHandler(RestoreEchoOnBreak, FALSE);
  CloseHandle(output);
  CloseHandle(input);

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

HiddenLineStatus ReadHiddenStandardInput(const char* prompt, char* line, std::size_t capacity,
                                         std::size_t* length, int* systemError) {
  // A process has one console at most: the one standard input is, when it is one.
  if (!StandardInputIsTerminal()) {
    *systemError = 0;
    *length = 0;
    return HiddenLineNoTerminal;
  }
  return ReadHiddenLine(prompt, line, capacity, length, systemError);
}

void CatchInterrupts() {
  static volatile LONG caught = 0;
  if (InterlockedExchange(&caught, 1) != 0) return;  // once: see RememberInterrupt
  SetConsoleCtrlHandler(RememberInterrupt, TRUE);
}

bool InterruptRequested() { return InterlockedCompareExchange(&g_interrupted, 0, 0) != 0; }
