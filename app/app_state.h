// The program's one process-wide record and the routines of the window program.
// Everything runs on the one thread; nothing here is locked.
#pragma once

#include <windows.h>

#include "resource.h"

constexpr int MainWindowWidth = 471;
constexpr int MainWindowHeight = 320;
constexpr int FileNameCapacity = MAX_PATH;  // 260, the terminating NUL included
constexpr int PasswordCapacity = 256;       // 255 characters and the NUL

struct AppStateRecord {
  HINSTANCE hInstance;
  HWND hwndMain;
  HWND hwndGroupFile;
  HWND hwndGroupAction;
  HWND hwndGroupPassword;
  HWND hwndGroupSettings;
  HWND hwndBrowse;
  HWND hwndStart;
  HWND hwndFileName;
  HWND hwndPassword;
  HWND hwndHidePassword;
  HWND hwndEncode;
  HWND hwndDecode;
  HWND hwndPreArchive;
  HWND hwndKeepSource;
  HWND hwndEmulate;
  HWND hwndEmulateFormat;
  HFONT hFont;
  char FileNameBuffer[FileNameCapacity];
  char PasswordBuffer[PasswordCapacity];
  unsigned char EncodeMode;  // 1 = encode, 0 = decode
  unsigned char MaskState;   // 0, 1 or 2: the hide-password cycle
};

extern AppStateRecord AppState;

// Start-up up to the message loop: registers the class, creates and shows the main
// window, the font and the fifteen controls, and selects Encode mode.
void StartUp();

// The message loop; returns the program's exit code (always 0).
int RunMessageLoop();

// Puts the main window centred on the screen at its standard size.
void CenterMainWindow();

// The End key's animation; returns when it has played.
void ShakeWindow();

// A file the system hands the program, given as a wide path (file_argument.cpp). Each
// converts the path to the ANSI code page (its short form when the long one does not
// convert), puts it into FileNameBuffer and, once the field exists, into the field; a
// path that cannot be had in the code page or does not fit leaves both as they were.
// Each returns whether it took the path.
bool AnsiPathOf(const wchar_t* path, char* name, int capacity);
bool TakeFileName(const wchar_t* path);
// The first argument after the program's name on a command line such as GetCommandLineW's.
bool TakeFileFromCommandLine(const wchar_t* commandLine);
// The first file of a drop (WM_DROPFILES); the drop is released.
bool TakeDroppedFile(HDROP drop);

LRESULT CALLBACK MainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The start button's work: codes the file named in the file-name field with the
// password in the password field and reports the outcome in a message box. fileName
// and password are overwritten with the fields' texts. True once it completed.
bool RunFileOperation(char* fileName, char* password);
