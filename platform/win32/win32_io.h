// Small Win32 helpers shared by the file access, the named files and the terminal access.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

// The calling thread's last error, never 0 (a call that failed without saying why
// still failed).
inline int LastError() {
  const DWORD error = GetLastError();
  return error != 0 ? static_cast<int>(error) : ERROR_GEN_FAILURE;
}

// Writes all length bytes to a file handle. Returns 0 or the system's error code.
inline int WriteWhole(HANDLE handle, const void* buffer, std::size_t length) {
  const char* p = static_cast<const char*>(buffer);
  while (length > 0) {
    const DWORD ask = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
    DWORD written = 0;
    if (!WriteFile(handle, p, ask, &written, nullptr)) return LastError();
    if (written == 0) return ERROR_WRITE_FAULT;
    p += written;
    length -= written;
  }
  return 0;
}

// An OVERLAPPED that only names an offset: on a handle opened without
// FILE_FLAG_OVERLAPPED, a read or write given it happens there and returns when done.
inline OVERLAPPED AtOffset(std::uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

// Writes all length bytes at offset. Returns 0 or the system's error code.
inline int WriteWholeAt(HANDLE handle, const void* buffer, std::size_t length,
                        std::uint64_t offset) {
  const char* p = static_cast<const char*>(buffer);
  while (length > 0) {
    const DWORD ask = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
    OVERLAPPED at = AtOffset(offset);
    DWORD written = 0;
    if (!WriteFile(handle, p, ask, &written, &at)) return LastError();
    if (written == 0) return ERROR_WRITE_FAULT;
    p += written;
    offset += written;
    length -= written;
  }
  return 0;
}

// The absolute, cleaned form of a path (separators, "." and ".." resolved, trailing dots and
// spaces of the last part dropped, as the system does), of any length; the path as it is
// when the system cannot make one.
inline std::wstring FullPath(const std::wstring& path) {
  if (path.empty()) return path;
  const DWORD need = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (need == 0) return path;
  std::wstring full(need, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), need, &full[0], nullptr);
  if (length == 0 || length >= need) return path;
  full.resize(length);
  return full;
}

// Whether a path is in the system's own extended ("\\?\") or device ("\\.\") form.
inline bool IsSystemForm(const std::wstring& path) {
  return path.size() >= 4 && path[0] == L'\\' && path[1] == L'\\' &&
         (path[2] == L'?' || path[2] == L'.') && path[3] == L'\\';
}

// The form of a path that the system's calls take whatever its length: one whose absolute
// form has MAX_PATH - 12 characters or more (the most a folder's may have) gets the "\\?\"
// prefix, which lifts the limit of MAX_PATH, made absolute and cleaned first (the prefix
// turns the system's own cleaning off); a shorter one is left exactly as it is.
inline std::wstring SystemPath(const std::wstring& path) {
  if (path.empty() || IsSystemForm(path)) return path;
  const std::wstring full = FullPath(path);
  if (full.size() < MAX_PATH - 12) return path;
  if (IsSystemForm(full)) return full;
  // A share's path, \\server\share\..., is \\?\UNC\server\share\... in this form.
  if (full.size() >= 2 && full[0] == L'\\' && full[1] == L'\\') {
    return L"\\\\?\\UNC\\" + full.substr(2);
  }
  return L"\\\\?\\" + full;
}

// Whether a character separates the parts of a path.
inline bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The folder part of a path, "." when there is none.
inline std::wstring FolderOf(const std::wstring& path) {
  // The prefix of the system's forms ("\\?\") holds a separator of its own.
  const std::size_t from = IsSystemForm(path) ? 4 : 0;
  std::size_t end = std::wstring::npos;
  for (std::size_t i = from; i < path.size(); ++i) {
    if (IsSeparator(path[i]) || path[i] == L':') end = i;
  }
  if (end == std::wstring::npos) return L".";
  // Keep the separator for a drive root ("C:\") or a bare drive ("C:").
  std::size_t length = end;
  if (path[end] == L':' || length == from || (length == from + 2 && path[from + 1] == L':')) {
    ++length;
  }
  return path.substr(0, length);
}

// A name in a folder.
inline std::wstring InFolder(const std::wstring& folder, const std::wstring& name) {
  const bool separated = !folder.empty() && (IsSeparator(folder.back()) || folder.back() == L':');
  return folder + (separated ? L"" : L"\\") + name;
}

// The last part of a path: the name in its folder.
inline std::wstring NameOf(const std::wstring& path) {
  const std::size_t from = IsSystemForm(path) ? 4 : 0;
  std::size_t start = from;
  for (std::size_t i = from; i < path.size(); ++i) {
    if (IsSeparator(path[i]) || path[i] == L':') start = i + 1;
  }
  return path.substr(start);
}

// The interrupt that the terminal layer catches (Ctrl+C, Ctrl+Break, the console closed, the
// session ending; see CatchInterrupts), as an event that stays set once one has come: a
// read of standard input that waits on a pipe waits for it too, and stops.
inline HANDLE InterruptEvent() {
  static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

inline bool InterruptSignalled() {
  const HANDLE event = InterruptEvent();
  return event != nullptr && WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}
