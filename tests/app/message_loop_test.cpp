// The message loop and its keys, run in this process on a window made by start-up, and
// the placement and animation arithmetic as tables over screen sizes and random draws.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app_state.h"
#include "placement.h"

namespace {

// ---- The arithmetic -------------------------------------------------------------------

TEST(Placement, PositionsOverScreenSizes) {
  struct Case {
    int width, height, centredX, centredY, bottomY;
  };
  // Divisions truncate toward zero: 400 wide gives -35 and 301 high -9, where flooring
  // would give -36 and -10.
  const Case cases[] = {
      {1024, 768, 276, 224, 418}, {800, 600, 164, 140, 250},   {400, 300, -35, -10, -50},
      {471, 320, 0, 0, -30},      {1920, 1080, 724, 380, 730}, {1366, 301, 447, -9, -49},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_EQ(CenteredX(c.width), c.centredX);
    EXPECT_EQ(CenteredY(c.height), c.centredY);
    EXPECT_EQ(BottomY(c.height), c.bottomY);
  }
  EXPECT_EQ(TopY, 0);
}

TEST(Placement, ShakeTurnThresholds) {
  struct Case {
    int width, random, growTurn, shrinkTurn;
  };
  // The grow turn lies between a quarter and about half of the margin beside the centred
  // window, the shrink turn between a fifth and about nine twentieths of it, below zero.
  const Case cases[] = {
      {1024, 0, 69, -55},     // -276 / 5 truncates to -55, not -56
      {1024, 552, 138, -124}, // the largest remainder
      {1024, 553, 69, -55},   // wraps round to 0
      {1024, 7, 69, -55},     // 7 / 2 / 4 is 0
      {1024, 8, 70, -56},
      {1024, 32767, 69 + 140 / 8, -55 - 140 / 8},  // 32767 mod 553 = 140
      {800, 0, 41, -32},
      {800, 328, 82, -73},
      {472, 12345, 0, 0},     // one pixel to spare
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " r=" + std::to_string(c.random));
    const int spare = c.width - MainWindowWidth, margin = CenteredX(c.width);
    EXPECT_EQ(GrowTurnThreshold(spare, c.random, margin), c.growTurn);
    EXPECT_EQ(ShrinkTurnThreshold(spare, c.random, margin), c.shrinkTurn);
  }
  EXPECT_FALSE(ScreenAllowsShake(471));
  EXPECT_FALSE(ScreenAllowsShake(400));
  EXPECT_TRUE(ScreenAllowsShake(472));
}

// The offsets the animation shows for fixed thresholds, step by step.
std::vector<int> ShownOffsets(int growTurn, int shrinkTurn) {
  std::vector<int> shown;
  ShakeRecord shake = ShakeStart;
  while (AdvanceShake(shake) && shown.size() < 10000) {
    shown.push_back(shake.offset);
    TurnShake(shake, growTurn, shrinkTurn);
  }
  return shown;
}

TEST(Placement, ShakePhases) {
  struct Case {
    int growTurn, shrinkTurn, largest, smallest, last;
  };
  // The extremes of a 1024 pixel screen, and an odd and an even end of shrinking.
  const Case cases[] = {
      {69, -55, 72, -57, -1},
      {138, -124, 141, -126, 0},
      {0, 0, 3, -3, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("turns " + std::to_string(c.growTurn) + ", " + std::to_string(c.shrinkTurn));
    const std::vector<int> shown = ShownOffsets(c.growTurn, c.shrinkTurn);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), 3);
    EXPECT_EQ(shown.back(), c.last);
    int largest = shown.front(), smallest = shown.front();
    size_t turnedAt = 0, settledAt = 0;
    for (size_t i = 1; i < shown.size(); ++i) {
      largest = shown[i] > largest ? shown[i] : largest;
      smallest = shown[i] < smallest ? shown[i] : smallest;
      const int step = shown[i] - shown[i - 1];
      if (step == -3 && !turnedAt) turnedAt = i;
      if (step == 2 && !settledAt) settledAt = i;
    }
    EXPECT_EQ(largest, c.largest);
    EXPECT_EQ(smallest, c.smallest);
    // Growing and shrinking go by 3 pixels, settling by 2, in that order.
    ASSERT_GT(turnedAt, 0u);
    ASSERT_GT(settledAt, turnedAt);
    for (size_t i = 1; i < shown.size(); ++i) {
      const int step = shown[i] - shown[i - 1];
      EXPECT_EQ(step, i < turnedAt ? 3 : i < settledAt ? -3 : 2) << "at step " << i;
    }
  }
}

// ---- The loop, on a window made by start-up ---------------------------------------------

struct Move {
  int x, y, width, height;
  bool operator==(const Move& other) const {
    return x == other.x && y == other.y && width == other.width && height == other.height;
  }
};

std::string Show(const Move& m) {
  char text[64];
  std::snprintf(text, sizeof text, "(%d,%d %dx%d)", m.x, m.y, m.width, m.height);
  return text;
}

// What reached the main window's procedure while the loop ran.
std::vector<Move> Moves;
std::vector<std::string> Titles;
std::vector<std::string> Delivered;  // key and close messages, with wParam
WNDPROC Original;
bool TimedOut;

LRESULT CALLBACK Recorder(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_WINDOWPOSCHANGED: {
      const WINDOWPOS* pos = reinterpret_cast<WINDOWPOS*>(lParam);
      if (!(pos->flags & SWP_NOMOVE) || !(pos->flags & SWP_NOSIZE)) {
        RECT rect;
        GetWindowRect(hwnd, &rect);
        const Move move = {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
        if (Moves.empty() || !(Moves.back() == move)) Moves.push_back(move);
      }
      break;
    }
    case WM_SETTEXT: Titles.push_back(reinterpret_cast<const char*>(lParam)); break;
    case WM_KEYDOWN: Delivered.push_back("down " + std::to_string(wParam)); break;
    case WM_KEYUP: Delivered.push_back("up " + std::to_string(wParam)); break;
    case WM_CLOSE: Delivered.push_back("close"); break;
  }
  return CallWindowProcA(Original, hwnd, message, wParam, lParam);
}

void CALLBACK OnTimeout(HWND, UINT, UINT_PTR, DWORD) {
  TimedOut = true;
  PostQuitMessage(0);
}

Move WindowNow() {
  RECT rect;
  GetWindowRect(AppState.hwndMain, &rect);
  return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

int ScreenWidth() { return GetSystemMetrics(SM_CXSCREEN); }
int ScreenHeight() { return GetSystemMetrics(SM_CYSCREEN); }
Move Centred() { return {CenteredX(ScreenWidth()), CenteredY(ScreenHeight()), 471, 320}; }
Move Top() { return {CenteredX(ScreenWidth()), 0, 471, 320}; }
Move Bottom() { return {CenteredX(ScreenWidth()), ScreenHeight() - 350, 471, 320}; }
const Move Aside = {10, 20, 471, 320};

struct Posted {
  HWND AppStateRecord::*to;  // null: a message to the thread
  UINT message;
  WPARAM wParam;
};

class Loop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    StartUp();
    Original = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
        AppState.hwndMain, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Recorder)));
  }

  void SetUp() override {
    Drain();
    SetFocus(AppState.hwndMain);
    MoveWindow(AppState.hwndMain, Aside.x, Aside.y, Aside.width, Aside.height, TRUE);
    Moves.clear();
    Titles.clear();
    Delivered.clear();
    TimedOut = false;
  }

  // Empties the queue, the quit message included, so the next loop starts clean.
  static void Drain() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message != WM_QUIT) DispatchMessageA(&msg);
    }
  }

  // Posts the messages, then the quit message (fetched after them), and runs the loop
  // until it returns; a loop that does not end fails after a few seconds.
  static int Run(const std::vector<Posted>& messages, bool quit = true) {
    for (const Posted& p : messages) {
      if (p.to) PostMessageA(AppState.*p.to, p.message, p.wParam, 0);
      else PostThreadMessageA(GetCurrentThreadId(), p.message, p.wParam, 0);
    }
    if (quit) PostQuitMessage(0);
    const UINT_PTR timer = SetTimer(nullptr, 0, 5000, OnTimeout);
    const int result = RunMessageLoop();
    KillTimer(nullptr, timer);
    EXPECT_FALSE(TimedOut) << "the loop did not end";
    return result;
  }
};

const auto Main = &AppStateRecord::hwndMain;
const auto Password = &AppStateRecord::hwndPassword;
const auto FileName = &AppStateRecord::hwndFileName;
const auto Browse = &AppStateRecord::hwndBrowse;

TEST_F(Loop, KeysPlaceTheWindow) {
  struct Case {
    const char* what;
    Posted message;
    Move (*where)();  // null: stays aside
  };
  const Case cases[] = {
      {"PgUp down", {Main, WM_KEYDOWN, VK_PRIOR}, Top},
      {"PgUp up", {Main, WM_KEYUP, VK_PRIOR}, Top},
      {"PgDn down", {Main, WM_KEYDOWN, VK_NEXT}, Bottom},
      {"PgDn up", {Main, WM_KEYUP, VK_NEXT}, Bottom},
      {"Home down", {Main, WM_KEYDOWN, VK_HOME}, Centred},
      {"Home up", {Main, WM_KEYUP, VK_HOME}, Centred},
      {"a key to a button", {Browse, WM_KEYDOWN, VK_PRIOR}, Top},
      {"another key", {Main, WM_KEYDOWN, 'A'}, nullptr},
      // Only wParam is read: a message to the thread that carries 33 moves it too...
      {"thread message", {nullptr, WM_USER, VK_PRIOR}, Top},
      // ...while one for the window goes to the dialog manager, which handles it.
      {"character to the window", {Main, WM_CHAR, VK_PRIOR}, nullptr},
  };
  for (const Case& c : cases) {
    SetUp();
    EXPECT_EQ(Run({c.message}), 0);
    const Move expected = c.where ? c.where() : Aside;
    EXPECT_EQ(Show(WindowNow()), Show(expected)) << c.what;
  }
}

TEST_F(Loop, KeysReachTheWindowAfterActing) {
  EXPECT_EQ(Run({{Main, WM_KEYDOWN, VK_PRIOR}, {Main, WM_KEYUP, VK_PRIOR}}), 0);
  const std::vector<std::string> delivered = {"down 33", "up 33"};
  EXPECT_EQ(Delivered, delivered);
  ASSERT_EQ(Moves.size(), 1u);  // the key-up's move changes nothing
  EXPECT_EQ(Show(Moves[0]), Show(Top()));
}

TEST_F(Loop, EditFieldsKeepTheirKeys) {
  struct Case {
    HWND AppStateRecord::*focus;
    bool moves;
  };
  const Case cases[] = {{Password, false}, {FileName, false}, {Browse, true}};
  const WPARAM keys[] = {VK_HOME, VK_NEXT, VK_PRIOR, VK_END};
  for (const Case& c : cases) {
    for (WPARAM key : keys) {
      SetUp();
      SetFocus(AppState.*c.focus);
      ASSERT_EQ(GetFocus(), AppState.*c.focus);
      EXPECT_EQ(Run({{c.focus, WM_KEYDOWN, key}}), 0);
      const std::string what = "key " + std::to_string(key) + " with the focus in control " +
                               std::to_string(GetDlgCtrlID(AppState.*c.focus));
      if (c.moves) {
        EXPECT_NE(Show(WindowNow()), Show(Aside)) << what;
      } else {
        EXPECT_EQ(Show(WindowNow()), Show(Aside)) << what;
        EXPECT_TRUE(Moves.empty()) << what;
        EXPECT_TRUE(Titles.empty()) << what;
      }
    }
  }
}

TEST_F(Loop, EscEndsAtOnceWhereverTheFocusIs) {
  struct Case {
    const char* what;
    HWND AppStateRecord::*focus;
    UINT message;
  };
  const Case cases[] = {
      {"Esc down", Main, WM_KEYDOWN},
      {"Esc up alone", Main, WM_KEYUP},
      {"Esc in the password field", Password, WM_KEYDOWN},
      {"Esc in the file-name field", FileName, WM_KEYDOWN},
  };
  for (const Case& c : cases) {
    SetUp();
    SetFocus(AppState.*c.focus);
    // Nothing after Esc is fetched: the PgUp behind it stays in the queue.
    EXPECT_EQ(Run({{c.focus, c.message, VK_ESCAPE}, {Main, WM_KEYDOWN, VK_PRIOR}}, false), 0)
        << c.what;
    EXPECT_FALSE(TimedOut) << c.what;
    const std::vector<std::string> delivered = {"close"};  // the key itself is not dispatched
    EXPECT_EQ(Delivered, delivered) << c.what;
    EXPECT_EQ(Show(WindowNow()), Show(Aside)) << c.what;
    MSG msg;
    EXPECT_TRUE(PeekMessageA(&msg, AppState.hwndMain, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE))
        << c.what;
  }
}

TEST_F(Loop, CloseBoxEndsThroughTheQuitMessage) {
  EXPECT_EQ(Run({{Main, WM_SYSCOMMAND, SC_CLOSE}}, false), 0);
  const std::vector<std::string> delivered = {"close"};
  EXPECT_EQ(Delivered, delivered);
  EXPECT_TRUE(IsWindow(AppState.hwndMain));  // closing does not destroy the window
}

TEST_F(Loop, EndShakesOnKeyDownAndAgainOnKeyUp) {
  if (!ScreenAllowsShake(ScreenWidth())) GTEST_SKIP() << "the screen is too narrow to shake";
  EXPECT_EQ(Run({{Main, WM_KEYDOWN, VK_END}, {Main, WM_KEYUP, VK_END}}), 0);
  const std::string shaking = " SHeeT!!! oH sHEet!!!! Ou shEEt!!!!!";
  const std::string standard = "Kavrel Veltrax v.2006_01_10_1445";
  const std::vector<std::string> titles = {shaking, standard, shaking, standard};
  EXPECT_EQ(Titles, titles);
  EXPECT_EQ(Show(WindowNow()), Show(Centred()));
  const std::vector<std::string> delivered = {"down 35", "up 35"};
  EXPECT_EQ(Delivered, delivered);
}

// The animation step by step, as the rules read, with the same unseeded random sequence:
// a reference for the moves ShakeWindow makes.
std::vector<Move> ReferenceShake() {
  const int W = ScreenWidth(), H = ScreenHeight();
  std::vector<Move> moves;
  int state = 1, offset = 0;  // growing
  for (;;) {
    offset += state == 1 ? 3 : state == 0 ? -3 : 2;
    if (offset > 0 && state == 2) break;
    moves.push_back({(W - 471) / 2 - offset, (H - 320) / 2 - offset, 471 + 2 * offset,
                     320 + 2 * offset});
    const int r1 = std::rand();
    const int t1 = ((r1 % (W - 471)) / 2) / 4 + ((W - 471) / 2) / 4;
    if (offset > t1 && state == 1) state = 0;
    const int r2 = std::rand();
    const int t2 = (-((W - 471) / 2)) / 5 - ((r2 % (W - 471)) / 2) / 4;
    if (offset < t2 && state == 0) state = 2;
  }
  moves.push_back({(W - 471) / 2, (H - 320) / 2, 471, 320});
  return moves;
}

TEST_F(Loop, ShakeFollowsTheRandomSequence) {
  if (!ScreenAllowsShake(ScreenWidth())) GTEST_SKIP() << "the screen is too narrow to shake";
  // From aside, so that the closing move back to the centre is seen to happen.
  ASSERT_EQ(Show(WindowNow()), Show(Aside));
  std::srand(1);  // the state of a program that never seeds
  ShakeWindow();
  std::srand(1);
  std::vector<Move> expected = ReferenceShake();
  if (expected.size() > 1 && expected[expected.size() - 2] == expected.back()) {
    expected.pop_back();  // the closing centring changes nothing after an offset of 0
  }
  std::vector<std::string> e, a;
  for (const Move& m : expected) e.push_back(Show(m));
  for (const Move& m : Moves) a.push_back(Show(m));
  EXPECT_EQ(e, a);
  EXPECT_EQ(Show(WindowNow()), Show(Centred()));
}

}  // namespace
