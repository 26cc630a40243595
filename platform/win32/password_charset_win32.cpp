// Password character sets on Windows: code pages, from the ANSI code page, the one the
// console prompt and the window program give a password in.
#include <windows.h>

#include <string>

#include "password_charset.h"
#include "wipe.h"

namespace {

// "CP1251", "WINDOWS-1251", "UTF-8" or a bare number name a Windows code page.
unsigned CodePageOf(const char* name) {
  std::string upper;
  for (const char* p = name; *p; ++p) {
    upper += static_cast<char>(*p >= 'a' && *p <= 'z' ? *p - 'a' + 'A' : *p);
  }
  if (upper == "UTF-8" || upper == "UTF8") return CP_UTF8;
  const char* digits = upper.c_str();
  if (upper.compare(0, 2, "CP") == 0) digits += 2;
  else if (upper.compare(0, 8, "WINDOWS-") == 0) digits += 8;
  if (*digits == '\0') return 0;
  unsigned number = 0;
  for (const char* p = digits; *p; ++p) {
    if (*p < '0' || *p > '9' || number > 100000) return 0;
    number = number * 10 + static_cast<unsigned>(*p - '0');
  }
  return number != 0 && IsValidCodePage(number) ? number : 0;
}

// Wide text into the code page, refusing a character it has no form for (no best-fit
// look-alikes, no '?'). Returns the bytes written, 0 when a character has no form, or
// capacity + 1 when the result does not fit.
std::size_t FromWide(unsigned codePage, const wchar_t* wide, int wideLength, char* out,
                     std::size_t capacity, bool* noPlace) {
  *noPlace = false;
  if (wideLength == 0) return 0;
  if (codePage == CP_ACP) codePage = GetACP();
  BOOL lossy = FALSE;
  const bool utf8 = codePage == CP_UTF8;  // takes no default character nor its flag
  const int n = WideCharToMultiByte(codePage, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, wide, wideLength,
                                    out, static_cast<int>(capacity), nullptr,
                                    utf8 ? nullptr : &lossy);
  if (n <= 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER) return capacity + 1;
  if (n <= 0 || lossy) {
    *noPlace = true;
    WipeBytes(out, capacity);
    return 0;
  }
  return static_cast<std::size_t>(n);
}

// Enough wide characters for any line the tool reads as a password.
constexpr int WideCapacity = 4096;

}  // namespace

bool PasswordCharsetKnown(const char* name) { return CodePageOf(name) != 0; }

const char* TypedCharsetName() { return "the ANSI code page"; }

CharsetConversion ConvertPassword(const char* charset, const char* text, std::size_t length,
                                  char* out, std::size_t capacity, std::size_t* outLength) {
  *outLength = 0;
  const unsigned codePage = CodePageOf(charset);
  if (codePage == 0) return CharsetUnavailable;
  if (length == 0) return CharsetConverted;
  if (length > static_cast<std::size_t>(WideCapacity)) {
    *outLength = capacity;  // too long whatever it converts to
    return CharsetConverted;
  }
  wchar_t wide[WideCapacity];
  const int wideLength = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text,
                                             static_cast<int>(length), wide, WideCapacity);
  if (wideLength <= 0) {
    WipeBytes(wide, sizeof wide);
    return CharsetBadInput;
  }
  bool noPlace = false;
  const std::size_t n = FromWide(codePage, wide, wideLength, out, capacity, &noPlace);
  WipeBytes(wide, sizeof wide);
  if (noPlace) return CharsetNoPlace;
  *outLength = n > capacity ? capacity : n;
  return CharsetConverted;
}

EnvironmentValue PasswordFromEnvironment(const char* name, char* out, std::size_t capacity,
                                         std::size_t* length) {
  *length = 0;
  const int nameLength = MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
  std::wstring wideName(nameLength > 0 ? static_cast<std::size_t>(nameLength) : 1, L'\0');
  if (nameLength > 0) MultiByteToWideChar(CP_UTF8, 0, name, -1, &wideName[0], nameLength);

  wchar_t wide[WideCapacity];
  SetLastError(0);
  const DWORD got = GetEnvironmentVariableW(wideName.c_str(), wide, WideCapacity);
  if (got == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return EnvironmentValueUnset;
  if (got >= static_cast<DWORD>(WideCapacity)) {  // the size it needs: far too long
    *length = capacity;
    return EnvironmentValueOk;
  }
  bool noPlace = false;
  const std::size_t n = FromWide(CP_ACP, wide, static_cast<int>(got), out, capacity, &noPlace);
  WipeBytes(wide, sizeof wide);
  if (noPlace) return EnvironmentValueNoPlace;
  *length = n > capacity ? capacity : n;
  return EnvironmentValueOk;
}
