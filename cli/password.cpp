// The password sources of the command-line tool. Every source gives bytes as they
// are, unless --password-charset asks for them to be converted from the locale's
// character set (iconv; on Windows the ANSI code page and the system's conversions).
// The checks here refuse what the core would refuse (empty, over 255 bytes) and a NUL
// byte, which would silently cut the password short.
#include "password.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#endif

#include "file_access.h"
#include "terminal.h"

namespace {

// Enough for one byte past the longest password in any charset a password is
// converted from (up to four bytes a character) and a CR before the line feed.
constexpr std::size_t LineCapacity = 4 * MaxPasswordLength + 3;

// The charset the password is converted to; empty: its bytes are used as they are.
std::string g_charset;

enum ConversionResult { Converted, NotRepresentable, ConversionFailed };

#ifdef _WIN32
// "CP1251", "WINDOWS-1251", "UTF-8" or a bare number name a Windows code page.
unsigned CodePageOf(const std::string& name) {
  std::string upper;
  for (char c : name) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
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

bool CharsetKnown(const std::string& name) { return CodePageOf(name) != 0; }

const char* SourceCharset() { return "the ANSI code page"; }

// From the ANSI code page, the one the console and the window use for a password.
ConversionResult Convert(const char* text, std::size_t length, char* out, std::size_t capacity,
                         std::size_t* outLength) {
  const unsigned codePage = CodePageOf(g_charset);
  wchar_t wide[LineCapacity];
  const int wideLength = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text,
                                             static_cast<int>(length), wide, LineCapacity);
  if (wideLength <= 0) return NotRepresentable;
  BOOL lossy = FALSE;
  const bool utf8 = codePage == CP_UTF8;
  const int n = WideCharToMultiByte(codePage, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, wide, wideLength,
                                    out, static_cast<int>(capacity), nullptr,
                                    utf8 ? nullptr : &lossy);
  SecureZeroMemory(wide, sizeof wide);
  if (n <= 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
    *outLength = capacity;  // too long: the length check refuses it
    return Converted;
  }
  if (n <= 0 || lossy) return NotRepresentable;
  *outLength = static_cast<std::size_t>(n);
  return Converted;
}
#else
bool CharsetKnown(const std::string& name) {
  const iconv_t probe = iconv_open(name.c_str(), "UTF-8");
  if (probe == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(probe);
  return true;
}

// The locale's character set, as the environment (LC_ALL, LC_CTYPE, LANG) sets it.
const char* SourceCharset() {
  static const char* charset = nullptr;
  if (!charset) {
    setlocale(LC_CTYPE, "");
    charset = nl_langinfo(CODESET);
  }
  return charset;
}

ConversionResult Convert(const char* text, std::size_t length, char* out, std::size_t capacity,
                         std::size_t* outLength) {
  const iconv_t converter = iconv_open(g_charset.c_str(), SourceCharset());
  if (converter == reinterpret_cast<iconv_t>(-1)) return ConversionFailed;
  char* in = const_cast<char*>(text);
  std::size_t inLeft = length;
  char* next = out;
  std::size_t outLeft = capacity;
  std::size_t done = iconv(converter, &in, &inLeft, &next, &outLeft);
  // The closing shift sequence of a stateful charset.
  if (done != static_cast<std::size_t>(-1)) done = iconv(converter, nullptr, nullptr, &next, &outLeft);
  const int error = errno;
  iconv_close(converter);
  *outLength = capacity - outLeft;
  if (done == static_cast<std::size_t>(-1)) {
    // A result too long for the buffer is refused by the length check all the same.
    if (error == E2BIG) return Converted;
    return NotRepresentable;
  }
  return Converted;
}
#endif

// Checks a candidate of length bytes (holdsNul: a NUL byte among them) and, when it
// is usable, copies it with its NUL into password, converted when a charset is set.
// source names it for messages.
ExitCode TakePassword(const char* candidate, std::size_t length, bool holdsNul,
                      const char* source, char* password) {
  if (length == 0) {
    Complain("the password from %s is empty", source);
    return ExitPasswordRefused;
  }
  if (holdsNul) {
    Complain("the password from %s holds a NUL byte", source);
    return ExitPasswordRefused;
  }
  // One byte more than a password may have: enough to see that it is too long.
  char converted[MaxPasswordLength + 1];
  if (!g_charset.empty() && length < LineCapacity) {  // a full line is too long anyway
    std::size_t convertedLength = 0;
    const ConversionResult result =
        Convert(candidate, length, converted, sizeof converted, &convertedLength);
    if (result != Converted) {
      ForgetPassword(converted, sizeof converted);
      Complain("the password from %s cannot be converted from %s to %s%s", source,
               SourceCharset(), g_charset.c_str(),
               result == NotRepresentable ? ": a character has no place in it" : "");
      return ExitPasswordRefused;
    }
    candidate = converted;
    length = convertedLength;
    holdsNul = std::memchr(converted, '\0', convertedLength) != nullptr;
  }
  ExitCode code = ExitSuccess;
  if (length > MaxPasswordLength) {
    Complain("the password from %s is longer than %u bytes%s%s", source,
             static_cast<unsigned>(MaxPasswordLength), g_charset.empty() ? "" : " in ",
             g_charset.c_str());
    code = ExitPasswordRefused;
  } else if (holdsNul) {
    Complain("the password from %s holds a NUL byte in %s", source, g_charset.c_str());
    code = ExitPasswordRefused;
  } else {
    std::memcpy(password, candidate, length);
    password[length] = '\0';
  }
  ForgetPassword(converted, sizeof converted);
  return code;
}

}  // namespace

ExitCode ReadFirstLine(std::FILE* stream, const char* source, char* password) {
  char line[LineCapacity];
  std::size_t length = 0;
  bool holdsNul = false;
  bool ended = false;  // a line feed ended the line
  int c;
  while (length < LineCapacity && (c = std::getc(stream)) != EOF) {
    if (c == '\n') {
      ended = true;
      break;
    }
    if (c == '\0') holdsNul = true;
    line[length++] = static_cast<char>(c);
  }
  ExitCode code;
  if (std::ferror(stream)) {
    Complain("cannot read %s: %s", source, std::strerror(errno));
    code = ExitPasswordUnavailable;
  } else {
    // Only a CR right before the line feed belongs to the line break (CRLF); a lone CR
    // at the end of the file is part of the password.
    if (ended && length > 0 && line[length - 1] == '\r') --length;
    code = TakePassword(line, length, holdsNul, source, password);
  }
  ForgetPassword(line, sizeof line);
  return code;
}

namespace {

ExitCode FromFile(const ToolRequest& request, char* password) {
  if (request.passwordFile == "-") return ReadFirstLine(stdin, "standard input", password);

  const std::string source = "'" + request.passwordFile + "'";
#ifdef _WIN32
  // The name is UTF-8, as every text of the tool.
  const int length = MultiByteToWideChar(CP_UTF8, 0, request.passwordFile.c_str(), -1, nullptr, 0);
  std::wstring wide(length > 0 ? static_cast<std::size_t>(length) : 1, L'\0');
  if (length > 0) {
    MultiByteToWideChar(CP_UTF8, 0, request.passwordFile.c_str(), -1, &wide[0], length);
  }
  std::FILE* file = _wfopen(wide.c_str(), L"rb");
#else
  std::FILE* file = std::fopen(request.passwordFile.c_str(), "rb");
#endif
  if (!file) {
    Complain("cannot open the password file %s: %s", source.c_str(), std::strerror(errno));
    return ExitPasswordUnavailable;
  }
  const ExitCode code = ReadFirstLine(file, source.c_str(), password);
  std::fclose(file);
  return code;
}

ExitCode FromVariable(const ToolRequest& request, char* password) {
  const std::string source = "the environment variable " + request.passwordVariable;
  const char* value = std::getenv(request.passwordVariable.c_str());
  if (!value) {
    Complain("%s is not set", source.c_str());
    return ExitPasswordUnavailable;
  }
  return TakePassword(value, std::strlen(value), false, source.c_str(), password);
}

// One prompt on the terminal; the line goes to password when it is usable.
ExitCode AskOnce(const char* prompt, char* password) {
  char line[LineCapacity];
  std::size_t length = 0;
  int error = 0;
  const HiddenLineStatus status = ReadHiddenLine(prompt, line, sizeof line, &length, &error);
  ExitCode code = ExitSuccess;
  switch (status) {
    case HiddenLineOk:
      code = TakePassword(line, length, std::strlen(line) != length, "the terminal", password);
      break;
    case HiddenLineTooLong:
      code = TakePassword(line, LineCapacity, false, "the terminal", password);
      break;
    case HiddenLineNoTerminal:
      Complain("no terminal to ask for the password on; give --password-file or --password-env");
      code = ExitPasswordUnavailable;
      break;
    case HiddenLineFailed: {
      char text[256];
      Utf8FileSystem()->errorText(error, text, sizeof text);  // the tool's texts are UTF-8
      Complain("cannot read the password from the terminal: %s", text);
      code = ExitPasswordUnavailable;
      break;
    }
  }
  ForgetPassword(line, sizeof line);
  return code;
}

ExitCode FromTerminal(const ToolRequest& request, char* password) {
  ExitCode code = AskOnce("Password: ", password);
  if (code != ExitSuccess || !request.encoding) return code;

  // A typing error when encoding would leave a file no one can decode: ask again.
  char again[PasswordCapacity];
  code = AskOnce("Password again: ", again);
  if (code == ExitSuccess && std::strcmp(password, again) != 0) {
    Complain("the two passwords differ");
    code = ExitPasswordRefused;
  }
  ForgetPassword(again, sizeof again);
  if (code != ExitSuccess) ForgetPassword(password, PasswordCapacity);
  return code;
}

}  // namespace

ExitCode CheckPasswordCharset(const std::string& name) {
  if (name.empty() || CharsetKnown(name)) return ExitSuccess;
  Complain("'%s' is not a character set this system can convert a password to", name.c_str());
  return ExitUsage;
}

ExitCode GetPassword(const ToolRequest& request, char* password) {
  password[0] = '\0';
  g_charset = request.passwordCharset;
  if (request.hasPasswordFile) return FromFile(request, password);
  if (request.hasPasswordVariable) return FromVariable(request, password);
  return FromTerminal(request, password);
}

void ForgetPassword(char* buffer, std::size_t capacity) {
  // Through a volatile pointer, so the stores are not dropped as dead.
  volatile char* p = buffer;
  for (std::size_t i = 0; i < capacity; ++i) p[i] = '\0';
}
