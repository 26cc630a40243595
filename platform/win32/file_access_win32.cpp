// The core's file access on Win32 calls (narrow forms).
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "file_access.h"

struct PlatformFile {
  HANDLE handle;
};

namespace {

int LastError() {
  const DWORD error = GetLastError();
  return error != 0 ? static_cast<int>(error) : ERROR_GEN_FAILURE;
}

// The folder part of a path, "." when there is none; false when it does not fit.
bool FolderOf(const char* path, char* folder, std::size_t capacity) {
  const char* end = nullptr;
  for (const char* p = path; *p; ++p) {
    if (*p == '\\' || *p == '/' || *p == ':') end = p;
  }
  std::size_t length;
  if (!end) {
    std::snprintf(folder, capacity, ".");
    return true;
  }
  // Keep the separator for a drive root ("C:\") or a bare drive ("C:").
  length = static_cast<std::size_t>(end - path);
  if (*end == ':' || length == 0 || (length == 2 && path[1] == ':')) ++length;
  if (length + 1 > capacity) return false;
  std::memcpy(folder, path, length);
  folder[length] = '\0';
  return true;
}

}  // namespace

int OpenInputFile(const char* path, PlatformFile** file) {
  const HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  *file = new PlatformFile{h};
  return 0;
}

int QueryFileSize(PlatformFile* file, std::uint64_t* size) {
  LARGE_INTEGER value;
  if (!GetFileSizeEx(file->handle, &value)) return LastError();
  *size = static_cast<std::uint64_t>(value.QuadPart);
  return 0;
}

int ReadChunk(PlatformFile* file, void* buffer, std::size_t want, std::size_t* got) {
  const DWORD ask = want > 0x40000000u ? 0x40000000u : static_cast<DWORD>(want);
  DWORD read = 0;
  if (!ReadFile(file->handle, buffer, ask, &read, nullptr)) return LastError();
  *got = read;
  return 0;
}

int CreateTemporaryBeside(const char* targetPath, PlatformFile** file, char* tempPath,
                          std::size_t tempCapacity) {
  char folder[MAX_PATH];
  if (!FolderOf(targetPath, folder, sizeof folder)) return ERROR_FILENAME_EXCED_RANGE;
  char name[MAX_PATH];
  // Creates an empty file of a unique short name in the folder.
  if (GetTempFileNameA(folder, "vtx", 0, name) == 0) return LastError();
  if (std::strlen(name) + 1 > tempCapacity) {
    DeleteFileA(name);
    return ERROR_FILENAME_EXCED_RANGE;
  }
  std::strcpy(tempPath, name);
  const HANDLE h = CreateFileA(name, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const int error = LastError();
    DeleteFileA(name);
    return error;
  }
  *file = new PlatformFile{h};
  return 0;
}

int WriteAll(PlatformFile* file, const void* buffer, std::size_t length) {
  const char* p = static_cast<const char*>(buffer);
  while (length > 0) {
    const DWORD ask = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
    DWORD written = 0;
    if (!WriteFile(file->handle, p, ask, &written, nullptr)) return LastError();
    if (written == 0) return ERROR_WRITE_FAULT;
    p += written;
    length -= written;
  }
  return 0;
}

int FlushToDisk(PlatformFile* file) {
  return FlushFileBuffers(file->handle) ? 0 : LastError();
}

int CloseFile(PlatformFile* file) {
  const int error = CloseHandle(file->handle) ? 0 : LastError();
  delete file;
  return error;
}

int MoveIntoPlace(const char* fromPath, const char* toPath, bool replace) {
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  return MoveFileExA(fromPath, toPath, flags) ? 0 : LastError();
}

int RemoveFile(const char* path) { return DeleteFileA(path) ? 0 : LastError(); }

bool PathExists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

bool IsSameFile(PlatformFile* file, const char* path) {
  const HANDLE other = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (other == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION a, b;
  const bool same = GetFileInformationByHandle(file->handle, &a) &&
                    GetFileInformationByHandle(other, &b) &&
                    a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                    a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
  CloseHandle(other);
  return same;
}

bool IsAlreadyExistsError(int error) {
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}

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
