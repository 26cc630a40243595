// Named files on Windows: identities from GetFileInformationByHandle, names as wide
// text.
#include <windows.h>

#include <string>

#include "named_files.h"

namespace {

std::wstring Wide(const char* text) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring wide(length > 0 ? static_cast<std::size_t>(length) : 1, L'\0');
  if (length > 0) MultiByteToWideChar(CP_UTF8, 0, text, -1, &wide[0], length);
  return wide;
}

bool IdentityOf(HANDLE handle, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(handle, &information)) return false;
  identity->device = information.dwVolumeSerialNumber;
  identity->file = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
                   information.nFileIndexLow;
  return true;
}

}  // namespace

bool IdentifyPath(const char* path, FileIdentity* identity) {
  // No access asked: only the file's facts are read. Folders open with backup semantics.
  const HANDLE handle = CreateFileW(Wide(path).c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = IdentityOf(handle, identity);
  CloseHandle(handle);
  return known;
}

bool IdentifyStandardInput(FileIdentity* identity) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return false;
  return IdentityOf(input, identity);
}

std::FILE* OpenForReading(const char* path) { return _wfopen(Wide(path).c_str(), L"rb"); }
