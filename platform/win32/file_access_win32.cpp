// The core's file access on Win32 calls (narrow forms). An output is written into a
// temporary file of a unique short name in its folder, flushed, closed and moved over
// the output name in one step. A process killed while it writes leaves that temporary
// file behind (Windows has no file without a name).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "file_access.h"
#include "win32_io.h"

struct InputFile {
  HANDLE handle;
};

struct OutputFile {
  HANDLE handle;
  std::string temporaryPath;
};

namespace {

// The longest name of one part of a path on the file systems Windows uses.
constexpr std::size_t MaxNamePart = 255;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The folder part of a path, "." when there is none.
std::string FolderOf(const char* path) {
  const char* end = nullptr;
  for (const char* p = path; *p; ++p) {
    if (IsSeparator(*p) || *p == ':') end = p;
  }
  if (!end) return ".";
  // Keep the separator for a drive root ("C:\") or a bare drive ("C:").
  std::size_t length = static_cast<std::size_t>(end - path);
  if (*end == ':' || length == 0 || (length == 2 && path[1] == ':')) ++length;
  return std::string(path, length);
}

int OpenInput(void*, const char* path, InputFile** file) {
  const HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  *file = new InputFile{h};
  return 0;
}

int DescribeInput(void*, InputFile* file, InputFacts* facts) {
  *facts = InputFacts{};
  LARGE_INTEGER size;
  FILETIME written;
  // A pipe has no size to ask: that failure is told as such. A device that answers is
  // still no regular file.
  if (!GetFileSizeEx(file->handle, &size)) return LastError();
  if (GetFileType(file->handle) != FILE_TYPE_DISK) return 0;
  if (!GetFileTime(file->handle, nullptr, nullptr, &written)) return LastError();
  facts->regular = true;
  facts->size = static_cast<std::uint64_t>(size.QuadPart);
  facts->modified = (static_cast<std::uint64_t>(written.dwHighDateTime) << 32) |
                    written.dwLowDateTime;
  return 0;
}

int ReadInput(void*, InputFile* file, void* buffer, std::size_t want, std::size_t* got) {
  const DWORD ask = want > 0x40000000u ? 0x40000000u : static_cast<DWORD>(want);
  DWORD read = 0;
  if (!ReadFile(file->handle, buffer, ask, &read, nullptr)) return LastError();
  *got = read;
  return 0;
}

void CloseInput(void*, InputFile* file) {
  CloseHandle(file->handle);
  delete file;
}

// Each part of the name and the whole within what the narrow calls take.
int CheckNameLengths(const char* path) {
  if (std::strlen(path) + 1 > MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
  std::size_t part = 0;
  for (const char* p = path;; ++p) {
    if (IsSeparator(*p) || *p == ':' || *p == '\0') {
      if (part > MaxNamePart) return ERROR_FILENAME_EXCED_RANGE;
      part = 0;
      if (*p == '\0') return 0;
    } else {
      ++part;
    }
  }
}

int ProbeOutput(void*, const char* path, InputFile* input, OutputFacts* facts) {
  *facts = OutputFacts{};
  if (*path == '\0') return ERROR_PATH_NOT_FOUND;
  int error = CheckNameLengths(path);
  if (error != 0) return error;
  const DWORD folder = GetFileAttributesA(FolderOf(path).c_str());
  if (folder == INVALID_FILE_ATTRIBUTES) return LastError();
  if (!(folder & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_DIRECTORY;

  if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return 0;
  facts->exists = true;
  // Opened without access, only to learn what it is and which file it is.
  const HANDLE other = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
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

int CreateOutput(void*, const char* path, unsigned, OutputFile** file) {
  char name[MAX_PATH];
  // Creates an empty file of a unique short name in the folder.
  if (GetTempFileNameA(FolderOf(path).c_str(), "vtx", 0, name) == 0) return LastError();
  const HANDLE h = CreateFileA(name, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const int error = LastError();
    DeleteFileA(name);
    return error;
  }
  *file = new OutputFile{h, name};
  return 0;
}

int WriteOutput(void*, OutputFile* file, const void* buffer, std::size_t length) {
  return WriteWhole(file->handle, buffer, length);
}

int FlushOutput(void*, OutputFile* file) {
  return FlushFileBuffers(file->handle) ? 0 : LastError();
}

int PlaceOutput(void*, OutputFile* file, const char* path, bool replace) {
  int error = CloseHandle(file->handle) ? 0 : LastError();
  if (error == 0) {
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!MoveFileExA(file->temporaryPath.c_str(), path, flags)) error = LastError();
  }
  if (error != 0) DeleteFileA(file->temporaryPath.c_str());
  delete file;
  return error;
}

void DiscardOutput(void*, OutputFile* file) {
  CloseHandle(file->handle);
  DeleteFileA(file->temporaryPath.c_str());
  delete file;
}

bool IsAlreadyExists(int error) {
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}

const FileSystem g_system = {
    nullptr,      OpenInput,   DescribeInput, ReadInput,   CloseInput,    ProbeOutput,
    CreateOutput, WriteOutput, FlushOutput,   PlaceOutput, DiscardOutput, IsAlreadyExists,
    SystemErrorText, nullptr,  // no writeback to start early
};

}  // namespace

const FileSystem* SystemFileSystem() { return &g_system; }

void SystemErrorText(int error, char* text, std::size_t capacity) {
  if (capacity == 0) return;
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                 static_cast<DWORD>(error), 0, text, static_cast<DWORD>(capacity), nullptr);
  if (n == 0) {
    std::snprintf(text, capacity, "system error %d", error);
    return;
  }
  // Drop the trailing line break and full stop that system messages carry.
  std::size_t length = n;
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == '.'))
    text[--length] = '\0';
}
