// The main window's procedure, driven by real messages to a real window of a test
// class: its message table, its command table with notification codes, the modes,
// the mask cycle, closing, browse and start.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "box_texts.h"
#include "app_test_support.h"
#include "code_buffer.h"
#include "texts.h"

using namespace test_support;

namespace {

// Each test starts with a fresh main window and its controls, and ends by destroying it. Command
// sends WM_COMMAND with SendMessageA, so the procedure runs on this thread before Command returns,
// and its answer is the procedure's own result.
class WindowProcedure : public testing::Test {
 protected:
  void SetUp() override { CreateMainWindow(true, false); }
  void TearDown() override { DestroyMainWindow(); }

  // The id goes in the low word of wParam and the notification code in the high word; the
  // control's handle goes in lParam. The defaults stand for a click from an unnamed source.
  LRESULT Command(WORD id, WORD notification = BN_CLICKED, HWND control = nullptr) {
    return SendMessageA(AppState.hwndMain, WM_COMMAND, MAKEWPARAM(id, notification),
                        reinterpret_cast<LPARAM>(control));
  }

  // Lives for the whole test; tests that expect message boxes read them from RecordedBoxes.
  BoxRecorder boxes;
};

// Takes a posted quit message, if there is one; its exit code goes to *code.
bool TakeQuit(WPARAM* code) {
  MSG msg;
  // Filtering on WM_QUIT alone leaves every other posted message in the queue. PM_REMOVE takes the
  // quit out, so it cannot be counted again by a later check.
  if (!PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) return false;
  *code = msg.wParam;
  return true;
}

// Takes the quit message that the call before posted: where the first look misses it (it
// did once under Wine, in a loaded run), waits for it up to a deadline of its own and
// says so in the output.
bool AwaitQuit(WPARAM* code) {
  if (TakeQuit(code)) return true;
  const DWORD start = GetTickCount();
  for (;;) {
    // DWORD subtraction stays right when the tick counter wraps: a start of 0xFFFFFF00 and a now
    // of 0x100 give 0x200, that is 512 ms.
    const DWORD spent = GetTickCount() - start;
    if (spent >= 5000) return false;
    // Sleeps at most the time left (after 1200 ms, at most 3800) and wakes for any posted message,
    // so the loop looks for the quit again and recomputes what is left.
    MsgWaitForMultipleObjectsEx(0, nullptr, 5000 - spent, QS_POSTMESSAGE, MWMO_INPUTAVAILABLE);
    if (TakeQuit(code)) {
      std::printf("the quit message came after a wait of %lu ms\n",
                  static_cast<unsigned long>(GetTickCount() - start));
      return true;
    }
  }
}

bool ReadOnly(HWND edit) { return (GetWindowLongA(edit, GWL_STYLE) & ES_READONLY) != 0; }

// Everything a command could change, to show that one changed nothing.
struct Snapshot {
  std::string fileNameBuffer, passwordBuffer, start, fileName, password, title;
  int encodeMode, maskState;
  // Filled by Take in this order: emulate-format, emulate, pre-archive, keep-source.
  bool enabled[4];
  bool passwordReadOnly;

  // Reads both AppState buffers as well as the texts the controls show, so a command that changes
  // only a buffer or only a field still breaks equality.
  static Snapshot Take() {
    return Snapshot{AppState.FileNameBuffer,
                    AppState.PasswordBuffer,
                    WindowText(AppState.hwndStart),
                    WindowText(AppState.hwndFileName),
                    WindowText(AppState.hwndPassword),
                    WindowText(AppState.hwndMain),
                    AppState.EncodeMode,
                    AppState.MaskState,
                    {IsWindowEnabled(AppState.hwndEmulateFormat) != 0,
                     IsWindowEnabled(AppState.hwndEmulate) != 0,
                     IsWindowEnabled(AppState.hwndPreArchive) != 0,
                     IsWindowEnabled(AppState.hwndKeepSource) != 0},
                    ReadOnly(AppState.hwndPassword)};
  }
  // Compares every field, which EXPECT_EQ on two snapshots needs.
  bool operator==(const Snapshot& o) const {
    return fileNameBuffer == o.fileNameBuffer && passwordBuffer == o.passwordBuffer &&
           start == o.start && fileName == o.fileName && password == o.password &&
           title == o.title && encodeMode == o.encodeMode && maskState == o.maskState &&
           std::equal(enabled, enabled + 4, o.enabled) && passwordReadOnly == o.passwordReadOnly;
  }
};

// Prints only the mode, the mask, the start caption and the password field and buffer. A
// difference in any other field fails the test but can print as two equal lines.
std::ostream& operator<<(std::ostream& out, const Snapshot& s) {
  return out << "{mode " << s.encodeMode << ", mask " << s.maskState << ", start \"" << s.start
             << "\", field \"" << s.password << "\", buffer \"" << s.passwordBuffer << "\"}";
}

// WM_CREATE and WM_DESTROY go straight to MainWndProc. A real WM_DESTROY would destroy the window
// the fixture tears down.
TEST_F(WindowProcedure, MessagesOfTheTable) {
  HWND hwnd = AppState.hwndMain;
  WPARAM code = 99;

  EXPECT_EQ(MainWndProc(hwnd, WM_CREATE, 0, 0), 0);

  // Makes the whole client area need painting, so an empty update region afterwards shows the
  // paint handling validated it.
  InvalidateRect(hwnd, nullptr, TRUE);
  EXPECT_EQ(SendMessageA(hwnd, WM_PAINT, 0, 0), 0);
  EXPECT_FALSE(GetUpdateRect(hwnd, nullptr, FALSE)) << "the paint validates the window";

  // Makes sure no quit is queued yet, so the one found next comes from WM_CLOSE.
  EXPECT_FALSE(TakeQuit(&code));
  EXPECT_EQ(SendMessageA(hwnd, WM_CLOSE, 0, 0), 0);
  ASSERT_TRUE(AwaitQuit(&code)) << "WM_CLOSE posts the quit message";
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(IsWindow(hwnd)) << "WM_CLOSE does not destroy the window";

  // The close box and the system menu come as SC_CLOSE, which default handling turns
  // into WM_CLOSE.
  EXPECT_EQ(SendMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0), 0);
  ASSERT_TRUE(AwaitQuit(&code));
  EXPECT_TRUE(IsWindow(hwnd));

  // Called directly, so the window still exists afterwards. The quit it posts carries exit code 0,
  // like the one from WM_CLOSE.
  EXPECT_EQ(MainWndProc(hwnd, WM_DESTROY, 0, 0), 0);
  ASSERT_TRUE(AwaitQuit(&code)) << "WM_DESTROY posts the quit message";
  EXPECT_EQ(code, 0u);
}

// WM_SETTEXT is not handled by the procedure, yet default handling still sets the caption, as the
// read-back shows.
TEST_F(WindowProcedure, OtherMessagesGoToDefaultHandling) {
  HWND hwnd = AppState.hwndMain;
  EXPECT_EQ(SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("Новый")), TRUE);
  EXPECT_EQ(WindowText(hwnd), "Новый");
  struct Case {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  RECT r;
  GetWindowRect(hwnd, &r);
  // Each answer is compared with DefWindowProcA on the same arguments, so hit-test codes that
  // depend on the window's size and metrics are not written into the test. The two WM_NCHITTEST
  // points lie near the top edge and well inside the window.
  const Case cases[] = {
      {WM_GETTEXTLENGTH, 0, 0},
      {WM_NCHITTEST, 0, MAKELPARAM(r.left + 40, r.top + 5)},
      {WM_NCHITTEST, 0, MAKELPARAM(r.left + 100, r.top + 100)},
      {WM_QUERYENDSESSION, 0, 0},
      {WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(MainWndProc(hwnd, c.message, c.wParam, c.lParam),
              DefWindowProcA(hwnd, c.message, c.wParam, c.lParam));
  }
}

// Thirty commands are tried, six ids times five codes, each naming the password field as the
// control. After each, the snapshot must equal the one taken first.
TEST_F(WindowProcedure, CommandsOutsideTheTableAnswerZeroAndChangeNothing) {
  // The buffer and the field differ, so a command that copied one into the other would show up.
  std::strcpy(AppState.PasswordBuffer, "stored");
  SetWindowTextA(AppState.hwndPassword, "typed");
  const Snapshot before = Snapshot::Take();
  const WORD ids[] = {0, IDC_PASSWD, 999, 1000, 1007, 0xFFFF};
  const WORD notifications[] = {0, EN_CHANGE, EN_SETFOCUS, BN_DOUBLECLICKED, 0xFFFF};
  for (WORD id : ids) {
    for (WORD notification : notifications) {
      SCOPED_TRACE("id " + std::to_string(id) + ", code " + std::to_string(notification));
      EXPECT_EQ(Command(id, notification, AppState.hwndPassword), 0);
      EXPECT_EQ(Snapshot::Take(), before);
    }
  }
  // Also shows that none of the thirty commands posted a quit or showed a box.
  WPARAM code;
  EXPECT_FALSE(TakeQuit(&code));
  EXPECT_TRUE(RecordedBoxes.empty());
}

// The mode depends on the id alone: any notification code switches it. The start caption and three
// of the check boxes follow the mode, keep-source stays enabled, and the title never changes.
TEST_F(WindowProcedure, ModeCommandsWithAnyNotificationCode) {
  struct Case {
    WORD id;
    WORD notification;
    const char* caption;
    int mode;
  };
  // Decode comes twice at the start, so a repeat is shown to leave the same state.
  const Case cases[] = {
      {IDC_DECODE, BN_CLICKED, StartDecodingText, 0},
      {IDC_DECODE, BN_DOUBLECLICKED, StartDecodingText, 0},  // repeated: the same state
      {IDC_ENCODE, BN_CLICKED, StartEncodingText, 1},
      {IDC_ENCODE, 0x1234, StartEncodingText, 1},
      {IDC_DECODE, 0xFFFF, StartDecodingText, 0},
      {IDC_ENCODE, BN_DOUBLECLICKED, StartEncodingText, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("id " + std::to_string(c.id) + ", code " + std::to_string(c.notification));
    EXPECT_EQ(Command(c.id, c.notification), 0);
    EXPECT_EQ(AppState.EncodeMode, c.mode);
    EXPECT_EQ(WindowText(AppState.hwndStart), c.caption);
    EXPECT_EQ(IsWindowEnabled(AppState.hwndEmulateFormat) != 0, c.mode == 1);
    EXPECT_EQ(IsWindowEnabled(AppState.hwndEmulate) != 0, c.mode == 1);
    EXPECT_EQ(IsWindowEnabled(AppState.hwndPreArchive) != 0, c.mode == 1);
    EXPECT_TRUE(IsWindowEnabled(AppState.hwndKeepSource)) << "keep-source stays enabled";
    EXPECT_EQ(WindowText(AppState.hwndMain), "Veltrax test");
  }
}

// BM_CLICK makes the radio button itself notify its parent, which exercises the path a real click
// takes.
TEST_F(WindowProcedure, RadioButtonClicksSwitchTheMode) {
  SendMessageA(AppState.hwndDecode, BM_CLICK, 0, 0);
  EXPECT_EQ(AppState.EncodeMode, 0);
  EXPECT_EQ(WindowText(AppState.hwndStart), StartDecodingText);
  SendMessageA(AppState.hwndEncode, BM_CLICK, 0, 0);
  EXPECT_EQ(AppState.EncodeMode, 1);
  EXPECT_EQ(WindowText(AppState.hwndStart), StartEncodingText);
}

// With false, no controls exist, as the assertion confirms. The extra popup window checks that the
// mode and mask commands change the text or enabled state of no other window.
TEST(WindowProcedureBeforeControls, ModeCommandsChangeOnlyTheMode) {
  CreateMainWindow(false);
  ASSERT_EQ(AppState.hwndStart, nullptr);
  HWND other = CreateWindowExA(0, "BUTTON", "other", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               nullptr, nullptr);
  // A bare id in wParam carries notification code 0, which is BN_CLICKED.
  EXPECT_EQ(SendMessageA(AppState.hwndMain, WM_COMMAND, IDC_DECODE, 0), 0);
  EXPECT_EQ(AppState.EncodeMode, 0);
  EXPECT_EQ(SendMessageA(AppState.hwndMain, WM_COMMAND, IDC_ENCODE, 0), 0);
  EXPECT_EQ(AppState.EncodeMode, 1);
  EXPECT_EQ(WindowText(AppState.hwndMain), "Veltrax test");
  EXPECT_TRUE(IsWindowEnabled(AppState.hwndMain));
  EXPECT_EQ(WindowText(other), "other");
  EXPECT_TRUE(IsWindowEnabled(other));
  // The mask cycle without a password field keeps its count and fails nowhere.
  for (int state : {1, 2, 0}) {
    EXPECT_EQ(SendMessageA(AppState.hwndMain, WM_COMMAND, IDC_HIDEPASSWD, 0), 0);
    EXPECT_EQ(AppState.MaskState, state);
  }
  EXPECT_STREQ(AppState.PasswordBuffer, "MYSECRET");
  DestroyWindow(other);
  DestroyMainWindow();
}

// Real clicks on the three-state box: its own state and MaskState move together.
TEST_F(WindowProcedure, MaskCycleLengthsAndReadOnlyField) {
  struct Case {
    std::string password;
    std::size_t longMask, shortMask;
  };
  // The long mask is 2 × (length + 1) dots and the short one is length + 1. For "12345" that gives
  // 12 and 6; for 255 characters, 512 and 256; for the empty password, 2 and 1.
  const Case cases[] = {
      {"", 2, 1},
      {"12345", 12, 6},
      {std::string(255, 'p'), 512, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("password length " + std::to_string(c.password.size()));
    std::strcpy(AppState.PasswordBuffer, c.password.c_str());
    SetWindowTextA(AppState.hwndPassword, c.password.c_str());
    struct Step {
      int mask;
      std::string field;
      LRESULT box;
      bool readOnly;
    };
    // Three clicks cycle the mask 1, 2, 0 while the box goes checked, indeterminate, unchecked.
    // The field is read-only only while dots show.
    const Step steps[] = {
        {1, std::string(c.longMask, '.'), BST_CHECKED, true},
        {2, std::string(c.shortMask, '.'), BST_INDETERMINATE, true},
        {0, c.password, BST_UNCHECKED, false},
    };
    for (const Step& step : steps) {
      // The three-state box moves its own check state on BM_CLICK and notifies the main window, so
      // the box and MaskState are seen to move together.
      SendMessageA(AppState.hwndHidePassword, BM_CLICK, 0, 0);
      EXPECT_EQ(AppState.MaskState, step.mask);
      EXPECT_EQ(WindowText(AppState.hwndPassword), step.field);
      EXPECT_EQ(SendMessageA(AppState.hwndHidePassword, BM_GETCHECK, 0, 0), step.box);
      EXPECT_EQ(ReadOnly(AppState.hwndPassword), step.readOnly);
      // The buffer never changes over the cycle, because the field held the same text as the
      // buffer when the cycle began.
      EXPECT_EQ(std::string(AppState.PasswordBuffer), c.password);
    }
  }
}

// Entering the mask copies the typed field over the stored buffer. "typed!" has 6 characters, so
// the field shows 14 dots, then 7, then the password again.
TEST_F(WindowProcedure, MaskCycleTakesTheTypedPasswordAndGivesItBack) {
  std::strcpy(AppState.PasswordBuffer, "MYSECRET");
  SetWindowTextA(AppState.hwndPassword, "typed!");
  EXPECT_EQ(Command(IDC_HIDEPASSWD), 0);
  EXPECT_STREQ(AppState.PasswordBuffer, "typed!");
  EXPECT_EQ(WindowText(AppState.hwndPassword), std::string(14, '.'));

  // Typing into the masked field does nothing: the dots never become a password.
  SendMessageA(AppState.hwndPassword, WM_CHAR, 'x', 0);
  EXPECT_EQ(WindowText(AppState.hwndPassword), std::string(14, '.'));

  EXPECT_EQ(Command(IDC_HIDEPASSWD), 0);
  EXPECT_EQ(WindowText(AppState.hwndPassword), std::string(7, '.'));
  EXPECT_EQ(Command(IDC_HIDEPASSWD), 0);
  EXPECT_EQ(WindowText(AppState.hwndPassword), "typed!");
  EXPECT_FALSE(ReadOnly(AppState.hwndPassword));
  // After the text is restored the caret sits at the start, so the typed 'x' lands before
  // "typed!".
  SendMessageA(AppState.hwndPassword, WM_CHAR, 'x', 0);
  EXPECT_EQ(WindowText(AppState.hwndPassword), "xtyped!") << "typing works again";
}

// The expected file is computed in memory by running CodeBuffer with direction 1 on "typed".
// Matching it proves the start used the stored password and not the 12 dots shown.
TEST_F(WindowProcedure, StartDuringAMaskCodesWithThePasswordNotTheDots) {
  TempFolder dir;
  const std::string plain = "the plain text of a small file";
  ASSERT_TRUE(WriteBytes(dir / "plan.txt", plain));
  SetWindowTextA(AppState.hwndFileName, (dir / "plan.txt").c_str());
  SetWindowTextA(AppState.hwndPassword, "typed");
  // "typed" has 5 characters, so 2 × 6 = 12 dots.
  Command(IDC_HIDEPASSWD);  // 12 dots show

  EXPECT_EQ(Command(IDC_START, BN_CLICKED, AppState.hwndStart), 0);
  ASSERT_EQ(RecordedBoxes.size(), 1u);
  EXPECT_EQ(RecordedBoxes[0].text, box::Encoded);
  std::string expected = plain;
  CodeBuffer(reinterpret_cast<std::uint8_t*>(&expected[0]),
             static_cast<std::uint32_t>(expected.size()), "typed", 1);
  EXPECT_TRUE(SameBytes(ReadBytes(dir / "plan.txt_code"), expected));
  EXPECT_EQ(AppState.MaskState, 1) << "a start leaves the mask as it was";
  EXPECT_EQ(WindowText(AppState.hwndPassword), std::string(12, '.'));

  // Two more presses go through the short mask back to 0, which brings "typed" back.
  Command(IDC_HIDEPASSWD);
  Command(IDC_HIDEPASSWD);
  EXPECT_EQ(WindowText(AppState.hwndPassword), "typed");
}

// Even though the file is missing, the name typed in the field has already been copied into
// FileNameBuffer.
TEST_F(WindowProcedure, StartButtonClickRunsTheOperation) {
  TempFolder dir;
  SetWindowTextA(AppState.hwndFileName, (dir / "missing.txt").c_str());
  SendMessageA(AppState.hwndStart, BM_CLICK, 0, 0);
  ASSERT_EQ(RecordedBoxes.size(), 1u);
  EXPECT_EQ(RecordedBoxes[0].text, box::NotFound);
  EXPECT_EQ(std::string(AppState.FileNameBuffer), dir / "missing.txt");
}

// ---- browse: the open-file dialog, caught on this thread ---------------------------

std::string DialogChoice;  // the name typed into the dialog; empty: press Cancel

// Finds the dialog's file-name box, the one edit control among its descendants (inside
// the file-name combo box); nothing is visible yet when the dialog is activated.
BOOL CALLBACK FindNameEdit(HWND child, LPARAM found) {
  // The comparison ignores case, so the edit box is found whatever case its class name is
  // registered with.
  char className[32] = "";
  GetClassNameA(child, className, sizeof className);
  if (_stricmp(className, "Edit") == 0) {
    *reinterpret_cast<HWND*>(found) = child;
    // Returning FALSE stops the walk at the first edit control found.
    return FALSE;
  }
  return TRUE;
}

void AnswerDialog(HWND dialog) {
  // A second caught window means the dialog raised a box of its own. That box is confirmed and the
  // open-file dialog is cancelled. Both are posted, so each is handled by the dialogs' own message
  // loops after this callback returns.
  if (CaughtWindows.size() > 1) {  // a complaint of the dialog: give up on both
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    PostMessageA(CaughtWindows[0].hwnd, WM_COMMAND, IDCANCEL, 0);
    return;
  }
  if (DialogChoice.empty()) {
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    return;
  }
  HWND edit = nullptr;
  // EnumChildWindows visits all descendants, which reaches the edit nested inside the combo box.
  EnumChildWindows(dialog, FindNameEdit, reinterpret_cast<LPARAM>(&edit));
  // If no edit is found, OK is still posted with whatever name the dialog holds.
  if (edit) SetWindowTextA(edit, DialogChoice.c_str());
  PostMessageA(dialog, WM_COMMAND, IDOK, 0);
}

TEST_F(WindowProcedure, BrowseCancelledLeavesBufferAndField) {
  std::strcpy(AppState.FileNameBuffer, "keep.txt");
  SetWindowTextA(AppState.hwndFileName, "keep.txt");
  DialogChoice.clear();
  WindowCatcher catcher(AnswerDialog);
  EXPECT_EQ(Command(IDC_BROWSE, BN_CLICKED, AppState.hwndBrowse), 0);
  // Exactly one caught window means the dialog showed with no complaint, and it must be owned by
  // the main window.
  ASSERT_EQ(CaughtWindows.size(), 1u) << "the open-file dialog showed";
  EXPECT_EQ(CaughtWindows[0].owner, AppState.hwndMain);
  EXPECT_STREQ(AppState.FileNameBuffer, "keep.txt");
  EXPECT_EQ(WindowText(AppState.hwndFileName), "keep.txt");
}

TEST_F(WindowProcedure, BrowseChoiceFillsBufferAndField) {
  TempFolder dir;
  ASSERT_TRUE(WriteBytes(dir / "chosen.bin", "x"));
  DialogChoice = dir / "chosen.bin";
  WindowCatcher catcher(AnswerDialog);
  EXPECT_EQ(Command(IDC_BROWSE, BN_CLICKED, AppState.hwndBrowse), 0);
  ASSERT_EQ(CaughtWindows.size(), 1u);
  // The comparison ignores case and prints the buffer when it fails.
  EXPECT_EQ(_stricmp(AppState.FileNameBuffer, DialogChoice.c_str()), 0) << AppState.FileNameBuffer;
  EXPECT_EQ(WindowText(AppState.hwndFileName), std::string(AppState.FileNameBuffer));
}

}  // namespace
