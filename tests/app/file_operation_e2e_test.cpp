// The real KavrelVeltrax.exe driven from outside as a user would code a file: the file
// chosen through the open-file dialog, a password typed into its field, the start button
// pressed, the message box read and closed; the output checked against CodeBuffer and
// against the command-line tool veltrax.exe that stands beside it.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "box_texts.h"
#include "code_buffer.h"
#include "program_process.h"
#include "resource.h"
#include "test_files.h"
#include "texts.h"

namespace {

using e2e::Beside;
using e2e::Patience;
using e2e::WaitFor;
using test_support::ReadBytes;
using test_support::TempFolder;
using test_support::WriteBytes;

// A window's text through WM_GETTEXT, which reaches into the other process (edit
// controls keep their text where GetWindowTextA does not look).
std::string TextOf(HWND hwnd) {
  char text[1024] = "";
  DWORD_PTR length = 0;
  SendMessageTimeoutA(hwnd, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                      SMTO_ABORTIFHUNG, Patience, &length);
  return std::string(text, length < sizeof text ? length : 0);
}

std::string ClassOf(HWND hwnd) {
  char name[64] = "";
  GetClassNameA(hwnd, name, sizeof name);
  return name;
}

std::string Coded(std::string data, const char* password, bool encode) {
  CodeBuffer(reinterpret_cast<std::uint8_t*>(&data[0]), static_cast<std::uint32_t>(data.size()),
             password, encode ? 1 : 0);
  return data;
}

// Runs veltrax.exe with the password in its environment; its exit code, or -1.
long RunTool(const std::string& arguments, const char* password) {
  SetEnvironmentVariableA("VELTRAX_E2E_PASSWORD", password);
  std::string command = "\"" + Beside("veltrax.exe") + "\" " + arguments;
  STARTUPINFOA startup;
  std::memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION tool;
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &tool)) {
    return -1;
  }
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(tool.hProcess, Patience) == WAIT_OBJECT_0) {
    GetExitCodeProcess(tool.hProcess, &code);
  } else {
    TerminateProcess(tool.hProcess, 1);
  }
  CloseHandle(tool.hThread);
  CloseHandle(tool.hProcess);
  return static_cast<long>(code);
}

// What the user saw in a message box.
struct Box {
  std::string text, caption;
  HWND owner;
};

struct DialogSearch {
  DWORD process;
  HWND found;
};

BOOL CALLBACK FindDialog(HWND hwnd, LPARAM search) {
  DialogSearch* s = reinterpret_cast<DialogSearch*>(search);
  DWORD process = 0;
  GetWindowThreadProcessId(hwnd, &process);
  if (process == s->process && ClassOf(hwnd) == "#32770" && IsWindowVisible(hwnd)) {
    s->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK FindEdit(HWND child, LPARAM found) {
  if (_stricmp(ClassOf(child).c_str(), "Edit") == 0) {
    *reinterpret_cast<HWND*>(found) = child;
    return FALSE;
  }
  return TRUE;
}

class Program : public ::testing::Test {
 protected:
  PROCESS_INFORMATION process = {};
  HWND main = nullptr;
  DWORD thread = 0;
  TempFolder folder;

  void SetUp() override { ASSERT_TRUE(e2e::StartProgram(TitleText, &process, &main, &thread)); }

  void TearDown() override { e2e::EndProgram(&process); }

  std::string In(const char* name) const { return folder / name; }

  HWND FileNameField() {
    for (HWND child = FindWindowExA(main, nullptr, "Edit", nullptr); child;
         child = FindWindowExA(main, child, "Edit", nullptr)) {
      if (GetWindowLongPtrA(child, GWL_STYLE) & ES_READONLY) return child;
    }
    return nullptr;
  }

  // A click on a button of the main window, as the mouse would give it.
  void Click(int id) { PostMessageA(GetDlgItem(main, id), BM_CLICK, 0, 0); }

  // The program's visible dialog or message box, once it shows.
  HWND WaitForDialog() {
    DialogSearch search = {process.dwProcessId, nullptr};
    WaitFor([&] {
      search.found = nullptr;
      EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&search));
      return search.found != nullptr;
    });
    return search.found;
  }

  bool DialogGone(HWND dialog) {
    return WaitFor([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); });
  }

  // Browse, type the path into the open-file dialog's name box, press its Open button.
  void Choose(const std::string& path) {
    Click(IDC_BROWSE);
    HWND dialog = WaitForDialog();
    ASSERT_NE(dialog, nullptr) << "the open-file dialog did not show";
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), main);
    HWND edit = nullptr;
    EnumChildWindows(dialog, FindEdit, reinterpret_cast<LPARAM>(&edit));
    ASSERT_NE(edit, nullptr) << "the dialog has no name box";
    DWORD_PTR ignored;
    SendMessageTimeoutA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()),
                        SMTO_ABORTIFHUNG, Patience, &ignored);
    PostMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    ASSERT_TRUE(DialogGone(dialog)) << "the dialog did not close";
    ASSERT_TRUE(WaitFor([&] { return _stricmp(TextOf(FileNameField()).c_str(), path.c_str()) == 0; }))
        << "the file-name field shows \"" << TextOf(FileNameField()) << "\"";
  }

  // Replaces the password field's text by typing, key by key.
  void TypePassword(const std::string& password) {
    HWND field = GetDlgItem(main, IDC_PASSWD);
    PostMessageA(field, EM_SETSEL, 0, -1);
    PostMessageA(field, WM_CHAR, VK_BACK, 1);  // the backspace key clears the selection
    for (char c : password) PostMessageA(field, WM_CHAR, static_cast<unsigned char>(c), 1);
    ASSERT_TRUE(WaitFor([&] { return TextOf(field) == password; }))
        << "the field shows \"" << TextOf(field) << "\"";
  }

  // Presses start and reads the one box that follows, then presses its OK.
  Box Start() {
    Click(IDC_START);
    HWND box = WaitForDialog();
    if (!box) return Box{"<no box>", "", nullptr};
    char text[512] = "";
    SendDlgItemMessageA(box, 0xFFFF, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    Box seen{text, TextOf(box), GetWindow(box, GW_OWNER)};
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    DialogGone(box);
    return seen;
  }

  long Closed() {
    PostMessageA(main, WM_CLOSE, 0, 0);
    return e2e::ExitCodeWhenEnded(process);
  }
};

std::string Pattern(std::size_t size) {
  std::string data(size, '\0');
  std::uint32_t x = 12345;
  for (char& c : data) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 23);
  }
  return data;
}

TEST_F(Program, EncodesAndDecodesAChosenFile) {
  const std::string plain = Pattern(300000);
  ASSERT_TRUE(WriteBytes(In("plan.txt"), plain));
  const char* password = "пароль 1";  // Windows-1251 bytes, as typed on a Russian keyboard

  ASSERT_NO_FATAL_FAILURE(Choose(In("plan.txt")));
  ASSERT_NO_FATAL_FAILURE(TypePassword(password));
  Box box = Start();
  EXPECT_EQ(box.text, box::Encoded);
  EXPECT_EQ(box.caption, box::FinishedCaption);
  EXPECT_EQ(box.owner, main);
  const std::string coded = ReadBytes(In("plan.txt_code"));
  EXPECT_TRUE(coded == Coded(plain, password, true)) << coded.size() << " bytes coded";
  // The command-line tool decodes what the window encoded (with --no-check: the plain
  // bytes are a pattern, not the text that the name promises).
  EXPECT_EQ(RunTool("decode --no-check --password-env VELTRAX_E2E_PASSWORD -o \"" +
                        In("by-tool.txt") + "\" \"" + In("plan.txt_code") + "\"",
                    password),
            0);
  EXPECT_TRUE(ReadBytes(In("by-tool.txt")) == plain) << "veltrax.exe decoded other bytes";

  ASSERT_TRUE(MoveFileA(In("plan.txt").c_str(), In("original.txt").c_str()));
  Click(IDC_DECODE);
  ASSERT_TRUE(WaitFor([&] { return TextOf(GetDlgItem(main, IDC_START)) == StartDecodingText; }));
  ASSERT_NO_FATAL_FAILURE(Choose(In("plan.txt_code")));
  box = Start();
  EXPECT_EQ(box.text, box::Decoded);
  EXPECT_EQ(box.owner, main);
  EXPECT_TRUE(ReadBytes(In("plan.txt")) == plain) << "decoding did not restore the file";

  EXPECT_EQ(Closed(), 0);
}

// The same round trip with the file given on the command line (as the Send to entry and
// a drop on the icon give it), one start of the program for each direction: the open-file
// dialog stays out of it. The 32-bit build's test under emulation runs this one, where the
// shell's dialog takes minutes to open and now and then crashes the emulator.
class ProgramGivenAFile : public Program {
 protected:
  void SetUp() override {}

  void StartWith(const std::string& path) {
    e2e::EndProgram(&process);
    ASSERT_TRUE(e2e::StartProgram(TitleText, &process, &main, &thread, "\"" + path + "\""));
    ASSERT_TRUE(WaitFor([&] { return TextOf(FileNameField()) == path; }))
        << "the file-name field shows \"" << TextOf(FileNameField()) << "\"";
  }
};

TEST_F(ProgramGivenAFile, EncodesAndDecodesIt) {
  const std::string plain = Pattern(300000);
  ASSERT_TRUE(WriteBytes(In("plan.txt"), plain));
  const char* password = "пароль 1";

  ASSERT_NO_FATAL_FAILURE(StartWith(In("plan.txt")));
  ASSERT_NO_FATAL_FAILURE(TypePassword(password));
  Box box = Start();
  EXPECT_EQ(box.text, box::Encoded);
  EXPECT_EQ(box.owner, main);
  EXPECT_TRUE(ReadBytes(In("plan.txt_code")) == Coded(plain, password, true)) << "not coded as the format says";
  EXPECT_EQ(Closed(), 0);

  ASSERT_TRUE(MoveFileA(In("plan.txt").c_str(), In("original.txt").c_str()));
  ASSERT_NO_FATAL_FAILURE(StartWith(In("plan.txt_code")));
  Click(IDC_DECODE);
  ASSERT_TRUE(WaitFor([&] { return TextOf(GetDlgItem(main, IDC_START)) == StartDecodingText; }));
  ASSERT_NO_FATAL_FAILURE(TypePassword(password));
  box = Start();
  EXPECT_EQ(box.text, box::Decoded);
  EXPECT_EQ(box.owner, main);
  EXPECT_TRUE(ReadBytes(In("plan.txt")) == plain) << "decoding did not restore the file";
  EXPECT_EQ(Closed(), 0);
}

TEST_F(Program, AMaskedPasswordCodesWithWhatWasTyped) {
  ASSERT_TRUE(WriteBytes(In("note.txt"), "a short note"));
  ASSERT_NO_FATAL_FAILURE(Choose(In("note.txt")));
  ASSERT_NO_FATAL_FAILURE(TypePassword("typed"));
  HWND field = GetDlgItem(main, IDC_PASSWD);
  Click(IDC_HIDEPASSWD);
  ASSERT_TRUE(WaitFor([&] { return TextOf(field) == std::string(12, '.'); }))
      << "the field shows \"" << TextOf(field) << "\"";

  const Box box = Start();
  EXPECT_EQ(box.text, box::Encoded);
  EXPECT_TRUE(ReadBytes(In("note.txt_code")) == Coded("a short note", "typed", true))
      << "not coded with the typed password";
  EXPECT_EQ(Closed(), 0);
}

TEST_F(Program, FailuresAreReportedInTheirBoxes) {
  ASSERT_TRUE(WriteBytes(In("empty.txt"), ""));
  ASSERT_TRUE(WriteBytes(In("plan.txt"), "data"));

  ASSERT_NO_FATAL_FAILURE(Choose(In("empty.txt")));
  Box box = Start();
  EXPECT_EQ(box.text, box::EmptyFile);
  EXPECT_EQ(box.caption, box::EmptyFileCaption);
  EXPECT_EQ(box.owner, nullptr);

  ASSERT_NO_FATAL_FAILURE(Choose(In("plan.txt")));
  ASSERT_NO_FATAL_FAILURE(TypePassword(""));
  box = Start();
  EXPECT_EQ(box.text, box::EnterPassword);
  EXPECT_EQ(box.caption, box::ErrorCaption);
  EXPECT_EQ(box.owner, main);
  EXPECT_EQ(GetFileAttributesA(In("plan.txt_code").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(Closed(), 0);
}

// Opened with a file (as when the file is dropped on the program's icon): the field
// shows it from the start, and the start button codes it.
TEST(ProgramStartedWithAFile, CodesTheFileItWasGiven) {
  TempFolder folder;
  const std::string path = folder / "отчёт за год.txt";  // spaces and Cyrillic, quoted
  ASSERT_TRUE(WriteBytes(path, "the year's figures"));
  PROCESS_INFORMATION process = {};
  HWND main = nullptr;
  DWORD thread = 0;
  ASSERT_TRUE(e2e::StartProgram(TitleText, &process, &main, &thread, "\"" + path + "\""));
  HWND field = nullptr;
  for (HWND child = FindWindowExA(main, nullptr, "Edit", nullptr); child;
       child = FindWindowExA(main, child, "Edit", nullptr)) {
    if (GetWindowLongPtrA(child, GWL_STYLE) & ES_READONLY) field = child;
  }
  EXPECT_EQ(TextOf(field), path);
  PostMessageA(GetDlgItem(main, IDC_START), BM_CLICK, 0, 0);
  EXPECT_TRUE(WaitFor([&] { return GetFileAttributesA((path + "_code").c_str()) !=
                                   INVALID_FILE_ATTRIBUTES; }))
      << "the file it was given was not encoded";
  EXPECT_TRUE(WaitFor([&] {
    return ReadBytes(path + "_code") == Coded("the year's figures", "MYSECRET", true);
  }));
  e2e::EndProgram(&process);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
