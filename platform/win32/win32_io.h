// Small Win32 helpers shared by the file access and the terminal access.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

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
