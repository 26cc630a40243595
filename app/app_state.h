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

LRESULT CALLBACK MainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The start button's work: codes the file named in the file-name field with the
// password in the password field and reports the outcome in a message box. fileName
// and password are overwritten with the fields' texts. True once it completed.
bool RunFileOperation(char* fileName, char* password);
