// The files the system hands the program: the first path of its command line, and the
// first file dropped onto the window, each shown in the file-name field and kept in the
// buffer; paths the field cannot hold leave both as they were.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

#include "app_test_support.h"

using namespace test_support;

namespace {

class FileArgument : public testing::Test {
 protected:
  void SetUp() override { CreateMainWindow(true, false); }
  void TearDown() override { DestroyMainWindow(); }
};

// The buffer and the field, which must agree.
std::string Shown() {
  const std::string field = WindowText(AppState.hwndFileName);
  EXPECT_EQ(field, AppState.FileNameBuffer) << "the field and the buffer differ";
  return field;
}

// A drop of these files, as the shell makes it: a DROPFILES header, then the wide
// paths, each ended by a NUL, and one more NUL.
HDROP MakeDrop(const std::vector<std::wstring>& paths) {
  std::size_t characters = 1;
  for (const std::wstring& path : paths) characters += path.size() + 1;
  const HGLOBAL memory =
      GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + characters * sizeof(wchar_t));
  DROPFILES* header = static_cast<DROPFILES*>(GlobalLock(memory));
  header->pFiles = sizeof(DROPFILES);
  header->fWide = TRUE;
  wchar_t* next = reinterpret_cast<wchar_t*>(header + 1);
  for (const std::wstring& path : paths) {
    std::memcpy(next, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
    next += path.size() + 1;
  }
  GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}

const std::wstring LongestPath = L"C:\\" + std::wstring(FileNameCapacity - 4, L'a');

struct PathCase {
  const char* name;
  std::wstring commandLine;
  const char* shown;  // null: the initial text stays
};

const PathCase CommandLines[] = {
    {"a plain path", L"KavrelVeltrax.exe C:\\docs\\plan.txt", "C:\\docs\\plan.txt"},
    {"quoted, with spaces", L"\"C:\\Program Files\\KV\\KavrelVeltrax.exe\" \"C:\\my docs\\a b.txt\"",
     "C:\\my docs\\a b.txt"},
    {"the first of several", L"KavrelVeltrax.exe first.txt second.txt", "first.txt"},
    {"Cyrillic, in Windows-1251", L"KavrelVeltrax.exe C:\\Документы\\план.txt",
     "C:\\\xC4\xEE\xEA\xF3\xEC\xE5\xED\xF2\xFB\\\xEF\xEB\xE0\xED.txt"},
    {"the longest that fits", L"KavrelVeltrax.exe " + LongestPath, nullptr},
    {"one character too long", L"KavrelVeltrax.exe " + LongestPath + L"b", "file.txt"},
    {"outside the code page, no short form", L"KavrelVeltrax.exe C:\\nowhere\\日本.txt",
     "file.txt"},
    {"no argument", L"KavrelVeltrax.exe", "file.txt"},
    {"an empty argument", L"KavrelVeltrax.exe \"\"", "file.txt"},
};

TEST_F(FileArgument, CommandLineFillsTheField) {
  const std::string longest(LongestPath.begin(), LongestPath.end());
  for (const PathCase& c : CommandLines) {
    SCOPED_TRACE(c.name);
    std::strcpy(AppState.FileNameBuffer, "file.txt");
    SetWindowTextA(AppState.hwndFileName, "file.txt");
    TakeFileFromCommandLine(c.commandLine.c_str());
    EXPECT_EQ(Shown(), c.shown ? c.shown : longest);
  }
}

// Before start-up there is no field yet: the buffer alone takes the path, and start-up
// shows it in place of the initial text.
TEST(FileArgumentBeforeStartUp, FillsTheBufferOnly) {
  std::memset(&AppState, 0, sizeof AppState);
  std::strcpy(AppState.FileNameBuffer, "file.txt");
  EXPECT_TRUE(TakeFileFromCommandLine(L"KavrelVeltrax.exe D:\\in.bin"));
  EXPECT_STREQ(AppState.FileNameBuffer, "D:\\in.bin");
  std::memset(&AppState, 0, sizeof AppState);
}

TEST_F(FileArgument, DroppedFilesFillTheField) {
  struct DropCase {
    const char* name;
    std::vector<std::wstring> paths;
    const char* shown;
  };
  const DropCase drops[] = {
      {"one file", {L"C:\\in\\report.pdf_code"}, "C:\\in\\report.pdf_code"},
      {"the first of several", {L"C:\\a.txt", L"C:\\b.txt", L"C:\\c.txt"}, "C:\\a.txt"},
      {"Cyrillic", {L"C:\\план.txt"}, "C:\\\xEF\xEB\xE0\xED.txt"},
      {"too long for the field", {LongestPath + L"b"}, "C:\\\xEF\xEB\xE0\xED.txt"},
      {"outside the code page", {L"C:\\nowhere\\日本.txt"}, "C:\\\xEF\xEB\xE0\xED.txt"},
  };
  for (const DropCase& c : drops) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SendMessageA(AppState.hwndMain, WM_DROPFILES,
                           reinterpret_cast<WPARAM>(MakeDrop(c.paths)), 0),
              0);
    EXPECT_EQ(Shown(), c.shown);
  }
  // Nothing else follows a drop: the mode and the password stay.
  EXPECT_EQ(AppState.EncodeMode, 1);
  EXPECT_STREQ(AppState.PasswordBuffer, "MYSECRET");
}

}  // namespace
