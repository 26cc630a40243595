// The Windows installer end to end, under Wine: a silent install puts the programs,
// documents, Start menu and "Send to" shortcuts and the "Apps and features" entry in
// place for the current user; the "Send to" shortcut opens the installed window with
// the file in its file field; /PATH=1 puts the folder on the user's PATH; a silent
// uninstall takes every one of these away again, and leaves a PATH as it found it.
//
// VELTRAX_INSTALLER names the installer to test (a Linux path, reached through Z:),
// VELTRAX_PUBLISHER the publisher it was made with.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "program_process.h"
#include "temp_folder.h"
#include "texts.h"

namespace {

using e2e::WaitFor;

const wchar_t UninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KavrelVeltrax";
const wchar_t EnvironmentKey[] = L"Environment";
const wchar_t* const InstalledFiles[] = {L"KavrelVeltrax.exe", L"veltrax.exe", L"README.txt",
                                         L"LICENSE.txt", L"format.md", L"Uninstall.exe"};

std::wstring Widen(const std::string& text) {
  return std::wstring(text.begin(), text.end());  // the tests' paths are ASCII
}

std::string Narrow(const std::wstring& text) {
  return std::string(text.begin(), text.end());
}

std::wstring InstallerPath() {
  const char* path = std::getenv("VELTRAX_INSTALLER");
  if (!path) return L"";
  std::wstring windows = Widen(path);
  if (!windows.empty() && windows[0] == L'/') windows = L"Z:" + windows;
  for (wchar_t& c : windows) c = c == L'/' ? L'\\' : c;
  return windows;
}

std::wstring Folder(int csidl) {
  wchar_t path[MAX_PATH] = L"";
  SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool KeyExists(const wchar_t* key) {
  HKEY opened;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  RegCloseKey(opened);
  return true;
}

// A string value (REG_SZ or REG_EXPAND_SZ, unexpanded); false if there is none.
bool ReadString(const wchar_t* key, const wchar_t* name, std::wstring* value) {
  wchar_t text[4096];
  DWORD size = sizeof text;
  if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                   nullptr, text, &size) != ERROR_SUCCESS) {
    return false;
  }
  *value = text;
  return true;
}

std::wstring StringOf(const wchar_t* key, const wchar_t* name) {
  std::wstring value = L"<none>";
  ReadString(key, name, &value);
  return value;
}

void WritePath(const std::wstring& value) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, EnvironmentKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                            &key, nullptr), ERROR_SUCCESS);
  RegSetValueExW(key, L"Path", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

void DeletePath() { RegDeleteKeyValueW(HKEY_CURRENT_USER, EnvironmentKey, L"Path"); }

// Runs a command line and waits for it to end; its exit code, or -1.
long RunAndWait(std::wstring commandLine, DWORD patience) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return -1;
  }
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(process.hProcess, patience) == WAIT_OBJECT_0) {
    GetExitCodeProcess(process.hProcess, &code);
  } else {
    TerminateProcess(process.hProcess, 1);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<long>(code);
}

struct Link {
  std::wstring target, arguments;
};

// What a shortcut starts, read through the shell's own link object.
testing::AssertionResult ReadLink(const std::wstring& path, Link* link) {
  IShellLinkW* shell = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&shell)))) {
    return testing::AssertionFailure() << "no shell link object";
  }
  IPersistFile* file = nullptr;
  shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  const bool loaded = file && SUCCEEDED(file->Load(path.c_str(), STGM_READ));
  wchar_t text[MAX_PATH] = L"";
  if (loaded) {
    shell->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH);
    link->target = text;
    text[0] = L'\0';
    shell->GetArguments(text, MAX_PATH);
    link->arguments = text;
  }
  if (file) file->Release();
  shell->Release();
  if (!loaded) return testing::AssertionFailure() << "cannot read the shortcut";
  return testing::AssertionSuccess();
}

// The text of a window of another process.
std::string TextOf(HWND hwnd) {
  char text[1024] = "";
  DWORD_PTR length = 0;
  SendMessageTimeoutA(hwnd, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                      SMTO_ABORTIFHUNG, e2e::Patience, &length);
  return std::string(text, length < sizeof text ? length : 0);
}

class Installer : public testing::Test {
 protected:
  const std::wstring installer = InstallerPath();
  const std::wstring folder = Folder(CSIDL_LOCAL_APPDATA) + L"\\Programs\\Kavrel Veltrax";
  const std::wstring startMenu = Folder(CSIDL_PROGRAMS) + L"\\Kavrel Veltrax.lnk";
  const std::wstring sendTo = Folder(CSIDL_SENDTO) + L"\\Kavrel Veltrax.lnk";
  bool hadPath = false;
  std::wstring path;  // the user's PATH before the test

  void SetUp() override {
    ASSERT_FALSE(installer.empty()) << "VELTRAX_INSTALLER names no installer";
    ASSERT_TRUE(Exists(installer)) << "no installer at " << Narrow(installer);
    CoInitialize(nullptr);
    // A run that failed half-way may have left an installation: take it away first.
    if (Exists(folder + L"\\Uninstall.exe")) Uninstall();
    ASSERT_EQ(Leftovers(), std::vector<std::string>{}) << "installed before the test";
    hadPath = ReadString(EnvironmentKey, L"Path", &path);
  }

  void TearDown() override {
    if (Exists(folder + L"\\Uninstall.exe")) Uninstall();
    if (hadPath) {
      WritePath(path);
    } else {
      DeletePath();
    }
    CoUninitialize();
  }

  // What the installer adds that is there now.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> found;
    if (Exists(folder)) found.push_back("the program folder");
    if (Exists(startMenu)) found.push_back("the Start menu entry");
    if (Exists(sendTo)) found.push_back("the Send to entry");
    if (KeyExists(UninstallKey)) found.push_back("the Apps and features entry");
    return found;
  }

  void Install(const std::wstring& options) {
    const DWORD minute = 60000 * e2e::PatienceScale();
    ASSERT_EQ(RunAndWait(L"\"" + installer + L"\" /S" + options, minute), 0) << "the installer failed";
  }

  // The uninstaller hands over to a copy of itself outside the folder and ends at once:
  // the work is done when everything it removes is gone.
  void Uninstall() {
    const DWORD minute = 60000 * e2e::PatienceScale();
    ASSERT_EQ(RunAndWait(L"\"" + folder + L"\\Uninstall.exe\" /S", minute), 0) << "the uninstaller failed";
    WaitFor([&] { return Leftovers().empty(); }, minute / 2);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{}) << "left behind by the uninstaller";
  }
};

TEST_F(Installer, PutsEverythingInPlaceAndTheUninstallerTakesItAllAway) {
  Install(L"");

  for (const wchar_t* file : InstalledFiles) {
    EXPECT_TRUE(Exists(folder + L"\\" + file)) << Narrow(file) << " is missing";
  }
  const std::wstring program = folder + L"\\KavrelVeltrax.exe";
  for (const std::wstring& shortcut : {startMenu, sendTo}) {
    Link link;
    ASSERT_TRUE(ReadLink(shortcut, &link));
    EXPECT_EQ(link.target, program);
    EXPECT_EQ(link.arguments, L"");
  }

  EXPECT_EQ(StringOf(UninstallKey, L"DisplayName"), L"Kavrel Veltrax");
  EXPECT_EQ(StringOf(UninstallKey, L"DisplayVersion"), Widen(VELTRAX_VERSION));
  const char* publisher = std::getenv("VELTRAX_PUBLISHER");
  EXPECT_EQ(StringOf(UninstallKey, L"Publisher"), Widen(publisher ? publisher : "<unset>"));
  EXPECT_EQ(StringOf(UninstallKey, L"InstallLocation"), folder);
  EXPECT_EQ(StringOf(UninstallKey, L"UninstallString"), L"\"" + folder + L"\\Uninstall.exe\"");
  EXPECT_EQ(StringOf(UninstallKey, L"QuietUninstallString"),
            L"\"" + folder + L"\\Uninstall.exe\" /S");
  EXPECT_EQ(StringOf(EnvironmentKey, L"Path"), hadPath ? path : L"<none>")
      << "the PATH changed without /PATH=1";

  // "Send to" starts the shortcut's program with the chosen file as its one argument.
  test_support::TempFolder files;
  const std::string chosen = files / "my notes.txt";
  std::ofstream(chosen) << "notes";
  Link link;
  ASSERT_TRUE(ReadLink(sendTo, &link));
  std::wstring commandLine = L"\"" + link.target + L"\" " + link.arguments + L"\"" + Widen(chosen) + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &process));
  HWND main = nullptr;
  EXPECT_TRUE(WaitFor([&] {
    main = FindWindowA(TitleText, TitleText);
    DWORD owner = 0;
    if (main) GetWindowThreadProcessId(main, &owner);
    return main && owner == process.dwProcessId;
  })) << "the installed program's window did not appear";
  // Start-up has ended once the program's thread answers from its loop.
  DWORD_PTR answer;
  if (main) SendMessageTimeoutA(main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, e2e::Patience, &answer);
  std::string shown = "<no file field>";
  for (HWND child = main ? FindWindowExA(main, nullptr, "Edit", nullptr) : nullptr; child;
       child = FindWindowExA(main, child, "Edit", nullptr)) {
    if (GetWindowLongPtrA(child, GWL_STYLE) & ES_READONLY) shown = TextOf(child);
  }
  e2e::EndProgram(&process);
  EXPECT_EQ(shown, chosen);

  Uninstall();
  EXPECT_EQ(StringOf(EnvironmentKey, L"Path"), hadPath ? path : L"<none>");
}

// The PATH entry, with a PATH of the user's own before it and without any.
TEST_F(Installer, PathOptionAddsTheFolderToThePathAndTheUninstallerRemovesIt) {
  for (const wchar_t* before : {L"C:\\tools;C:\\more tools", L""}) {
    SCOPED_TRACE(before[0] ? "a PATH of the user's own" : "no PATH");
    if (before[0]) {
      WritePath(before);
    } else {
      DeletePath();
    }
    Install(L" /PATH=1");
    EXPECT_EQ(StringOf(EnvironmentKey, L"Path"),
              before[0] ? std::wstring(before) + L";" + folder : folder);
    Uninstall();
    EXPECT_EQ(StringOf(EnvironmentKey, L"Path"), before[0] ? std::wstring(before) : L"<none>");
  }
}

}  // namespace
