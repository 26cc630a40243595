// The password prompt of veltrax.exe on a real console: keys typed as the console's
// wide characters give the password in the ANSI code page (Windows-1251 here), the
// bytes the window program takes from its field, whatever the console's own code page.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "terminal.h"

namespace {

// Puts keys into the console's input as if they were typed, then Enter.
void Type(HANDLE input, const wchar_t* text) {
  std::wstring keys = std::wstring(text) + L"\r";
  for (wchar_t c : keys) {
    INPUT_RECORD records[2];
    std::memset(records, 0, sizeof records);
    for (int i = 0; i < 2; ++i) {
      records[i].EventType = KEY_EVENT;
      records[i].Event.KeyEvent.bKeyDown = i == 0;
      records[i].Event.KeyEvent.wRepeatCount = 1;
      records[i].Event.KeyEvent.wVirtualKeyCode = c == L'\r' ? VK_RETURN : 0;
      records[i].Event.KeyEvent.uChar.UnicodeChar = c;
    }
    DWORD written = 0;
    WriteConsoleInputW(input, records, 2, &written);
  }
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
    out += ' ';
  }
  return out;
}

class ConsolePassword : public testing::Test {
 protected:
  void SetUp() override {
    FreeConsole();
    ASSERT_TRUE(AllocConsole()) << "no console can be made here";
    input = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(input, INVALID_HANDLE_VALUE);
    DWORD mode = 0;
    ASSERT_TRUE(GetConsoleMode(input, &mode))
        << "the console does not work (under Wine it needs a display)";
  }
  void TearDown() override {
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
    FreeConsole();
  }
  HANDLE input = INVALID_HANDLE_VALUE;
};

TEST_F(ConsolePassword, TypedTextComesInTheAnsiCodePage) {
  ASSERT_EQ(GetACP(), 1251u) << "the test expects the Russian ANSI code page";
  struct Case {
    UINT consoleCodePage;
    const wchar_t* typed;
    const char* expected;  // Windows-1251 bytes
  };
  const Case cases[] = {
      {866, L"пароль", "\xEF\xE0\xF0\xEE\xEB\xFC"},     // the usual Russian console
      {65001, L"Пароль 1", "\xCF\xE0\xF0\xEE\xEB\xFC 1"},  // a UTF-8 console
      {1251, L"MYSECRET", "MYSECRET"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.consoleCodePage);
    SetConsoleCP(c.consoleCodePage);
    Type(input, c.typed);
    char line[64];
    std::size_t length = 0;
    int error = 0;
    ASSERT_EQ(ReadHiddenLine("Password: ", line, sizeof line, &length, &error), HiddenLineOk)
        << "error " << error;
    EXPECT_EQ(Hex(std::string(line, length)), Hex(c.expected));
  }
}

TEST_F(ConsolePassword, ACharacterOutsideTheAnsiCodePageIsRefused) {
  Type(input, L"日本");
  char line[64];
  std::size_t length = 0;
  int error = 0;
  EXPECT_EQ(ReadHiddenLine("Password: ", line, sizeof line, &length, &error), HiddenLineFailed);
  EXPECT_EQ(error, ERROR_NO_UNICODE_TRANSLATION);
}

// --password-file - typed at the console: standard input is read as the prompt reads,
// and a standard input that is no console is not taken for one.
TEST_F(ConsolePassword, StandardInputThatIsTheConsoleIsReadHidden) {
  const HANDLE before = GetStdHandle(STD_INPUT_HANDLE);
  SetStdHandle(STD_INPUT_HANDLE, input);
  Type(input, L"MYSECRET");
  char line[64];
  std::size_t length = 0;
  int error = 0;
  EXPECT_EQ(ReadHiddenStandardInput("Password: ", line, sizeof line, &length, &error),
            HiddenLineOk) << "error " << error;
  EXPECT_EQ(std::string(line, length), "MYSECRET");

  const HANDLE nothing = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(nothing, INVALID_HANDLE_VALUE);
  SetStdHandle(STD_INPUT_HANDLE, nothing);
  EXPECT_EQ(ReadHiddenStandardInput("Password: ", line, sizeof line, &length, &error),
            HiddenLineNoTerminal);
  SetStdHandle(STD_INPUT_HANDLE, before);
  CloseHandle(nothing);
}

}  // namespace
