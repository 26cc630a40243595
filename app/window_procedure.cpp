// The main window's procedure: a short message table, and a command table that turns
// the controls' clicks into actions (start, browse, the two modes, the mask cycle).
#include "app_state.h"  // windows.h first: commdlg.h builds on it

#include <commdlg.h>

#include <cstring>

#include "texts.h"

namespace {

// Longest mask: two dots per password character and two more, and the NUL.
constexpr int MaskCapacity = 2 * (PasswordCapacity - 1) + 3;

void OnStart(HWND) { RunFileOperation(AppState.FileNameBuffer, AppState.PasswordBuffer); }

void OnBrowse(HWND hwnd) {
  // The dialog works on a copy: a dialog that fails (a chosen path longer than the
  // buffer, for one) writes a byte count into its buffer, which is no file name.
  char chosen[FileNameCapacity];
  std::memcpy(chosen, AppState.FileNameBuffer, sizeof chosen);
  OPENFILENAMEA record;
  std::memset(&record, 0, sizeof record);
  // The pre-Windows-2000 record, without the three trailing members.
  record.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
  record.hwndOwner = hwnd;
  record.lpstrFilter = BrowseFilterText;
  record.lpstrFile = chosen;
  record.nMaxFile = FileNameCapacity;
  record.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
  // Cancelled or failed, the dialog leaves the buffer as it was.
  if (GetOpenFileNameA(&record)) std::memcpy(AppState.FileNameBuffer, chosen, sizeof chosen);
  SetWindowTextA(AppState.hwndFileName, AppState.FileNameBuffer);
}

// Caption of the start button and the settings that only make sense when encoding.
void SetMode(unsigned char encode) {
  SetWindowTextA(AppState.hwndStart, encode ? StartEncodingText : StartDecodingText);
  EnableWindow(AppState.hwndEmulateFormat, encode);
  EnableWindow(AppState.hwndEmulate, encode);
  EnableWindow(AppState.hwndPreArchive, encode);
  AppState.EncodeMode = encode;
}

void OnEncode(HWND) { SetMode(1); }
void OnDecode(HWND) { SetMode(0); }

void ShowDots(int count) {
  char mask[MaskCapacity];
  std::memset(mask, '.', static_cast<size_t>(count));
  mask[count] = '\0';
  SetWindowTextA(AppState.hwndPassword, mask);  // the field keeps its own copy
}

// One click of the hide-password box: 0 -> long mask -> short mask -> the password.
// The password itself stays in PasswordBuffer while a mask shows, and the field is
// read-only then, so the dots are never taken for a password and nothing typed is lost.
void OnHidePassword(HWND) {
  switch (AppState.MaskState) {
    case 0:
      if (AppState.hwndPassword) {
        GetWindowTextA(AppState.hwndPassword, AppState.PasswordBuffer, PasswordCapacity);
      }
      ShowDots(2 * static_cast<int>(std::strlen(AppState.PasswordBuffer)) + 2);
      SendMessageA(AppState.hwndPassword, EM_SETREADONLY, TRUE, 0);
      AppState.MaskState = 1;
      break;
    case 1:
      ShowDots(static_cast<int>(std::strlen(AppState.PasswordBuffer)) + 1);
      AppState.MaskState = 2;
      break;
    default:
      SetWindowTextA(AppState.hwndPassword, AppState.PasswordBuffer);
      SendMessageA(AppState.hwndPassword, EM_SETREADONLY, FALSE, 0);
      AppState.MaskState = 0;
      break;
  }
}

struct Command {
  WORD id;
  void (*handler)(HWND hwnd);
};

const Command Commands[] = {
    {IDC_START, OnStart},   {IDC_BROWSE, OnBrowse},         {IDC_ENCODE, OnEncode},
    {IDC_DECODE, OnDecode}, {IDC_HIDEPASSWD, OnHidePassword},
};

// Every command answers 0; the notification code in the high word is not looked at.
LRESULT OnCommand(HWND hwnd, WPARAM wParam) {
  const WORD id = LOWORD(wParam);
  for (const Command& command : Commands) {
    if (command.id == id) {
      command.handler(hwnd);
      break;
    }
  }
  return 0;
}

LRESULT OnPaint(HWND hwnd) {
  PAINTSTRUCT paint;
  BeginPaint(hwnd, &paint);  // the background comes from the class brush
  EndPaint(hwnd, &paint);
  return 0;
}

}  // namespace

LRESULT CALLBACK MainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    case WM_CLOSE: PostQuitMessage(0); return 0;  // asks the loop to end; no destroying
    case WM_PAINT: return OnPaint(hwnd);
    case WM_COMMAND: return OnCommand(hwnd, wParam);
    case WM_DROPFILES: TakeDroppedFile(reinterpret_cast<HDROP>(wParam)); return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}
