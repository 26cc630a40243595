// The real KavrelVeltrax.exe driven from outside: each case starts a fresh process, finds
// its window, posts key and close messages to it as the keyboard would and reads the window
// back. Run once per screen size: --screen=WIDTHxHEIGHT names the screen it must find.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "program_process.h"

namespace {

using e2e::Patience;
using e2e::WaitFor;

const char Title[] = "Kavrel Veltrax v.2006_01_10_1445";
const char ShakeTitle[] = " SHeeT!!! oH sHEet!!!! Ou shEEt!!!!!";
const int Width = 471, Height = 320;

// Where the program must put its window on each screen, and how far the animation may
// reach beyond the standard rectangle there.
struct Screen {
  int width, height;
  int centredX, centredY, bottomY;
  int largestOffset, smallestOffset;
};
const Screen Screens[] = {
    {1024, 768, 276, 224, 418, 141, -126},
    {800, 600, 164, 140, 250, 84, -75},
    // Narrower than the window: x truncates toward zero, and End only centres it.
    {400, 300, -35, -10, -50, 0, 0},
};
const Screen* Expected;

struct Rect {
  int x, y, width, height;
};

std::string Show(const Rect& r) {
  char text[64];
  std::snprintf(text, sizeof text, "(%d,%d %dx%d)", r.x, r.y, r.width, r.height);
  return text;
}

Rect RectOf(HWND hwnd) {
  RECT rect = {0, 0, 0, 0};
  GetWindowRect(hwnd, &rect);
  return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

std::string TitleOf(HWND hwnd) {
  char text[128] = "";
  GetWindowTextA(hwnd, text, sizeof text);
  return text;
}

// The window's standard size, unless the screen is too small for it: then the system
// holds a window to its largest tracking size (the screen and a little more).
int Wide() {
  const int most = GetSystemMetrics(SM_CXMAXTRACK);
  return Width < most ? Width : most;
}
int High() {
  const int most = GetSystemMetrics(SM_CYMAXTRACK);
  return Height < most ? Height : most;
}
Rect Centred() { return {Expected->centredX, Expected->centredY, Wide(), High()}; }
Rect Top() { return {Expected->centredX, 0, Wide(), High()}; }
Rect Bottom() { return {Expected->centredX, Expected->bottomY, Wide(), High()}; }

// One running copy of the program.
class Program : public ::testing::Test {
 protected:
  PROCESS_INFORMATION process = {};
  HWND main = nullptr;
  DWORD thread = 0;

  void SetUp() override { ASSERT_TRUE(e2e::StartProgram(Title, &process, &main, &thread)); }

  void TearDown() override { e2e::EndProgram(&process); }

  HWND Control(const char* className, bool readOnly) {
    for (HWND child = FindWindowExA(main, nullptr, className, nullptr); child;
         child = FindWindowExA(main, child, className, nullptr)) {
      const bool isReadOnly = (GetWindowLongPtrA(child, GWL_STYLE) & ES_READONLY) != 0;
      if (isReadOnly == readOnly) return child;
    }
    return nullptr;
  }

  HWND Focus() {
    GUITHREADINFO info;
    std::memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    GetGUIThreadInfo(thread, &info);
    return info.hwndFocus;
  }

  // A click into a control, which takes the focus there; waits until it has.
  void ClickInto(HWND control) {
    PostMessageA(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
    PostMessageA(control, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
    ASSERT_TRUE(WaitFor([&] { return Focus() == control; })) << "the click took no focus";
  }

  // Both halves of one key press, to the window that has the focus.
  void Press(HWND to, WPARAM key) {
    PostMessageA(to, WM_KEYDOWN, key, 1);
    PostMessageA(to, WM_KEYUP, key, 1 | (3u << 30));
  }

  bool PlacedAt(const Rect& expected) {
    return WaitFor([&] { return Show(RectOf(main)) == Show(expected); });
  }

  // Waits for the program to end and returns its exit code, or -1 if it went on.
  long Ended() { return e2e::ExitCodeWhenEnded(process); }

  // Watches one run of the animation: from its title appearing until the window stands
  // at its standard place with the standard title again. Every rectangle seen on the way
  // must reach equally far beyond the centred one on all four sides, within the bounds;
  // only before its first move may the window still stand where it was.
  void WatchShake(const Rect& before, int* largest, int* smallest) {
    *largest = 0;
    *smallest = 0;
    ASSERT_TRUE(WaitFor([&] { return TitleOf(main) == ShakeTitle; }))
        << "the animation's title did not show";
    std::vector<std::string> strays;
    const Rect centred = Centred();
    ASSERT_TRUE(WaitFor([&] {
      const Rect now = RectOf(main);
      const std::string title = TitleOf(main);
      if (*largest == 0 && *smallest == 0 && Show(now) == Show(before)) return false;
      const int offset = centred.x - now.x;
      if (now.y != centred.y - offset || now.width != Width + 2 * offset ||
          now.height != Height + 2 * offset || offset > Expected->largestOffset ||
          offset < Expected->smallestOffset) {
        if (strays.size() < 10) strays.push_back(Show(now));
      }
      *largest = offset > *largest ? offset : *largest;
      *smallest = offset < *smallest ? offset : *smallest;
      return title == Title && Show(now) == Show(centred);
    })) << "the animation did not end centred with the standard title; now "
        << Show(RectOf(main)) << " \"" << TitleOf(main) << "\"";
    EXPECT_TRUE(strays.empty()) << "off-centre or out of bounds: " << strays.front();
  }
};

TEST_F(Program, StartsCentredOnTheExpectedScreen) {
  ASSERT_EQ(GetSystemMetrics(SM_CXSCREEN), Expected->width);
  ASSERT_EQ(GetSystemMetrics(SM_CYSCREEN), Expected->height);
  EXPECT_EQ(Show(RectOf(main)), Show(Centred()));
  EXPECT_EQ(TitleOf(main), Title);
}

TEST_F(Program, HomePgUpPgDnPlaceTheWindow) {
  struct Step {
    const char* key;
    WPARAM code;
    Rect (*where)();
  };
  const Step steps[] = {{"PgUp", VK_PRIOR, Top},   {"PgDn", VK_NEXT, Bottom},
                        {"Home", VK_HOME, Centred}, {"PgDn", VK_NEXT, Bottom},
                        {"PgUp", VK_PRIOR, Top}};
  for (const Step& step : steps) {
    Press(main, step.code);
    EXPECT_TRUE(PlacedAt(step.where()))
        << step.key << ": expected " << Show(step.where()) << ", got " << Show(RectOf(main));
  }
}

TEST_F(Program, EndShakesOnKeyDownAndAgainOnKeyUp) {
  Press(main, VK_PRIOR);  // away from the centre first
  ASSERT_TRUE(PlacedAt(Top()));
  if (Expected->width <= Width) {
    // No room to shake in: End puts the window back in its place and nothing more.
    Press(main, VK_END);
    std::string titles;
    EXPECT_TRUE(WaitFor([&] {
      if (TitleOf(main) != Title) titles = TitleOf(main);
      return Show(RectOf(main)) == Show(Centred());
    })) << "End did not centre the window: " << Show(RectOf(main));
    EXPECT_EQ(titles, "") << "the title changed";
    return;
  }
  int largest, smallest;
  for (UINT half : {WM_KEYDOWN, WM_KEYUP}) {
    PostMessageA(main, half, VK_END, half == WM_KEYDOWN ? 1 : 1 | (3u << 30));
    WatchShake(half == WM_KEYDOWN ? Top() : Centred(), &largest, &smallest);
    const char* which = half == WM_KEYDOWN ? "key-down" : "key-up";
    EXPECT_GT(largest, 0) << which << ": the window did not grow";
    EXPECT_LT(smallest, 0) << which << ": the window did not shrink";
  }
  // Still running and answering.
  DWORD_PTR answer;
  EXPECT_TRUE(SendMessageTimeoutA(main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, Patience, &answer));
}

TEST_F(Program, EditFieldsKeepThePlacementKeys) {
  const HWND fileName = Control("Edit", true);
  const HWND password = Control("Edit", false);
  ASSERT_TRUE(fileName && password);
  Press(main, VK_PRIOR);
  ASSERT_TRUE(PlacedAt(Top()));

  // The keys go to the focused field; a click into the other field afterwards tells when
  // the program has taken them all, as messages are fetched in the order they were posted.
  const struct {
    HWND focus, next;
    const char* name;
  } fields[] = {{password, fileName, "password"}, {fileName, password, "file name"}};
  for (const auto& field : fields) {
    ClickInto(field.focus);
    for (WPARAM key : {VK_HOME, VK_NEXT, VK_END, VK_PRIOR}) Press(field.focus, key);
    ClickInto(field.next);
    EXPECT_EQ(Show(RectOf(main)), Show(Top())) << "focus in the " << field.name << " field";
    EXPECT_EQ(TitleOf(main), Title) << "focus in the " << field.name << " field";
  }
  // Esc ends the program even from a field.
  PostMessageA(password, WM_KEYDOWN, VK_ESCAPE, 1);
  EXPECT_EQ(Ended(), 0);
}

// Each way of ending, in a fresh program: the exit code is 0.
struct Ending {
  const char* what;
  UINT message;
  WPARAM wParam;
};

class Ends : public Program, public ::testing::WithParamInterface<Ending> {};

TEST_P(Ends, WithExitCodeZero) {
  PostMessageA(main, GetParam().message, GetParam().wParam, 0);
  EXPECT_EQ(Ended(), 0) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(Keys, Ends,
                         ::testing::Values(Ending{"Esc key-down", WM_KEYDOWN, VK_ESCAPE},
                                           Ending{"Esc key-up alone", WM_KEYUP, VK_ESCAPE},
                                           Ending{"close box", WM_SYSCOMMAND, SC_CLOSE}));

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const char* screen = "1024x768";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--screen=", 9) == 0) screen = argv[i] + 9;
  }
  for (const Screen& s : Screens) {
    if (std::to_string(s.width) + "x" + std::to_string(s.height) == screen) Expected = &s;
  }
  if (!Expected) {
    std::fprintf(stderr, "unknown screen %s (1024x768, 800x600 or 400x300)\n", screen);
    return 2;
  }
  return RUN_ALL_TESTS();
}
