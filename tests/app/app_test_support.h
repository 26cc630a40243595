// Shared ground of the in-process tests of the window program: a main window of a test
// class on MainWndProc with the fifteen controls in AppState, a recorder that stands in
// for the file operation's message boxes, a catcher of real modal windows, temp folders.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app_state.h"
#include "control_table.h"
#include "file_operation.h"
#include "test_files.h"

namespace test_support {

// ---- the main window and its controls --------------------------------------------

inline constexpr char TestClassName[] = "VeltraxTestMain";

// Removes every message of the thread's queue (WM_QUIT among them).
inline void DrainMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message != WM_QUIT) DispatchMessageA(&msg);
  }
}

// Creates the main window (hidden unless asked) and, when withControls, the controls;
// resets the buffers and flags to their start-up values, in Encode mode.
inline void CreateMainWindow(bool withControls = true, bool show = false) {
  static bool registered = false;
  HINSTANCE instance = GetModuleHandleA(nullptr);
  if (!registered) {
    WNDCLASSEXA wc;
    std::memset(&wc, 0, sizeof wc);
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = MainWndProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_MENU + 1);
    wc.lpszClassName = TestClassName;
    registered = RegisterClassExA(&wc) != 0;
  }
  std::memset(&AppState, 0, sizeof AppState);
  std::strcpy(AppState.FileNameBuffer, "file.txt");
  std::strcpy(AppState.PasswordBuffer, "MYSECRET");
  AppState.hInstance = instance;
  AppState.hwndMain = CreateWindowExA(0, TestClassName, "Veltrax test", WS_CAPTION | WS_SYSMENU,
                                      10, 10, MainWindowWidth, MainWindowHeight, nullptr, nullptr,
                                      instance, nullptr);
  if (show) ShowWindow(AppState.hwndMain, SW_SHOWNORMAL);
  if (withControls) {
    // The program's own table: the controls are wired as start-up wires them.
    for (const ControlRow& row : ControlTable) {
      AppState.*row.field = CreateWindowExA(
          0, row.className, row.text, row.style, row.x, row.y, row.width, row.height,
          AppState.hwndMain, reinterpret_cast<HMENU>(static_cast<INT_PTR>(row.id)), instance,
          nullptr);
    }
    SetWindowTextA(AppState.hwndFileName, AppState.FileNameBuffer);
    SetWindowTextA(AppState.hwndPassword, AppState.PasswordBuffer);
    SendMessageA(AppState.hwndEncode, BM_SETCHECK, BST_CHECKED, 0);
  }
  SendMessageA(AppState.hwndMain, WM_COMMAND, IDC_ENCODE, 0);
  DrainMessages();
}

inline void DestroyMainWindow() {
  if (AppState.hwndMain) DestroyWindow(AppState.hwndMain);
  DrainMessages();  // the quit message that WM_DESTROY posts
  std::memset(&AppState, 0, sizeof AppState);
}

inline std::string WindowText(HWND hwnd) {
  char text[2048];
  const int length = GetWindowTextA(hwnd, text, sizeof text);
  return std::string(text, length > 0 ? static_cast<size_t>(length) : 0);
}

// ---- the file operation's boxes, recorded ----------------------------------------

struct Box {
  HWND owner;
  std::string text;
  std::string caption;
  UINT type;
};

inline std::vector<Box> RecordedBoxes;

// Called (when set) while a recorded box "is open", as the user's doing meanwhile.
inline void (*WhileBoxOpen)(const Box& box) = nullptr;

inline int WINAPI RecordBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  RecordedBoxes.push_back(Box{owner, text ? text : "", caption ? caption : "", type});
  if (WhileBoxOpen) {
    const Box box = RecordedBoxes.back();
    WhileBoxOpen(box);
  }
  return IDOK;
}

// Replaces the boxes with the recorder for the life of the object.
struct BoxRecorder {
  BoxRecorder() {
    RecordedBoxes.clear();
    WhileBoxOpen = nullptr;
    ShowMessage = RecordBox;
  }
  ~BoxRecorder() {
    ShowMessage = MessageBoxA;
    WhileBoxOpen = nullptr;
  }
};

// ---- real modal windows, caught on this thread -------------------------------------

// What a CBT hook saw of one modal window when it was activated.
struct CaughtWindow {
  HWND hwnd;
  std::string className;
  std::string caption;
  std::string text;  // a message box's static text (control 0xFFFF)
  HWND owner;
  HICON icon;  // a message box's icon (control 0x440), or null
};

inline std::vector<CaughtWindow> CaughtWindows;
// What to do with a caught window; by default its OK (IDOK) is pressed.
inline void (*OnCaught)(HWND hwnd) = nullptr;

inline LRESULT CALLBACK CatchActivation(int code, WPARAM wParam, LPARAM lParam);
inline HHOOK CatchHook = nullptr;

inline LRESULT CALLBACK CatchActivation(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE) {
    HWND hwnd = reinterpret_cast<HWND>(wParam);
    char className[64] = "";
    GetClassNameA(hwnd, className, sizeof className);
    // Only dialogs: the test's own main window may be activated too.
    if (std::strcmp(className, "#32770") == 0) {
      bool seen = false;
      for (const CaughtWindow& w : CaughtWindows) seen = seen || w.hwnd == hwnd;
      if (!seen) {
        char text[1024] = "";
        GetDlgItemTextA(hwnd, 0xFFFF, text, sizeof text);
        CaughtWindows.push_back(CaughtWindow{
            hwnd, className, WindowText(hwnd), text, GetWindow(hwnd, GW_OWNER),
            reinterpret_cast<HICON>(SendDlgItemMessageA(hwnd, 0x440, STM_GETICON, 0, 0))});
        if (OnCaught) {
          OnCaught(hwnd);
        } else {
          PostMessageA(hwnd, WM_COMMAND, IDOK, 0);
        }
      }
    }
  }
  return CallNextHookEx(CatchHook, code, wParam, lParam);
}

// Catches the dialogs and message boxes of this thread for the life of the object.
struct WindowCatcher {
  explicit WindowCatcher(void (*onCaught)(HWND) = nullptr) {
    CaughtWindows.clear();
    OnCaught = onCaught;
    CatchHook = SetWindowsHookExA(WH_CBT, CatchActivation, nullptr, GetCurrentThreadId());
  }
  ~WindowCatcher() {
    UnhookWindowsHookEx(CatchHook);
    CatchHook = nullptr;
    OnCaught = nullptr;
  }
};

}  // namespace test_support
