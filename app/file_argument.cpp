// The file the system hands the program: the first path on its command line (a file
// dropped on the program's icon, or opened with it) and the first of the files dropped
// onto the window. The system gives them as wide text; the program's fields and buffer
// are narrow, in the ANSI code page, so a path is converted here, once.
#include "app_state.h"  // windows.h first: shellapi.h builds on it

#include <shellapi.h>

#include <cstring>

namespace {

// The path in the ANSI code page, when every character has a place there and it fits.
bool AnsiForm(const wchar_t* path, char* name, int capacity) {
  BOOL lossy = FALSE;
  const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path, -1, name, capacity,
                                         nullptr, &lossy);
  return length > 1 && !lossy;
}

}  // namespace

bool AnsiPathOf(const wchar_t* path, char* name, int capacity) {
  if (!path || !*path) return false;
  if (AnsiForm(path, name, capacity)) return true;
  // A name outside the code page may still have a short (8.3) form inside it.
  wchar_t shortPath[FileNameCapacity];
  const DWORD length = GetShortPathNameW(path, shortPath, FileNameCapacity);
  return length > 0 && length < FileNameCapacity && AnsiForm(shortPath, name, capacity);
}

bool TakeFileName(const wchar_t* path) {
  char name[FileNameCapacity];
  if (!AnsiPathOf(path, name, FileNameCapacity)) return false;
  std::memcpy(AppState.FileNameBuffer, name, sizeof name);
  // Before start-up the field does not exist yet, and takes the buffer when it is made.
  if (AppState.hwndFileName) SetWindowTextA(AppState.hwndFileName, AppState.FileNameBuffer);
  return true;
}

bool TakeFileFromCommandLine(const wchar_t* commandLine) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(commandLine, &count);
  if (!arguments) return false;
  // The first argument is the program itself.
  const bool taken = count > 1 && TakeFileName(arguments[1]);
  LocalFree(arguments);
  return taken;
}

bool TakeDroppedFile(HDROP drop) {
  bool taken = false;
  const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
  if (length > 0 && length < 32768) {
    wchar_t* path = new wchar_t[length + 1];
    if (DragQueryFileW(drop, 0, path, length + 1) == length) taken = TakeFileName(path);
    delete[] path;
  }
  DragFinish(drop);
  return taken;
}
