// The end-to-end tests' hold on the real KavrelVeltrax.exe: starting it beside the test
// program, finding its window, waiting (always bounded) for what it does, and ending it.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace e2e {

// How many times longer than usual every wait may take: VELTRAX_TEST_PATIENCE_SCALE, for
// a run where each program is emulated (the 32-bit build here) and every step is slower.
inline DWORD PatienceScale() {
  const char* value = std::getenv("VELTRAX_TEST_PATIENCE_SCALE");
  const long scale = value ? std::strtol(value, nullptr, 10) : 1;
  return scale >= 1 && scale <= 100 ? static_cast<DWORD>(scale) : 1;
}

// Milliseconds for any one thing to happen; only a failing wait takes this long.
inline const DWORD Patience = 10000 * PatienceScale();

// Polls until the condition holds or the patience runs out; true if it held.
template <typename Condition>
bool WaitFor(Condition condition, DWORD patience = Patience) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (condition()) return true;
    if (GetTickCount() - start > patience) return false;
    Sleep(5);
  }
}

// The path of a program that stands beside this test program.
inline std::string Beside(const char* name) {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::strcpy(std::strrchr(path, '\\') + 1, name);
  return path;
}

// Starts KavrelVeltrax.exe (with arguments after its name on the command line, if any)
// and waits until its main window (title and class are both title) exists and its
// message loop answers. *thread gets the window's thread.
inline testing::AssertionResult StartProgram(const char* title, PROCESS_INFORMATION* process,
                                             HWND* main, DWORD* thread,
                                             const std::string& arguments = "") {
  const std::string path = Beside("KavrelVeltrax.exe");
  std::string commandLine = "\"" + path + "\"" + (arguments.empty() ? "" : " " + arguments);
  STARTUPINFOA startup;
  std::memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  if (!CreateProcessA(path.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, process)) {
    return testing::AssertionFailure() << "cannot start " << path;
  }
  const bool appeared = WaitFor([&] {
    *main = FindWindowA(title, title);
    DWORD owner = 0;
    if (*main) *thread = GetWindowThreadProcessId(*main, &owner);
    return *main && owner == process->dwProcessId;
  });
  if (!appeared) return testing::AssertionFailure() << "the program's window did not appear";
  // Start-up has ended once the program's thread answers from its loop.
  DWORD_PTR answer;
  if (!SendMessageTimeoutA(*main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, Patience, &answer)) {
    return testing::AssertionFailure() << "the program does not answer";
  }
  return testing::AssertionSuccess();
}

// Waits for the program to end and returns its exit code, or -1 if it went on.
inline long ExitCodeWhenEnded(const PROCESS_INFORMATION& process) {
  if (WaitForSingleObject(process.hProcess, Patience) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  return static_cast<long>(code);
}

// Ends the program if it still runs, and releases its handles.
inline void EndProgram(PROCESS_INFORMATION* process) {
  if (!process->hProcess) return;
  if (WaitForSingleObject(process->hProcess, 0) == WAIT_TIMEOUT) {
    TerminateProcess(process->hProcess, 1);
    WaitForSingleObject(process->hProcess, Patience);
  }
  CloseHandle(process->hThread);
  CloseHandle(process->hProcess);
  *process = PROCESS_INFORMATION{};
}

}  // namespace e2e
