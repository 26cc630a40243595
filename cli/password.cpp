// The password sources of the command-line tool. Every source gives bytes as they
// are; the checks here refuse what the core would refuse (empty, over 255 bytes) and
// a NUL byte, which would silently cut the password short.
#include "password.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "file_access.h"
#include "terminal.h"

namespace {

// Enough for one byte past the longest password and a CR before the line feed.
constexpr std::size_t LineCapacity = MaxPasswordLength + 3;

// Checks a candidate of length bytes (holdsNul: a NUL byte among them) and, when it
// is usable, copies it with its NUL into password. source names it for messages.
ExitCode TakePassword(const char* candidate, std::size_t length, bool holdsNul,
                      const char* source, char* password) {
  if (length == 0) {
    Complain("the password from %s is empty", source);
    return ExitPasswordRefused;
  }
  if (length > MaxPasswordLength) {
    Complain("the password from %s is longer than %u bytes", source,
             static_cast<unsigned>(MaxPasswordLength));
    return ExitPasswordRefused;
  }
  if (holdsNul) {
    Complain("the password from %s holds a NUL byte", source);
    return ExitPasswordRefused;
  }
  std::memcpy(password, candidate, length);
  password[length] = '\0';
  return ExitSuccess;
}

// Takes the first line of stream, without its LF or CRLF, as the password.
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

ExitCode FromFile(const ToolRequest& request, char* password) {
  if (request.passwordFile == "-") return ReadFirstLine(stdin, "standard input", password);

  const std::string source = "'" + request.passwordFile + "'";
  std::FILE* file = std::fopen(request.passwordFile.c_str(), "rb");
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
      SystemErrorText(error, text, sizeof text);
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

ExitCode GetPassword(const ToolRequest& request, char* password) {
  password[0] = '\0';
  if (request.hasPasswordFile) return FromFile(request, password);
  if (request.hasPasswordVariable) return FromVariable(request, password);
  return FromTerminal(request, password);
}

void ForgetPassword(char* buffer, std::size_t capacity) {
  // Through a volatile pointer, so the stores are not dropped as dead.
  volatile char* p = buffer;
  for (std::size_t i = 0; i < capacity; ++i) p[i] = '\0';
}
