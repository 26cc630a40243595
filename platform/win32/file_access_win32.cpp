// The core's file access on Win32 calls. An output is written into a temporary file of
// a unique short name in its folder, flushed, closed and moved over the output name in
// one step. A process killed while it writes leaves that temporary file behind (Windows
// has no file without a name). Paths come as narrow text, in the ANSI code page (the
// window program) or in UTF-8 (the command-line tool, which can then name any file);
// they are converted here, once, and the system is called with the wide forms.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "file_access.h"
#include "win32_io.h"

struct InputFile {
  HANDLE handle;
  bool standard;  // standard input: not closed with the record
};

struct OutputFile {
  HANDLE handle;
  std::wstring temporaryPath;  // empty for standard output
  bool standard;               // standard output: written as it comes, never placed or closed
};

namespace {

// A table's context: the code page its paths and texts are in.
struct TextForm {
  UINT codePage;
};

UINT CodePageOf(void* context) { return static_cast<const TextForm*>(context)->codePage; }

// A narrow path as the wide text the system takes; empty when it is no valid text in
// its code page.
std::wstring Wide(void* context, const char* path) {
  const UINT codePage = CodePageOf(context);
  const int length = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  if (length <= 1) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, path, -1, &wide[0], length);
  wide.resize(static_cast<std::size_t>(length) - 1);
  return wide;
}

// The longest name of one part of a path on the file systems Windows uses.
constexpr std::size_t MaxNamePart = 255;

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The folder part of a path, "." when there is none.
std::wstring FolderOf(const std::wstring& path) {
  std::size_t end = std::wstring::npos;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (IsSeparator(path[i]) || path[i] == L':') end = i;
  }
  if (end == std::wstring::npos) return L".";
  // Keep the separator for a drive root ("C:\") or a bare drive ("C:").
  std::size_t length = end;
  if (path[end] == L':' || length == 0 || (length == 2 && path[1] == L':')) ++length;
  return path.substr(0, length);
}

int OpenInput(void* context, const char* narrow, InputFile** file) {
  const std::wstring path = Wide(context, narrow);
  if (path.empty()) return ERROR_NO_UNICODE_TRANSLATION;
  const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  *file = new InputFile{h, false};
  return 0;
}

int OpenStandardInput(void*, InputFile** file) {
  const HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return ERROR_INVALID_HANDLE;
  *file = new InputFile{h, true};
  return 0;
}

int OpenStandardOutput(void*, OutputFile** file) {
  const HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return ERROR_INVALID_HANDLE;
  *file = new OutputFile{h, std::wstring(), true};
  return 0;
}

int DescribeInput(void*, InputFile* file, InputFacts* facts) {
  *facts = InputFacts{};
  LARGE_INTEGER size;
  FILETIME written, accessed;
  // A pipe has no size to ask: that failure is told as such. A device that answers is
  // still no regular file.
  if (!GetFileSizeEx(file->handle, &size)) return LastError();
  if (GetFileType(file->handle) != FILE_TYPE_DISK) return 0;
  if (!GetFileTime(file->handle, nullptr, &accessed, &written)) return LastError();
  facts->regular = true;
  facts->size = static_cast<std::uint64_t>(size.QuadPart);
  facts->modified = (static_cast<std::uint64_t>(written.dwHighDateTime) << 32) |
                    written.dwLowDateTime;
  BY_HANDLE_FILE_INFORMATION which;
  if (GetFileInformationByHandle(file->handle, &which)) {
    facts->identified = true;
    facts->device = which.dwVolumeSerialNumber;
    facts->node = (static_cast<std::uint64_t>(which.nFileIndexHigh) << 32) | which.nFileIndexLow;
    facts->links = which.nNumberOfLinks;
  }
  facts->accessed = (static_cast<std::uint64_t>(accessed.dwHighDateTime) << 32) |
                    accessed.dwLowDateTime;
  return 0;
}

FILETIME FileTimeOf(std::uint64_t time) {
  FILETIME result;
  result.dwLowDateTime = static_cast<DWORD>(time & 0xFFFFFFFFu);
  result.dwHighDateTime = static_cast<DWORD>(time >> 32);
  return result;
}

int SetOutputTimes(void*, OutputFile* file, const InputFacts* facts) {
  if (file->standard) return 0;
  const FILETIME accessed = FileTimeOf(facts->accessed);
  const FILETIME written = FileTimeOf(facts->modified);
  return SetFileTime(file->handle, nullptr, &accessed, &written) ? 0 : LastError();
}

int ReadInput(void*, InputFile* file, void* buffer, std::size_t want, std::size_t* got) {
  const DWORD ask = want > 0x40000000u ? 0x40000000u : static_cast<DWORD>(want);
  DWORD read = 0;
  if (!ReadFile(file->handle, buffer, ask, &read, nullptr)) {
    // A pipe whose writer has closed its end has simply ended.
    if (GetLastError() != ERROR_BROKEN_PIPE) return LastError();
    read = 0;
  }
  *got = read;
  return 0;
}

int ReadInputAt(void*, InputFile* file, std::uint64_t offset, void* buffer, std::size_t want,
                std::size_t* got) {
  const DWORD ask = want > 0x40000000u ? 0x40000000u : static_cast<DWORD>(want);
  OVERLAPPED at = AtOffset(offset);
  DWORD read = 0;
  if (!ReadFile(file->handle, buffer, ask, &read, &at)) {
    // A read from an offset at or past the end fails with this code instead of
    // reading nothing.
    if (GetLastError() != ERROR_HANDLE_EOF) return LastError();
    read = 0;
  }
  *got = read;
  return 0;
}

void CloseInput(void*, InputFile* file) {
  if (!file->standard) CloseHandle(file->handle);
  delete file;
}

// Each part of the name and the whole within what the system's calls take without
// the long-path prefix, counted in the system's (wide) characters.
int CheckNameLengths(const std::wstring& path) {
  if (path.size() + 1 > MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
  std::size_t part = 0;
  for (const wchar_t* p = path.c_str();; ++p) {
    if (IsSeparator(*p) || *p == L':' || *p == L'\0') {
      if (part > MaxNamePart) return ERROR_FILENAME_EXCED_RANGE;
      part = 0;
      if (*p == '\0') return 0;
    } else {
      ++part;
    }
  }
}

int ProbeOutput(void* context, const char* narrow, InputFile* input, OutputFacts* facts) {
  *facts = OutputFacts{};
  if (*narrow == '\0') return ERROR_PATH_NOT_FOUND;
  const std::wstring path = Wide(context, narrow);
  if (path.empty()) return ERROR_NO_UNICODE_TRANSLATION;
  int error = CheckNameLengths(path);
  if (error != 0) return error;
  const DWORD folder = GetFileAttributesW(FolderOf(path).c_str());
  if (folder == INVALID_FILE_ATTRIBUTES) return LastError();
  if (!(folder & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_DIRECTORY;

  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return 0;
  facts->exists = true;
  // Opened without access, only to learn what it is and which file it is.
  const HANDLE other = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (other == INVALID_HANDLE_VALUE) return 0;  // a file held by another stays replaceable
  BY_HANDLE_FILE_INFORMATION a, b;
  const bool described = GetFileInformationByHandle(other, &b) != 0;
  facts->replaceable = GetFileType(other) == FILE_TYPE_DISK && described &&
                       !(b.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  facts->isInput = input != nullptr && described && GetFileInformationByHandle(input->handle, &a) &&
                   a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                   a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
  CloseHandle(other);
  return 0;
}

int CreateOutput(void* context, const char* narrow, unsigned, OutputFile** file) {
  const std::wstring path = Wide(context, narrow);
  if (path.empty()) return ERROR_NO_UNICODE_TRANSLATION;
  wchar_t name[MAX_PATH];
  // Creates an empty file of a unique short name in the folder.
  if (GetTempFileNameW(FolderOf(path).c_str(), L"vtx", 0, name) == 0) return LastError();
  const HANDLE h = CreateFileW(name, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const int error = LastError();
    DeleteFileW(name);
    return error;
  }
  *file = new OutputFile{h, name, false};
  return 0;
}

int WriteOutput(void*, OutputFile* file, const void* buffer, std::size_t length) {
  return WriteWhole(file->handle, buffer, length);
}

int WriteOutputAt(void*, OutputFile* file, std::uint64_t offset, const void* buffer,
                  std::size_t length) {
  return WriteWholeAt(file->handle, buffer, length, offset);
}

int FlushOutput(void*, OutputFile* file) {
  if (file->standard) return 0;  // nothing is held back; a pipe has nothing to flush
  return FlushFileBuffers(file->handle) ? 0 : LastError();
}

int PlaceOutput(void* context, OutputFile* file, const char* narrow, bool replace) {
  if (file->standard) {
    delete file;
    return 0;
  }
  const std::wstring path = Wide(context, narrow);
  int error = CloseHandle(file->handle) ? 0 : LastError();
  if (error == 0 && path.empty()) error = ERROR_NO_UNICODE_TRANSLATION;
  if (error == 0) {
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!MoveFileExW(file->temporaryPath.c_str(), path.c_str(), flags)) error = LastError();
  }
  if (error != 0) DeleteFileW(file->temporaryPath.c_str());
  delete file;
  return error;
}

void DiscardOutput(void*, OutputFile* file) {
  if (file->standard) {
    delete file;  // what went out stays out
    return;
  }
  CloseHandle(file->handle);
  DeleteFileW(file->temporaryPath.c_str());
  delete file;
}

// A wide text as narrow text in the table's code page.
std::string Narrow(void* context, const wchar_t* wide) {
  const UINT codePage = CodePageOf(context);
  const int length = WideCharToMultiByte(codePage, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return std::string();
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(codePage, 0, wide, -1, &narrow[0], length, nullptr, nullptr);
  narrow.resize(static_cast<std::size_t>(length) - 1);
  return narrow;
}

// Removes the file only through a handle to the very file that was checked, so no
// other file that takes the name meanwhile can be removed in its place.
int RemoveInput(void* context, const char* narrow, const InputFacts* expected, bool* changed) {
  *changed = false;
  const std::wstring path = Wide(context, narrow);
  if (path.empty()) return ERROR_NO_UNICODE_TRANSLATION;
  const HANDLE h = CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const int error = LastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return error;
    *changed = true;
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION which;
  bool same = GetFileInformationByHandle(h, &which) != 0 && expected->identified &&
              !(which.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
  if (same) {
    const std::uint64_t size =
        (static_cast<std::uint64_t>(which.nFileSizeHigh) << 32) | which.nFileSizeLow;
    const std::uint64_t node =
        (static_cast<std::uint64_t>(which.nFileIndexHigh) << 32) | which.nFileIndexLow;
    const std::uint64_t modified =
        (static_cast<std::uint64_t>(which.ftLastWriteTime.dwHighDateTime) << 32) |
        which.ftLastWriteTime.dwLowDateTime;
    same = node == expected->node && size == expected->size && modified == expected->modified &&
           (which.dwVolumeSerialNumber == expected->device || expected->device == 0 ||
            which.dwVolumeSerialNumber == 0);
  }
  if (!same) {
    CloseHandle(h);
    *changed = true;
    return 0;
  }
  FILE_DISPOSITION_INFO gone{};
  gone.DeleteFile = TRUE;
  const int error = SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone)
                        ? 0
                        : LastError();
  CloseHandle(h);
  return error;
}

int MakeFolder(void* context, const char* narrow) {
  const std::wstring path = Wide(context, narrow);
  if (path.empty()) return ERROR_NO_UNICODE_TRANSLATION;
  return CreateDirectoryW(path.c_str(), nullptr) ? 0 : LastError();
}

int RemoveFolder(void* context, const char* narrow) {
  const std::wstring path = Wide(context, narrow);
  if (path.empty()) return ERROR_NO_UNICODE_TRANSLATION;
  return RemoveDirectoryW(path.c_str()) ? 0 : LastError();
}

int ListFolder(void* context, const char* narrow,
               void (*visit)(void* visitContext, const char* name, FolderEntryKind kind),
               void* visitContext) {
  std::wstring path = Wide(context, narrow);
  if (path.empty()) return ERROR_NO_UNICODE_TRANSLATION;
  if (!IsSeparator(path.back())) path += L'\\';
  WIN32_FIND_DATAW found;
  const HANDLE h = FindFirstFileExW((path + L"*").c_str(), FindExInfoBasic, &found,
                                    FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) {
    const int error = LastError();
    return error == ERROR_FILE_NOT_FOUND ? 0 : error;
  }
  do {
    if (std::wcscmp(found.cFileName, L".") == 0 || std::wcscmp(found.cFileName, L"..") == 0) {
      continue;
    }
    const DWORD a = found.dwFileAttributes;
    const FolderEntryKind kind = (a & FILE_ATTRIBUTE_REPARSE_POINT) ? EntryLink
                                 : (a & FILE_ATTRIBUTE_DIRECTORY)   ? EntryFolder
                                 : (a & FILE_ATTRIBUTE_DEVICE)      ? EntryOther
                                                                    : EntryRegular;
    const std::string name = Narrow(context, found.cFileName);
    if (!name.empty()) visit(visitContext, name.c_str(), kind);
  } while (FindNextFileW(h, &found));
  const int error = GetLastError() == ERROR_NO_MORE_FILES ? 0 : LastError();
  FindClose(h);
  return error;
}

bool IsAlreadyExists(int error) {
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}

// The system's words for an error, in a code page, without the trailing line break
// and full stop that system messages carry.
void ErrorTextIn(UINT codePage, int error, char* text, std::size_t capacity) {
  if (capacity == 0) return;
  wchar_t wide[512];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           static_cast<DWORD>(error), 0, wide, sizeof wide / sizeof wide[0],
                           nullptr);
  while (n > 0 && (wide[n - 1] == L'\r' || wide[n - 1] == L'\n' || wide[n - 1] == L'.')) --n;
  const int length = n == 0 ? 0
                            : WideCharToMultiByte(codePage, 0, wide, static_cast<int>(n), text,
                                                  static_cast<int>(capacity - 1), nullptr,
                                                  nullptr);
  if (length <= 0) {
    std::snprintf(text, capacity, "system error %d", error);
    return;
  }
  text[length] = '\0';
}

void Utf8ErrorText(int error, char* text, std::size_t capacity) {
  ErrorTextIn(CP_UTF8, error, text, capacity);
}

TextForm g_ansi = {CP_ACP};
TextForm g_utf8 = {CP_UTF8};

const FileSystem g_system = {
    &g_ansi,      OpenInput,   DescribeInput, ReadInput,   CloseInput,    ProbeOutput,
    CreateOutput, WriteOutput, FlushOutput,   PlaceOutput, DiscardOutput, IsAlreadyExists,
    SystemErrorText, nullptr,  // no writeback to start early
    ReadInputAt,     WriteOutputAt, OpenStandardInput, OpenStandardOutput,
    nullptr,  // a console interrupt does not break a read
    SetOutputTimes,
    nullptr,  // no grouped flush: each output is flushed on its own
    nullptr,
    nullptr,  // a temporary file outlives a killed process: outputs are never held
    nullptr,  // the file system's own log keeps a folder's names
    RemoveInput, MakeFolder, RemoveFolder, ListFolder,
};

// The same calls on paths and error texts in UTF-8.
FileSystem Utf8Table() {
  FileSystem table = g_system;
  table.context = &g_utf8;
  table.errorText = Utf8ErrorText;
  return table;
}

}  // namespace

const FileSystem* SystemFileSystem() { return &g_system; }

const FileSystem* Utf8FileSystem() {
  static const FileSystem table = Utf8Table();
  return &table;
}

void SystemErrorText(int error, char* text, std::size_t capacity) {
  ErrorTextIn(CP_ACP, error, text, capacity);
}
