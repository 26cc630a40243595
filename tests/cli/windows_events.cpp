// What Windows does to a console program, done to veltrax.exe for the Wine tests
// (test_windows_safety.py): it starts the program, waits until it writes its temporary
// file, and then ends it as the system or a person would, or starts it with standard
// handles that name nothing.
//
//   windows_events EVENT FOLDER DELAY_MS -- PROGRAM ARGUMENTS...
//     Starts PROGRAM (its standard handles inherited), waits until a vtx*.tmp file shows
//     in FOLDER, waits DELAY_MS more, then does EVENT to it and waits for it to end.
//     EVENT is one of
//       ctrl-c, ctrl-break, close, logoff, shutdown
//                    a console control event, delivered as Windows delivers one: a thread
//                    started in the program at kernelbase's CtrlRoutine
//       end-session  WM_QUERYENDSESSION and WM_ENDSESSION to the program's top-level
//                    windows, as a logoff or shutdown sends them
//       close-request WM_CLOSE to its top-level windows (taskkill without /F)
//       terminate    TerminateProcess (taskkill /F, the Task Manager)
//     Prints "started", "event", "ended CODE" lines on standard output and exits with 0,
//     or with 2 when the event could not be done (no temporary file within 60 s, ...).
//
//   windows_events no-std-handles HOW -- PROGRAM ARGUMENTS...
//     Starts PROGRAM with its standard input, output and error set to HOW: "invalid"
//     (INVALID_HANDLE_VALUE), "null" (no handle) or "stale" (a value that names no handle
//     in the program, as one its parent closed), and exits with the program's exit code.
#include <windows.h>

#include <tlhelp32.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::wstring Wide(const char* text) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring wide(length > 0 ? static_cast<std::size_t>(length) : 1, L'\0');
  if (length > 0) MultiByteToWideChar(CP_UTF8, 0, text, -1, &wide[0], length);
  wide.resize(wide.size() - 1);
  return wide;
}

// A command line that CommandLineToArgvW splits back into arguments.
std::wstring CommandLine(int count, char** arguments) {
  std::wstring line;
  for (int i = 0; i < count; ++i) {
    if (i > 0) line += L' ';
    const std::wstring argument = Wide(arguments[i]);
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
      if (c == L'\\') {
        ++backslashes;
      } else {
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
      }
      if (c != L'\\') line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
  }
  return line;
}

bool TemporaryFileIn(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((folder + L"\\vtx*.tmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

// Where kernelbase's CtrlRoutine is in another process: its offset in this one's kernelbase,
// from that one's kernelbase.
void* CtrlRoutineIn(DWORD process) {
  const HMODULE own = GetModuleHandleW(L"kernelbase.dll");
  void* routine = own ? reinterpret_cast<void*>(GetProcAddress(own, "CtrlRoutine")) : nullptr;
  if (routine == nullptr) return nullptr;
  const std::uintptr_t offset =
      reinterpret_cast<std::uintptr_t>(routine) - reinterpret_cast<std::uintptr_t>(own);
  for (int attempt = 0; attempt < 50; ++attempt) {
    const HANDLE modules = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, process);
    if (modules == INVALID_HANDLE_VALUE) {
      Sleep(100);
      continue;
    }
    MODULEENTRY32W module{};
    module.dwSize = sizeof module;
    for (BOOL more = Module32FirstW(modules, &module); more;
         more = Module32NextW(modules, &module)) {
      if (_wcsicmp(module.szModule, L"kernelbase.dll") == 0) {
        CloseHandle(modules);
        return module.modBaseAddr + offset;
      }
    }
    CloseHandle(modules);
    Sleep(100);
  }
  return nullptr;
}

bool SendControlEvent(const PROCESS_INFORMATION& child, DWORD event) {
  void* routine = CtrlRoutineIn(child.dwProcessId);
  if (routine == nullptr) return false;
  void* argument = reinterpret_cast<void*>(static_cast<std::uintptr_t>(event));
  const HANDLE thread = CreateRemoteThread(child.hProcess, nullptr, 0,
                                           reinterpret_cast<LPTHREAD_START_ROUTINE>(routine),
                                           argument, 0, nullptr);
  if (thread == nullptr) return false;
  CloseHandle(thread);
  return true;
}

struct WindowSearch {
  DWORD process;
  std::vector<HWND> windows;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM context) {
  WindowSearch* search = reinterpret_cast<WindowSearch*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == search->process) search->windows.push_back(window);
  return TRUE;
}

// Whether a window is one the program made itself, not one the system made for its thread
// (the input method's).
bool MadeByTheProgram(HWND window) {
  wchar_t kind[64] = L"";
  GetClassNameW(window, kind, sizeof kind / sizeof kind[0]);
  return _wcsicmp(kind, L"IME") != 0 && _wcsicmp(kind, L"MSCTFIME UI") != 0;
}

// The process's top-level windows, once it has made one of its own (waits up to 10 s).
std::vector<HWND> WindowsOf(DWORD process) {
  WindowSearch search{process, {}};
  for (int attempt = 0; attempt < 100; ++attempt) {
    search.windows.clear();
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
    for (HWND window : search.windows) {
      if (MadeByTheProgram(window)) return search.windows;
    }
    Sleep(100);
  }
  return std::vector<HWND>();
}

bool EndSession(DWORD process) {
  const std::vector<HWND> windows = WindowsOf(process);
  for (HWND window : windows) {
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000,
                        &answer);
    SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 20000,
                        &answer);
  }
  return !windows.empty();
}

bool CloseRequest(DWORD process) {
  const std::vector<HWND> windows = WindowsOf(process);
  for (HWND window : windows) PostMessageW(window, WM_CLOSE, 0, 0);
  return !windows.empty();
}

int RunWithEvent(const std::string& event, const char* folder, DWORD delay, int count,
                 char** command) {
  std::wstring line = CommandLine(count, command);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &child)) {
    std::printf("cannot start: %lu\n", GetLastError());
    return 2;
  }
  std::printf("started\n");
  std::fflush(stdout);
  const std::wstring watched = Wide(folder);
  bool writing = false;
  for (int i = 0; i < 6000 && !writing; ++i) {
    writing = TemporaryFileIn(watched);
    if (!writing && WaitForSingleObject(child.hProcess, 10) == WAIT_OBJECT_0) break;
  }
  if (!writing) {
    std::printf("no temporary file\n");
    TerminateProcess(child.hProcess, 99);
    return 2;
  }
  Sleep(delay);
  bool done = false;
  if (event == "ctrl-c") done = SendControlEvent(child, CTRL_C_EVENT);
  else if (event == "ctrl-break") done = SendControlEvent(child, CTRL_BREAK_EVENT);
  else if (event == "close") done = SendControlEvent(child, CTRL_CLOSE_EVENT);
  else if (event == "logoff") done = SendControlEvent(child, CTRL_LOGOFF_EVENT);
  else if (event == "shutdown") done = SendControlEvent(child, CTRL_SHUTDOWN_EVENT);
  else if (event == "end-session") done = EndSession(child.dwProcessId);
  else if (event == "close-request") done = CloseRequest(child.dwProcessId);
  else if (event == "terminate") done = TerminateProcess(child.hProcess, 1) != 0;
  std::printf(done ? "event\n" : "event failed\n");
  std::fflush(stdout);
  if (WaitForSingleObject(child.hProcess, 60000) != WAIT_OBJECT_0) {
    std::printf("still running\n");
    TerminateProcess(child.hProcess, 99);
    return 2;
  }
  DWORD code = 0;
  GetExitCodeProcess(child.hProcess, &code);
  std::printf("ended %lu\n", code);
  return done ? 0 : 2;
}

int RunWithoutStandardHandles(const std::string& how, int count, char** command) {
  HANDLE missing = INVALID_HANDLE_VALUE;
  if (how == "null") {
    missing = nullptr;
  } else if (how == "stale") {
    // Far above the handles a new process holds. (A closed handle's value may name
    // another object in the program, which nothing can tell from a standard handle.)
    missing = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x7ff8));
  }
  std::wstring line = CommandLine(count, command);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = startup.hStdOutput = startup.hStdError = missing;
  PROCESS_INFORMATION child{};
  // Detached: no console of this one to fall back on.
  if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                      nullptr, &startup, &child)) {
    std::fprintf(stderr, "cannot start: %lu\n", GetLastError());
    return 255;
  }
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(child.hProcess, &code);
  return static_cast<int>(code);
}

}  // namespace

int main(int argc, char** argv) {
  int dashes = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      dashes = i;
      break;
    }
  }
  if (dashes == 0 || dashes + 1 >= argc) {
    std::fprintf(stderr, "usage: see windows_events.cpp\n");
    return 2;
  }
  const std::string first = argv[1];
  if (first == "no-std-handles" && dashes == 3) {
    return RunWithoutStandardHandles(argv[2], argc - dashes - 1, argv + dashes + 1);
  }
  if (dashes == 4) {
    return RunWithEvent(first, argv[2], static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10)),
                        argc - dashes - 1, argv + dashes + 1);
  }
  std::fprintf(stderr, "usage: see windows_events.cpp\n");
  return 2;
}
