// Start-up run in this process: the calls it makes, in order (recorded by hooks), the main
// window and its class, the fifteen controls as they stand afterwards, the initial state,
// the icon resource of the real program, and the message when the window can't be made.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app_state.h"

namespace {

// Literals below are compiled to Windows-1251, as the program's are.
const char Title[] = "Kavrel Veltrax v.2006_01_10_1445";

// Renders text for failure messages: wraps it in double quotes and writes each byte below 0x20 or
// from 0x7F up as \xNN, so Windows-1251 letters show as byte values. A null pointer gives (null)
// without quotes, which is how a control created with no name appears in a creation record.
std::string Quote(const char* text) {
  if (!text) return "(null)";
  std::string out = "\"";
  // Bytes are read as unsigned so that %02X prints two digits: 0xD4 comes out as \xD4, not as a
  // sign-extended int. Eight bytes hold the four characters and the terminator.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    char hex[8];
    if (*p < 0x20 || *p >= 0x7F) {
      std::snprintf(hex, sizeof hex, "\\x%02X", *p);
      out += hex;
    } else {
      out += static_cast<char>(*p);
    }
  }
  return out + "\"";
}

// Fixed width, eight upper-case digits, so styles compare as strings and a difference shows digit
// by digit; WS_CHILD | WS_VISIBLE gives 0x50000000.
std::string Hex(unsigned long value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", value);
  return text;
}

// Expected and actual lists side by side, each line marked where they differ.
std::string SideBySide(const std::vector<std::string>& expected,
                       const std::vector<std::string>& actual) {
  std::string out;
  // Runs to the longer list, so an entry that is missing at the end shows as "(nothing)" against
  // the other side.
  const size_t rows = expected.size() > actual.size() ? expected.size() : actual.size();
  for (size_t i = 0; i < rows; ++i) {
    const std::string e = i < expected.size() ? expected[i] : "(nothing)";
    const std::string a = i < actual.size() ? actual[i] : "(nothing)";
    // Matching rows get three spaces and differing rows "!! " with a "got:" line under them;
    // expected {a, b} against actual {a} gives "   a", "!! b", "   got: (nothing)".
    out += (e == a ? "   " : "!! ") + e + "\n";
    if (e != a) out += "   got: " + a + "\n";
  }
  return out;
}

// What the hooks saw while start-up ran.
struct Recorded {
  // Set by OnCbt when it sees the main window's creation; IsOurs, NameOf and the child test in
  // OnCbt all compare against it.
  HWND main;
  // Position i + 1 is the "control N" name used in the expected strings, so it must match the
  // order of the Controls table.
  std::vector<HWND> controls;  // in creation order
  struct Event {
    int kind;  // 0 creation, 1 sent message
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    std::string text;  // creation: class, name, style and rectangle; WM_SETTEXT: the text
    // Kept for show, command, font and check events; for WM_SETFONT it is the redraw flag printed
    // as "redraw N".
    LPARAM lParam;
  };
  std::vector<Event> events;
  // Only the first paint of the main window is recorded, however many follow.
  bool mainPainted;
  // The failed start-up.
  bool refuseMainWindow;
  // Caption and static text of the message box shown by the refused start-up, read just before the
  // box is destroyed.
  std::string boxCaption, boxText;
  HWND boxOwner;
  // Whether a WM_QUIT was waiting after the refused start-up, and the exit code it carried.
  bool quitPosted;
  WPARAM quitCode;
};
// One global record, because hook procedures receive no user data; the environment fills it before
// any test runs.
Recorded R;
// Kept so that each hook can pass its calls on through CallNextHookEx.
HHOOK CbtHook, CallHook;

// Returns an empty string when the call fails, because the buffer starts empty; names of 64 bytes
// or more are cut short.
std::string ClassOf(HWND hwnd) {
  char name[64] = "";
  GetClassNameA(hwnd, name, sizeof name);
  return name;
}

// A WH_CBT hook on this thread: it sees each window just before it is created, records the main
// window and its direct children, refuses the main window when asked, and answers the error box of
// the refused start-up.
LRESULT CALLBACK OnCbt(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND) {
    const HWND hwnd = reinterpret_cast<HWND>(wParam);
    // lpcs holds the arguments exactly as passed to the creation call, which is what the expected
    // creation strings describe.
    const CREATESTRUCTA* create = reinterpret_cast<CBT_CREATEWNDA*>(lParam)->lpcs;
    // The main window is the one with no parent whose class is named like the title; the class is
    // registered by now, so the new handle already reports it.
    const bool isMain = !create->hwndParent && ClassOf(hwnd) == Title;
    // A nonzero return for HCBT_CREATEWND makes the system abort the creation, so start-up takes
    // its failure path.
    if (isMain && R.refuseMainWindow) return 1;  // creation fails
    // Children are recognised only once R.main is known, and only direct children of it; the
    // message box and any other window are skipped.
    if (isMain || (create->hwndParent && create->hwndParent == R.main)) {
      if (isMain) R.main = hwnd;
      else R.controls.push_back(hwnd);
      // The system adds WS_EX_WINDOWEDGE to a window with a caption before the hook sees it.
      const DWORD ex = create->dwExStyle & ~(isMain ? WS_EX_WINDOWEDGE : 0);
      char geometry[96];
      // A child's hMenu carries its control id, so it is printed as id; the main window has no
      // menu and shows 0.
      std::snprintf(geometry, sizeof geometry, " style=%s ex=%lu at %d,%d %dx%d id=%d",
                    Hex(create->style).c_str(), ex, create->x, create->y,
                    create->cx, create->cy,
                    static_cast<int>(reinterpret_cast<INT_PTR>(create->hMenu)));
      // The strings built by CreationOf never contain " with data", so any creation parameter
      // makes the order test fail.
      R.events.push_back({0, hwnd, 0, 0,
                          ClassOf(hwnd) + " " + Quote(create->lpszName) + geometry +
                              (create->lpCreateParams ? " with data" : ""),
                          0});
    }
  } else if (code == HCBT_ACTIVATE && R.refuseMainWindow &&
             ClassOf(reinterpret_cast<HWND>(wParam)) == "#32770") {
    // The failure's message box: close it as a user would.
    PostMessageA(reinterpret_cast<HWND>(wParam), WM_COMMAND, IDOK, 0);
  } else if (code == HCBT_DESTROYWND && R.refuseMainWindow &&
             ClassOf(reinterpret_cast<HWND>(wParam)) == "#32770") {
    // Its texts are all in place by now.
    const HWND box = reinterpret_cast<HWND>(wParam);
    char text[256] = "";
    GetWindowTextA(box, text, sizeof text);
    R.boxCaption = text;
    // Reads the box's message through its child whose id is 0xFFFF.
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    R.boxText = text;
    // GW_OWNER gives null for a box shown without an owner window.
    R.boxOwner = GetWindow(box, GW_OWNER);
  }
  // The refused creation returned before reaching this; every other notice continues down the hook
  // chain.
  return CallNextHookEx(CbtHook, code, wParam, lParam);
}

// Linear search over the recorded windows; a window OnCbt has not recorded yet counts as not ours.
bool IsOurs(HWND hwnd) {
  if (hwnd == R.main) return true;
  for (HWND control : R.controls) {
    if (control == hwnd) return true;
  }
  return false;
}

// A WH_CALLWNDPROC hook: it sees messages sent (not posted) to this thread's windows before their
// procedures run, and keeps the ones the order test checks.
LRESULT CALLBACK OnCall(int code, WPARAM wParam, LPARAM lParam) {
  const CWPSTRUCT* sent = reinterpret_cast<CWPSTRUCT*>(lParam);
  // Messages to other windows, such as the message box, are dropped here.
  if (code == HC_ACTION && IsOurs(sent->hwnd)) {
    switch (sent->message) {
      case WM_PAINT:
        // With mainPainted set, later paints are skipped, so the expected list holds "paint main"
        // once.
        if (sent->hwnd == R.main && !R.mainPainted) {
          R.mainPainted = true;
          R.events.push_back({1, sent->hwnd, sent->message, 0, "", 0});
        }
        break;
      case WM_SHOWWINDOW:
        if (sent->hwnd == R.main) {
          R.events.push_back({1, sent->hwnd, sent->message, sent->wParam, "", sent->lParam});
        }
        break;
      case WM_COMMAND:
        // Start-up's own commands; an edit field's change notices carry the field.
        if (sent->lParam == 0) {
          // With lParam 0 the command comes from start-up itself, not from a control, and wParam
          // holds the id, e.g. 1004.
          R.events.push_back({1, sent->hwnd, sent->message, sent->wParam, "", sent->lParam});
        }
        break;
      case WM_SETFONT:
      case BM_SETCHECK:
        // For WM_SETFONT wParam is the font handle and lParam the redraw flag; for BM_SETCHECK
        // wParam is the check state.
        R.events.push_back({1, sent->hwnd, sent->message, sent->wParam, "", sent->lParam});
        break;
      case WM_SETTEXT:
        // The text is copied at once, because the pointer in lParam is only good during the send.
        R.events.push_back({1, sent->hwnd, sent->message, 0,
                            Quote(reinterpret_cast<const char*>(sent->lParam)), 0});
        break;
    }
  }
  return CallNextHookEx(CallHook, code, wParam, lParam);
}

// Runs start-up twice with the hooks in place: first with the main window's creation
// refused, then for real. The tests read what was recorded and the windows made.
class StartUpOnce : public ::testing::Environment {
 public:
  // Runs once before every test; both hooks are tied to this thread, which is why they take no
  // module handle.
  void SetUp() override {
    CbtHook = SetWindowsHookExA(WH_CBT, OnCbt, nullptr, GetCurrentThreadId());
    CallHook = SetWindowsHookExA(WH_CALLWNDPROC, OnCall, nullptr, GetCurrentThreadId());

    // The first start-up is refused: its box is closed by the posted IDOK, and it is expected to
    // post a quit message.
    R.refuseMainWindow = true;
    StartUp();
    MSG msg;
    // Removing the quit message records it and also keeps it from ending a later message loop;
    // msg.wParam is the code PostQuitMessage was given.
    R.quitPosted = PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0;
    R.quitCode = msg.wParam;
    R.refuseMainWindow = false;
    // The refused run never set R.main or R.controls, so clearing the events leaves only the real
    // start-up for the order test.
    R.events.clear();

    // The hooks come off afterwards, so later tests' messages are not recorded.
    StartUp();
    UnhookWindowsHookEx(CallHook);
    UnhookWindowsHookEx(CbtHook);
  }
};
// Registering during static initialisation makes gtest own the environment and call its SetUp
// before the first test; the variable only forces the call.
const auto* const Registered = ::testing::AddGlobalTestEnvironment(new StartUpOnce);

// Gives "other" for any unrecorded handle, a null focus included.
std::string NameOf(HWND hwnd) {
  if (hwnd == R.main) return "main";
  for (size_t i = 0; i < R.controls.size(); ++i) {
    if (R.controls[i] == hwnd) return "control " + std::to_string(i + 1);
  }
  return "other";
}

// Turns an event into the same wording the expected lists use, e.g. "font control 3 hFont redraw
// 1".
std::string Describe(const Recorded::Event& event) {
  const std::string target = NameOf(event.hwnd);
  if (event.kind == 0) return "create " + target + ": " + event.text;
  switch (event.message) {
    case WM_SHOWWINDOW: return "show " + target + " " + std::to_string(event.wParam);
    case WM_PAINT: return "paint " + target;
    case WM_COMMAND:
      return "command " + target + " " + std::to_string(event.wParam) + " " +
             std::to_string(event.lParam);
    case WM_SETFONT:
      // The handle is compared with AppState.hFont, so the record tells the shared font apart from
      // any other.
      return "font " + target + (event.wParam == reinterpret_cast<WPARAM>(AppState.hFont)
                                     ? " hFont"
                                     : " other font") +
             " redraw " + std::to_string(event.lParam);
    case BM_SETCHECK: return "check " + target + " " + std::to_string(event.wParam);
    case WM_SETTEXT: return "text " + target + " " + event.text;
  }
  return "message " + std::to_string(event.message);
}

// The controls as the table gives them, in creation order.
constexpr DWORD Child = WS_CHILD | WS_VISIBLE;
// One row per control, in creation order; createText and text differ where start-up later sets a
// text (start button) or a control is created unnamed and then filled (edit fields).
struct ControlCase {
  // A member pointer into AppStateRecord, so one table reads the matching handle out of AppState
  // after start-up.
  HWND AppStateRecord::*field;
  const char* className;
  const char* createText;  // as passed to the creation
  const char* text;        // as the control reports it after start-up
  // The style as passed at creation; StyleAsCreated puts back the one bit an edit field drops.
  DWORD style;
  int x, y, width, height, id;
};
// Order matters: the order test calls row 6 (start button) "control 6" when its text changes, and
// row 10 (encode radio button) "control 10" when it is checked.
const ControlCase Controls[] = {
    {&AppStateRecord::hwndGroupFile, "Button", "Файл", "Файл", Child | BS_GROUPBOX, 8, 5, 447,
     50, 0},
    {&AppStateRecord::hwndGroupAction, "Button", "Действие", "Действие", Child | BS_GROUPBOX, 8,
     65, 147, 65, 0},
    {&AppStateRecord::hwndGroupPassword, "Button", "Пароль", "Пароль", Child | BS_GROUPBOX, 165,
     65, 290, 65, 0},
    {&AppStateRecord::hwndGroupSettings, "Button", "Настройки", "Настройки",
     Child | BS_GROUPBOX, 8, 140, 447, 110, 0},
    {&AppStateRecord::hwndBrowse, "Button", "обзор", "обзор", Child | WS_TABSTOP | BS_FLAT, 16,
     22, 60, 25, 1002},
    {&AppStateRecord::hwndStart, "Button", "кодировать/декодировать", "начать Кодирование",
     Child | WS_TABSTOP | BS_FLAT, 135, 260, 200, 25, 1001},
    {&AppStateRecord::hwndFileName, "Edit", nullptr, "file.txt",
     Child | WS_BORDER | WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL, 81, 22, 367, 25, 0},
    {&AppStateRecord::hwndPassword, "Edit", nullptr, "MYSECRET",
     Child | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 175, 102, 273, 20, 1003},
    {&AppStateRecord::hwndHidePassword, "Button", "Скрыть пароль", "Скрыть пароль",
     Child | WS_TABSTOP | BS_AUTO3STATE, 175, 82, 125, 20, 1006},
    {&AppStateRecord::hwndEncode, "Button", "Кодировать", "Кодировать",
     Child | WS_TABSTOP | BS_AUTORADIOBUTTON, 20, 85, 100, 20, 1004},
    {&AppStateRecord::hwndDecode, "Button", "Декодировать", "Декодировать",
     Child | WS_TABSTOP | BS_AUTORADIOBUTTON, 20, 105, 115, 20, 1005},
    {&AppStateRecord::hwndPreArchive, "Button", "Предварительно архивировать файл",
     "Предварительно архивировать файл", Child | WS_TABSTOP | BS_AUTOCHECKBOX, 16, 160, 275, 20,
     0},
    {&AppStateRecord::hwndKeepSource, "Button", "Сохранить оригинальный файл",
     "Сохранить оригинальный файл", Child | WS_TABSTOP | BS_AUTOCHECKBOX, 16, 180, 235, 20, 0},
    {&AppStateRecord::hwndEmulate, "Button", "Эмулировать повреждённый файл другого формата:",
     "Эмулировать повреждённый файл другого формата:", Child | WS_TABSTOP | BS_AUTOCHECKBOX, 16,
     200, 380, 20, 0},
    // A drop-down list shows the selected item, and it has none.
    {&AppStateRecord::hwndEmulateFormat, "ComboBox", "Эмулировать...", "",
     Child | WS_TABSTOP | CBS_DROPDOWNLIST, 16, 220, 100, 20, 0},
};

// Uses the same truncating division as start-up; a 1024x768 screen gives left 276, top 224, right
// 747, bottom 544.
RECT ScreenCentred() {
  const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  const int x = (w - 471) / 2, y = (h - 320) / 2;
  return RECT{x, y, x + 471, y + 320};
}

// Uses OnCbt's format with ex fixed at 0 and no " with data", so any extended style or creation
// data shows up as a difference.
std::string CreationOf(const char* className, const char* text, DWORD style, int x, int y,
                       int width, int height, int id) {
  char geometry[96];
  std::snprintf(geometry, sizeof geometry, " style=%s ex=0 at %d,%d %dx%d id=%d",
                Hex(style).c_str(), x, y, width, height, id);
  return std::string(className) + " " + Quote(text) + geometry;
}

TEST(StartUp, MakesItsCallsInOrder) {
  const RECT centred = ScreenCentred();
  // The main window is shown, painted and sent the encode command before any control exists; the
  // command comes again after the controls.
  std::vector<std::string> expected = {
      "create main: " + CreationOf(Title, Title, WS_CAPTION | WS_SYSMENU, centred.left,
                                   centred.top, 471, 320, 0),
      "show main 1",
      "paint main",  // painted before any control exists
      "command main 1004 0",
  };
  // Each control expects its creation, then its font with redraw 1, and for the two edit fields
  // their initial text.
  for (size_t i = 0; i < sizeof Controls / sizeof Controls[0]; ++i) {
    const ControlCase& c = Controls[i];
    const std::string name = "control " + std::to_string(i + 1);
    expected.push_back("create " + name + ": " +
                       CreationOf(c.className, c.createText, c.style, c.x, c.y, c.width,
                                  c.height, c.id));
    expected.push_back("font " + name + " hFont redraw 1");
    if (c.field == &AppStateRecord::hwndFileName) expected.push_back("text " + name + " \"file.txt\"");
    if (c.field == &AppStateRecord::hwndPassword) expected.push_back("text " + name + " \"MYSECRET\"");
  }
  // After all the controls: the encode button is checked, the encode command repeats, and the
  // start button's text is set last.
  expected.push_back("check control 10 1");
  expected.push_back("command main 1004 0");
  expected.push_back("text control 6 " + Quote("начать Кодирование"));

  std::vector<std::string> actual;
  for (const Recorded::Event& event : R.events) actual.push_back(Describe(event));
  // Whole lists are compared, so one failure prints the full side-by-side listing.
  EXPECT_EQ(expected, actual) << SideBySide(expected, actual);
}

TEST(StartUp, MainWindowAndItsClass) {
  const HWND main = AppState.hwndMain;
  ASSERT_NE(main, nullptr);
  char text[128] = "";
  GetWindowTextA(main, text, sizeof text);
  EXPECT_STREQ(text, Title);
  GetClassNameA(main, text, sizeof text);
  EXPECT_STREQ(text, Title);

  // Windows adds WS_CLIPSIBLINGS to every top-level window; showing adds WS_VISIBLE.
  EXPECT_EQ(Hex(static_cast<DWORD>(GetWindowLongPtrA(main, GWL_STYLE))),
            Hex(WS_CAPTION | WS_SYSMENU | WS_CLIPSIBLINGS | WS_VISIBLE));
  // Created with no extended style; taking dropped files adds WS_EX_ACCEPTFILES.
  EXPECT_EQ(GetWindowLongPtrA(main, GWL_EXSTYLE) & ~WS_EX_WINDOWEDGE, WS_EX_ACCEPTFILES);

  RECT rect;
  GetWindowRect(main, &rect);
  const RECT centred = ScreenCentred();
  EXPECT_EQ(rect.left, centred.left);
  EXPECT_EQ(rect.top, centred.top);
  EXPECT_EQ(rect.right - rect.left, 471);
  EXPECT_EQ(rect.bottom - rect.top, 320);

  // cbSize must be set before GetClassInfoExA, or the call fails.
  WNDCLASSEXA info;
  std::memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  // The class is looked up in this module under the title's name.
  ASSERT_TRUE(GetClassInfoExA(GetModuleHandleA(nullptr), Title, &info));
  EXPECT_EQ(info.style, static_cast<UINT>(CS_HREDRAW | CS_VREDRAW));
  EXPECT_EQ(info.lpfnWndProc, MainWndProc);
  EXPECT_EQ(info.cbClsExtra, 0);
  EXPECT_EQ(info.cbWndExtra, 0);
  EXPECT_EQ(info.hInstance, GetModuleHandleA(nullptr));
  EXPECT_EQ(info.hbrBackground, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(5)));
  EXPECT_EQ(info.hCursor, LoadCursorA(nullptr, IDC_ARROW));
  EXPECT_EQ(info.lpszMenuName, nullptr);
  EXPECT_NE(info.hIcon, nullptr);
  // The test requires the small icon to be the very same handle as the large one.
  EXPECT_EQ(info.hIconSm, info.hIcon);
  EXPECT_EQ(AppState.hInstance, GetModuleHandleA(nullptr));
}

// The style as the control reports it, with the one bit a class changes by itself put
// back: an edit field draws its border itself and drops WS_BORDER from its style. That the
// field was created with the border shows in the creation record above.
DWORD StyleAsCreated(HWND hwnd, const ControlCase& c) {
  DWORD style = static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_STYLE));
  // WS_BORDER is restored only when the table says the field was created with it, so a field
  // created without one still reports none.
  if (std::strcmp(c.className, "Edit") == 0) style |= c.style & WS_BORDER;
  return style;
}

TEST(StartUp, ControlsStandAsTabled) {
  std::vector<std::string> expected, actual;
  for (const ControlCase& c : Controls) {
    const HWND hwnd = AppState.*c.field;
    char cls[64] = "", text[128] = "";
    GetClassNameA(hwnd, cls, sizeof cls);
    GetWindowTextA(hwnd, text, sizeof text);
    RECT rect = {0, 0, 0, 0};
    GetWindowRect(hwnd, &rect);
    // Mapping two points turns the screen rectangle into main's client coordinates, the
    // coordinates in which a child is created.
    MapWindowPoints(nullptr, AppState.hwndMain, reinterpret_cast<POINT*>(&rect), 2);
    char line[512];
    std::snprintf(line, sizeof line, "%s %s style=%s at %ld,%ld %ldx%ld id=%d parent=%s",
                  cls, Quote(text).c_str(), Hex(StyleAsCreated(hwnd, c)).c_str(), rect.left,
                  rect.top, rect.right - rect.left, rect.bottom - rect.top,
                  GetDlgCtrlID(hwnd), GetParent(hwnd) == AppState.hwndMain ? "main" : "other");
    actual.push_back(line);
    // The combo box's height is that of its closed field: Windows sets it from the font.
    const int height = std::strcmp(c.className, "ComboBox") == 0
                           ? static_cast<int>(rect.bottom - rect.top)
                           : c.height;
    // The expected line takes everything from the table except the combo box height, and always a
    // main parent.
    std::snprintf(line, sizeof line, "%s %s style=%s at %d,%d %dx%d id=%d parent=main",
                  c.className, Quote(c.text).c_str(), Hex(c.style).c_str(), c.x, c.y, c.width,
                  height, c.id);
    expected.push_back(line);
  }
  EXPECT_EQ(expected, actual) << SideBySide(expected, actual);
}

TEST(StartUp, EveryControlHasTheSharedFont) {
  ASSERT_NE(AppState.hFont, nullptr);
  LOGFONTA font;
  // GetObjectA returns the number of bytes written, so getting the full LOGFONTA size shows the
  // handle is a font.
  ASSERT_EQ(GetObjectA(AppState.hFont, sizeof font, &font), static_cast<int>(sizeof font));
  EXPECT_EQ(font.lfHeight, 16);
  EXPECT_EQ(font.lfWidth, 8);
  EXPECT_EQ(font.lfEscapement, 0);
  EXPECT_EQ(font.lfOrientation, 0);
  EXPECT_EQ(font.lfWeight, FW_DONTCARE);
  EXPECT_EQ(font.lfItalic | font.lfUnderline | font.lfStrikeOut, 0);
  EXPECT_EQ(font.lfCharSet, DEFAULT_CHARSET);
  EXPECT_EQ(font.lfOutPrecision, OUT_DEFAULT_PRECIS);
  EXPECT_EQ(font.lfClipPrecision, CLIP_DEFAULT_PRECIS);
  EXPECT_EQ(font.lfQuality, PROOF_QUALITY);
  EXPECT_EQ(font.lfPitchAndFamily, 0);
  EXPECT_STREQ(font.lfFaceName, "Courier New");

  std::vector<std::string> expected, actual;
  for (size_t i = 0; i < sizeof Controls / sizeof Controls[0]; ++i) {
    const HWND hwnd = AppState.*Controls[i].field;
    // If a control has no font set, the handle is null, GetObjectA fills nothing, and the zeroed
    // record prints an empty face at 0x0.
    const HFONT used = reinterpret_cast<HFONT>(SendMessageA(hwnd, WM_GETFONT, 0, 0));
    LOGFONTA seen;
    std::memset(&seen, 0, sizeof seen);
    GetObjectA(used, sizeof seen, &seen);
    // "shared" needs the very handle in AppState.hFont, not merely an equal font.
    expected.push_back(std::to_string(i + 1) + ": \"Courier New\" 16x8 shared");
    actual.push_back(std::to_string(i + 1) + ": " + Quote(seen.lfFaceName) + " " +
                     std::to_string(seen.lfHeight) + "x" + std::to_string(seen.lfWidth) +
                     (used == AppState.hFont ? " shared" : " own"));
  }
  EXPECT_EQ(expected, actual) << SideBySide(expected, actual);
  // The main window itself keeps the system font.
  EXPECT_EQ(SendMessageA(AppState.hwndMain, WM_GETFONT, 0, 0), 0);
}

TEST(StartUp, TextsAreWindows1251) {
  char text[64] = "";
  GetWindowTextA(AppState.hwndGroupFile, text, sizeof text);
  EXPECT_STREQ(text, "\xD4\xE0\xE9\xEB");  // "Файл"
  GetWindowTextA(AppState.hwndStart, text, sizeof text);
  EXPECT_STREQ(text, "\xED\xE0\xF7\xE0\xF2\xFC \xCA\xEE\xE4\xE8\xF0\xEE\xE2\xE0\xED\xE8\xE5");
  // The system reads them as Cyrillic, not as some other code page.
  wchar_t wide[64] = L"";
  // The wide read converts the stored text through the system's code page, so comparing with a
  // wide literal tests that conversion.
  GetWindowTextW(AppState.hwndGroupSettings, wide, 64);
  EXPECT_STREQ(wide, L"Настройки");
  GetWindowTextW(AppState.hwndEmulate, wide, 64);
  EXPECT_STREQ(wide, L"Эмулировать повреждённый файл другого формата:");
}

// Start-up leaves encode mode on, the mask state at 0, and both buffers holding their initial
// texts.
TEST(StartUp, LeavesEncodeModeSelected) {
  EXPECT_EQ(AppState.EncodeMode, 1);
  EXPECT_EQ(AppState.MaskState, 0);
  EXPECT_STREQ(AppState.FileNameBuffer, "file.txt");
  EXPECT_STREQ(AppState.PasswordBuffer, "MYSECRET");

  struct CheckCase {
    HWND AppStateRecord::*field;
    const char* name;
    // An LRESULT, so it compares directly with what BM_GETCHECK returns.
    LRESULT check;
  };
  const CheckCase checks[] = {
      {&AppStateRecord::hwndEncode, "encode", BST_CHECKED},
      {&AppStateRecord::hwndDecode, "decode", BST_UNCHECKED},
      {&AppStateRecord::hwndHidePassword, "hide password", BST_UNCHECKED},
      {&AppStateRecord::hwndPreArchive, "pre-archive", BST_UNCHECKED},
      {&AppStateRecord::hwndKeepSource, "keep source", BST_UNCHECKED},
      {&AppStateRecord::hwndEmulate, "emulate", BST_UNCHECKED},
  };
  std::vector<std::string> expected, actual;
  for (const CheckCase& c : checks) {
    expected.push_back(std::string(c.name) + " check " + std::to_string(c.check));
    actual.push_back(std::string(c.name) + " check " +
                     std::to_string(SendMessageA(AppState.*c.field, BM_GETCHECK, 0, 0)));
  }
  for (const ControlCase& c : Controls) {
    expected.push_back(Quote(c.text) + " enabled");
    actual.push_back(Quote(c.text) +
                     (IsWindowEnabled(AppState.*c.field) ? " enabled" : " disabled"));
  }
  EXPECT_EQ(expected, actual) << SideBySide(expected, actual);
  // The drop-down list has no items after start-up.
  EXPECT_EQ(SendMessageA(AppState.hwndEmulateFormat, CB_GETCOUNT, 0, 0), 0);
  // No control is focused by the program.
  const HWND focus = GetFocus();
  // NameOf turns an unexpected focus into "control N" or "other" in the failure message.
  EXPECT_TRUE(focus == nullptr || focus == AppState.hwndMain) << NameOf(focus);
}

TEST(StartUp, WithoutItsWindowSaysSoAndEnds) {
  // These texts come from the refused start-up recorded by the environment, not from the real one.
  EXPECT_STREQ(R.boxCaption.c_str(), "Ошибочка вышла.");
  EXPECT_STREQ(R.boxText.c_str(), "Не могу открыть окно программы.");
  EXPECT_EQ(R.boxOwner, nullptr);
  EXPECT_TRUE(R.quitPosted);
  EXPECT_EQ(R.quitCode, 0u);
}

// The icon as the product carries it: read back from KavrelVeltrax.exe beside this program.
TEST(StartUp, ProgramIconHasThreeSizesInRussian) {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  // Replaces the file name after the last backslash of this program's path.
  std::strcpy(std::strrchr(path, '\\') + 1, "KavrelVeltrax.exe");
  // Loading as a data file maps the resources without running any of the program's code.
  const HMODULE program = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(program, nullptr) << path;
  const WORD russian = MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT);
  // Pins the language id this lookup and the image lookups below rely on.
  ASSERT_EQ(russian, 1049);

  // Asking for the exact language makes a group that exists only in another language fail here.
  const HRSRC group = FindResourceExA(program, MAKEINTRESOURCEA(14) /* RT_GROUP_ICON */,
                                      MAKEINTRESOURCEA(IDI_APPICON), russian);
  ASSERT_NE(group, nullptr);
  BYTE* directory = static_cast<BYTE*>(LockResource(LoadResource(program, group)));
  ASSERT_NE(directory, nullptr);
  // The group's header: reserved, type 1 (icon), three images; then 14-byte entries.
  WORD header[3];
  // Copied out rather than read in place, because resource bytes need not be aligned for WORD
  // reads.
  std::memcpy(header, directory, sizeof header);
  EXPECT_EQ(header[1], 1);
  // An assertion, since the loop below reads three entries.
  ASSERT_EQ(header[2], 3);

  std::vector<std::string> expected, actual;
  const int sizes[] = {16, 24, 32};
  for (int i = 0; i < 3; ++i) {
    // Entry i starts at 6 + 14 * i (the third at 34): bytes 0 to 2 are width, height and colour
    // count, planes at 4, bit count at 6, image id at 12.
    const BYTE* entry = directory + 6 + 14 * i;
    WORD planes, bits, id;
    std::memcpy(&planes, entry + 4, 2);
    std::memcpy(&bits, entry + 6, 2);
    std::memcpy(&id, entry + 12, 2);
    char line[160];
    std::snprintf(line, sizeof line, "entry %dx%d colours %d planes %d bits %d id %d", entry[0],
                  entry[1], entry[2], planes, bits, id);
    actual.push_back(line);
    std::snprintf(line, sizeof line, "entry %dx%d colours 0 planes 1 bits 8 id %d", sizes[i],
                  sizes[i], i + 1);
    expected.push_back(line);

    // Each size picks its own image, which is in Russian too and makes an icon of that size.
    const int picked =
        LookupIconIdFromDirectoryEx(directory, TRUE, sizes[i], sizes[i], LR_DEFAULTCOLOR);
    const HRSRC image = FindResourceExA(program, MAKEINTRESOURCEA(3) /* RT_ICON */,
                                        MAKEINTRESOURCEA(picked), russian);
    BITMAPINFOHEADER dib;
    std::memset(&dib, 0, sizeof dib);
    int iconWidth = 0, iconHeight = 0;
    if (image) {
      BYTE* bytes = static_cast<BYTE*>(LockResource(LoadResource(program, image)));
      const DWORD length = SizeofResource(program, image);
      // The image data begins with a BITMAPINFOHEADER whose height covers colour and mask, twice
      // the width: 32 gives 64.
      std::memcpy(&dib, bytes, sizeof dib);
      // 0x00030000 is the version value this function takes for current icon resources.
      const HICON icon = CreateIconFromResourceEx(bytes, length, TRUE, 0x00030000, sizes[i],
                                                  sizes[i], LR_DEFAULTCOLOR);
      ICONINFO info;
      if (icon && GetIconInfo(icon, &info)) {
        BITMAP mask;
        GetObjectA(info.hbmMask, sizeof mask, &mask);
        iconWidth = mask.bmWidth;
        // A monochrome icon stacks both halves in its mask, so the height is halved; with a colour
        // bitmap the mask is the icon's own size.
        iconHeight = info.hbmColor ? mask.bmHeight : mask.bmHeight / 2;
        // GetIconInfo makes new bitmaps that the caller must delete.
        DeleteObject(info.hbmMask);
        if (info.hbmColor) DeleteObject(info.hbmColor);
        DestroyIcon(icon);
      }
    }
    std::snprintf(line, sizeof line, "%d: picks %d, %s, dib %ldx%ld planes %d bits %d, icon %dx%d",
                  sizes[i], picked, image ? "Russian" : "not in Russian", dib.biWidth,
                  dib.biHeight, dib.biPlanes, dib.biBitCount, iconWidth, iconHeight);
    actual.push_back(line);
    // Expected for size s: image i + 1 found in Russian, a DIB of s by 2s with 8 bits in one
    // plane, and an icon of s by s.
    std::snprintf(line, sizeof line,
                  "%d: picks %d, Russian, dib %dx%d planes 1 bits 8, icon %dx%d", sizes[i],
                  i + 1, sizes[i], 2 * sizes[i], sizes[i], sizes[i]);
    expected.push_back(line);
  }
  EXPECT_EQ(expected, actual) << SideBySide(expected, actual);
  FreeLibrary(program);
}

}  // namespace
