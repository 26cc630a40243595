// The command-line tool's terminal access on Windows: messages reach a console as wide
// text (its code page is seldom the system's), and the password prompt reads CONIN$
// with echo off, turning it back on even when Ctrl+C ends the process while it waits.
#include <windows.h>

#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "terminal.h"
#include "win32_io.h"
#include "wipe.h"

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

// Ctrl+C and Ctrl+Break are remembered; closing the console still ends the process.
BOOL WINAPI RememberInterrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  InterlockedExchange(&g_interrupted, 1);
  return TRUE;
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
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return arguments;
  for (int i = 1; i < count; ++i) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 1, '\0');
    if (length > 0) {
      WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &text[0], length, nullptr, nullptr);
    }
    text.resize(std::strlen(text.c_str()));
    arguments.push_back(text);
  }
  LocalFree(wide);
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
  const HANDLE search = FindFirstFileW(WideText(argument).c_str(), &found);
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
  static const DWORD which[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  static const unsigned flags[3] = {ClosedStandardInput, ClosedStandardOutput,
                                    ClosedStandardError};
  unsigned closed = 0;
  for (int i = 0; i < 3; ++i) {
    const HANDLE h = GetStdHandle(which[i]);
    if (h != INVALID_HANDLE_VALUE && h != nullptr) continue;
    const HANDLE null = CreateFileW(L"NUL", i == 0 ? GENERIC_READ : GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    0, nullptr);
    if (null != INVALID_HANDLE_VALUE) SetStdHandle(which[i], null);
    closed |= flags[i];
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

void CatchInterrupts() { SetConsoleCtrlHandler(RememberInterrupt, TRUE); }

bool InterruptRequested() { return InterlockedCompareExchange(&g_interrupted, 0, 0) != 0; }
