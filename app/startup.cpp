// Start-up: fills the process-wide record, registers the window class, creates and shows
// the main window (which takes files dropped onto it), then the shared font and the fifteen controls (walked from one table),
// and selects Encode mode. The message loop follows in message_loop.cpp.
#include "app_state.h"  // windows.h first: shellapi.h builds on it

#include <shellapi.h>

#include <cstring>

#include "control_table.h"
#include "placement.h"
#include "texts.h"

namespace {

constexpr DWORD Child = WS_CHILD | WS_VISIBLE;
constexpr DWORD GroupBox = Child | BS_GROUPBOX;
constexpr DWORD FlatPushButton = Child | WS_TABSTOP | BS_FLAT | BS_PUSHBUTTON;
constexpr DWORD ReadOnlyEdit = Child | WS_BORDER | WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL;
// A plain edit field: the mask cycle, not the password style, hides its text.
constexpr DWORD PlainEdit = Child | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
constexpr DWORD ThreeStateBox = Child | WS_TABSTOP | BS_AUTO3STATE;
constexpr DWORD RadioButton = Child | WS_TABSTOP | BS_AUTORADIOBUTTON;
constexpr DWORD CheckBox = Child | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr DWORD DropDownList = Child | WS_TABSTOP | CBS_DROPDOWNLIST;

}  // namespace

// In creation order, which is also the order of keyboard navigation. No control has
// WS_GROUP, so the two radio buttons form one group.
const ControlRow ControlTable[ControlCount] = {
    {&AppStateRecord::hwndGroupFile, "BUTTON", GroupFileText, GroupBox, 8, 5, 447, 50, 0,
     NoExtraStep},
    {&AppStateRecord::hwndGroupAction, "BUTTON", GroupActionText, GroupBox, 8, 65, 147, 65, 0,
     NoExtraStep},
    {&AppStateRecord::hwndGroupPassword, "BUTTON", GroupPasswordText, GroupBox, 165, 65, 290,
     65, 0, NoExtraStep},
    {&AppStateRecord::hwndGroupSettings, "BUTTON", GroupSettingsText, GroupBox, 8, 140, 447,
     110, 0, NoExtraStep},
    {&AppStateRecord::hwndBrowse, "BUTTON", BrowseText, FlatPushButton, 16, 22, 60, 25,
     IDC_BROWSE, NoExtraStep},
    {&AppStateRecord::hwndStart, "BUTTON", StartText, FlatPushButton, 135, 260, 200, 25,
     IDC_START, EnableIt},
    {&AppStateRecord::hwndFileName, "EDIT", nullptr, ReadOnlyEdit, 81, 22, 367, 25, 0,
     ShowFileName},
    {&AppStateRecord::hwndPassword, "EDIT", nullptr, PlainEdit, 175, 102, 273, 20, IDC_PASSWD,
     ShowPassword},
    {&AppStateRecord::hwndHidePassword, "BUTTON", HidePasswordText, ThreeStateBox, 175, 82, 125,
     20, IDC_HIDEPASSWD, NoExtraStep},
    {&AppStateRecord::hwndEncode, "BUTTON", EncodeText, RadioButton, 20, 85, 100, 20, IDC_ENCODE,
     NoExtraStep},
    {&AppStateRecord::hwndDecode, "BUTTON", DecodeText, RadioButton, 20, 105, 115, 20,
     IDC_DECODE, NoExtraStep},
    {&AppStateRecord::hwndPreArchive, "BUTTON", PreArchiveText, CheckBox, 16, 160, 275, 20, 0,
     NoExtraStep},
    {&AppStateRecord::hwndKeepSource, "BUTTON", KeepSourceText, CheckBox, 16, 180, 235, 20, 0,
     NoExtraStep},
    {&AppStateRecord::hwndEmulate, "BUTTON", EmulateText, CheckBox, 16, 200, 380, 20, 0,
     NoExtraStep},
    {&AppStateRecord::hwndEmulateFormat, "ComboBox", EmulateFormatText, DropDownList, 16, 220,
     100, 20, 0, NoExtraStep},
};

namespace {

void CreateControls() {
  for (const ControlRow& row : ControlTable) {
    // The menu argument of a child window carries its ID.
    const HMENU id = reinterpret_cast<HMENU>(static_cast<INT_PTR>(row.id));
    const HWND control =
        CreateWindowExA(0, row.className, row.text, row.style, row.x, row.y, row.width,
                        row.height, AppState.hwndMain, id, AppState.hInstance, nullptr);
    AppState.*row.field = control;
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(AppState.hFont), 1);
    switch (row.extra) {
      case EnableIt: EnableWindow(control, TRUE); break;
      case ShowFileName: SetWindowTextA(control, AppState.FileNameBuffer); break;
      case ShowPassword: SetWindowTextA(control, AppState.PasswordBuffer); break;
      case NoExtraStep: break;
    }
  }
}

void RegisterMainClass() {
  WNDCLASSEXA windowClass;
  std::memset(&windowClass, 0, sizeof windowClass);
  windowClass.cbSize = sizeof(WNDCLASSEXA);
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = MainWndProc;
  windowClass.hInstance = AppState.hInstance;
  windowClass.hIcon = LoadIconA(AppState.hInstance, MAKEINTRESOURCEA(IDI_APPICON));
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  // A system colour as its index plus one; index 4 is the menu colour.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_MENU + 1));
  windowClass.lpszClassName = TitleText;
  windowClass.hIconSm = windowClass.hIcon;  // one icon handle for both sizes
  RegisterClassExA(&windowClass);
}

}  // namespace

void StartUp() {
  AppState.hInstance = GetModuleHandleA(nullptr);
  AppState.MaskState = 0;
  RegisterMainClass();

  const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  // Caption, window menu and close box; no sizing border, no minimise or maximise box.
  AppState.hwndMain = CreateWindowExA(0, TitleText, TitleText, WS_CAPTION | WS_SYSMENU,
                                      CenteredX(screenWidth), CenteredY(screenHeight),
                                      MainWindowWidth, MainWindowHeight, nullptr, nullptr,
                                      AppState.hInstance, nullptr);
  if (!AppState.hwndMain) {
    // Without its window the program could only wait unseen for ever: say so and end.
    MessageBoxA(nullptr, WindowFailedText, ErrorCaptionText, MB_OK | MB_ICONERROR);
    PostQuitMessage(0);
    return;
  }
  // Files dropped onto the window arrive as WM_DROPFILES.
  DragAcceptFiles(AppState.hwndMain, TRUE);
  ShowWindow(AppState.hwndMain, SW_SHOWNORMAL);
  UpdateWindow(AppState.hwndMain);

  // No control exists yet: of this command only the mode takes hold.
  SendMessageA(AppState.hwndMain, WM_COMMAND, IDC_ENCODE, 0);

  AppState.hFont = CreateFontA(16, 8, 0, 0, FW_DONTCARE, 0, 0, 0, DEFAULT_CHARSET,
                               OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, PROOF_QUALITY,
                               DEFAULT_PITCH | FF_DONTCARE, FontFaceText);
  CreateControls();

  SendMessageA(AppState.hwndEncode, BM_SETCHECK, BST_CHECKED, 0);
  // Now the start button's caption and the encoding-only settings follow the mode.
  SendMessageA(AppState.hwndMain, WM_COMMAND, IDC_ENCODE, 0);
}
