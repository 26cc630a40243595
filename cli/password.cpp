// The password sources of the command-line tool. Every source gives bytes as they
// are, unless --password-charset asks for them to be converted from the character set
// this system types (the platform's conversion: iconv from the locale's, or Windows code
// pages from the ANSI code page). The checks here refuse what the core would refuse
// (empty, over 255 bytes) and a NUL byte, which would silently cut the password short.
#include "password.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "file_access.h"
#include "named_files.h"
#include "password_charset.h"
#include "quote.h"
#include "terminal.h"
#include "wipe.h"

namespace {

// Enough for one byte past the longest password in any charset a password is
// converted from (up to four bytes a character) and a CR before the line feed.
constexpr std::size_t LineCapacity = 4 * MaxPasswordLength + 3;

// Checks a candidate of length bytes (holdsNul: a NUL byte among them) and, when it
// is usable, copies it with its NUL into password, converted to charset unless that is
// empty. source names it for messages.
ExitCode TakePassword(const char* candidate, std::size_t length, bool holdsNul,
                      const char* source, const std::string& charset, char* password) {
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
  if (!charset.empty() && length < LineCapacity) {  // a full line is too long anyway
    std::size_t convertedLength = 0;
    const CharsetConversion result = ConvertPassword(
        charset.c_str(), candidate, length, converted, sizeof converted, &convertedLength);
    if (result != CharsetConverted) {
      WipeBytes(converted, sizeof converted);
      if (result == CharsetBadInput) {
        Complain("the password from %s is not valid text in %s, the character set it is "
                 "converted from", source, TypedCharsetName());
      } else {
        Complain("the password from %s cannot be converted from %s to %s%s", source,
                 TypedCharsetName(), charset.c_str(),
                 result == CharsetNoPlace ? ": a character has no place in it" : "");
      }
      return ExitPasswordRefused;
    }
    candidate = converted;
    length = convertedLength;
    holdsNul = std::memchr(converted, '\0', convertedLength) != nullptr;
  }
  ExitCode code = ExitSuccess;
  if (length > MaxPasswordLength) {
    Complain("the password from %s is longer than %u bytes%s%s", source,
             static_cast<unsigned>(MaxPasswordLength), charset.empty() ? "" : " in ",
             charset.c_str());
    code = ExitPasswordRefused;
  } else if (holdsNul) {
    Complain("the password from %s holds a NUL byte in %s", source, charset.c_str());
    code = ExitPasswordRefused;
  } else {
    std::memcpy(password, candidate, length);
    password[length] = '\0';
  }
  WipeBytes(converted, sizeof converted);
  return code;
}

}  // namespace

ExitCode ReadFirstLine(std::FILE* stream, const char* source, const std::string& charset,
                       char* password) {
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
    code = TakePassword(line, length, holdsNul, source, charset, password);
  }
  WipeBytes(line, sizeof line);
  return code;
}

namespace {

const char TerminalSource[] = "the terminal";

// One prompt; the line goes to password when it is usable. fromStandardInput: the
// terminal that is standard input, not the process's own.
ExitCode AskOnce(const char* prompt, bool fromStandardInput, const std::string& charset,
                 char* password) {
  char line[LineCapacity];
  std::size_t length = 0;
  int error = 0;
  const HiddenLineStatus status =
      fromStandardInput ? ReadHiddenStandardInput(prompt, line, sizeof line, &length, &error)
                        : ReadHiddenLine(prompt, line, sizeof line, &length, &error);
  ExitCode code = ExitSuccess;
  switch (status) {
    case HiddenLineOk:
      code = TakePassword(line, length, std::strlen(line) != length, TerminalSource, charset,
                          password);
      break;
    case HiddenLineTooLong:
      code = TakePassword(line, LineCapacity, false, TerminalSource, charset, password);
      break;
    case HiddenLineNoTerminal:
      Complain("no terminal to ask for the password on; give --password-file or --password-env");
      code = ExitPasswordUnavailable;
      break;
    case HiddenLineFailed: {
      char text[256];
      FsErrorText(Utf8FileSystem(), error, text, sizeof text);  // the tool's texts are UTF-8
      Complain("cannot read the password from the terminal: %s", text);
      code = ExitPasswordUnavailable;
      break;
    }
  }
  WipeBytes(line, sizeof line);
  return code;
}

// The prompt with echo off, twice when encoding: a typing error would leave a file no
// one can decode.
ExitCode FromTerminal(const ToolRequest& request, bool fromStandardInput, char* password) {
  const std::string& charset = request.passwordCharset;
  ExitCode code = AskOnce("Password: ", fromStandardInput, charset, password);
  if (code != ExitSuccess || !request.encoding) return code;

  char again[PasswordCapacity];
  code = AskOnce("Password again: ", fromStandardInput, charset, again);
  if (code == ExitSuccess && std::strcmp(password, again) != 0) {
    Complain("the two passwords differ");
    code = ExitPasswordRefused;
  }
  WipeBytes(again, sizeof again);
  if (code != ExitSuccess) WipeBytes(password, PasswordCapacity);
  return code;
}

ExitCode FromFile(const ToolRequest& request, char* password) {
  if (request.passwordFile == StandardStreamName) {
    // A person types at a terminal: the line must not show, as at the prompt.
    if (StandardInputIsTerminal()) return FromTerminal(request, true, password);
    if (request.standardInputClosed) {
      Complain("--password-file - reads the password from standard input, which is closed");
      return ExitUsage;
    }
    // Byte by byte, so that no buffer keeps a copy of the line (nor reads past it).
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    const int first = std::getc(stdin);
    if (first == EOF && !std::ferror(stdin)) {
      Complain("--password-file - reads the password from standard input, which holds "
               "nothing; give it on its first line");
      return ExitUsage;
    }
    if (first != EOF) std::ungetc(first, stdin);
    return ReadFirstLine(stdin, "standard input", request.passwordCharset, password);
  }

  const std::string source = QuotedName(request.passwordFile);
  std::FILE* file = OpenForReading(request.passwordFile.c_str());
  if (!file) {
    Complain("cannot open the password file %s: %s", source.c_str(), std::strerror(errno));
    return ExitPasswordUnavailable;
  }
  // What stdio read ahead is wiped with the line.
  char buffer[BUFSIZ];
  std::setvbuf(file, buffer, _IOFBF, sizeof buffer);
  const ExitCode code = ReadFirstLine(file, source.c_str(), request.passwordCharset, password);
  std::fclose(file);
  WipeBytes(buffer, sizeof buffer);
  return code;
}

ExitCode FromVariable(const ToolRequest& request, char* password) {
  const std::string source = "the environment variable " + QuotedName(request.passwordVariable);
  char value[LineCapacity];
  std::size_t length = 0;
  const EnvironmentValue got =
      PasswordFromEnvironment(request.passwordVariable.c_str(), value, sizeof value, &length);
  ExitCode code;
  if (got == EnvironmentValueUnset) {
    Complain("%s is not set", source.c_str());
    code = ExitPasswordUnavailable;
  } else if (got == EnvironmentValueNoPlace) {
    Complain("the password from %s has a character with no form in %s", source.c_str(),
             TypedCharsetName());
    code = ExitPasswordRefused;
  } else {
    code = TakePassword(value, length, false, source.c_str(), request.passwordCharset, password);
  }
  WipeBytes(value, sizeof value);
  return code;
}

}  // namespace

ExitCode CheckPasswordCharset(const std::string& name) {
  if (name.empty() || PasswordCharsetKnown(name.c_str())) return ExitSuccess;
  Complain("%s is not a character set this system can convert a password to",
           QuotedName(name).c_str());
  return ExitUsage;
}

ExitCode CheckPasswordFile(const ToolRequest& request, const std::vector<std::string>& inputs) {
  if (!request.hasPasswordFile) return ExitSuccess;
  const bool fromStandardInput = request.passwordFile == StandardStreamName;
  FileIdentity password;
  const bool known = fromStandardInput ? IdentifyStandardInput(&password)
                                       : IdentifyPath(request.passwordFile.c_str(), &password);
  if (!known) return ExitSuccess;  // a file that cannot be read is told when it is read
  const std::string passwordName =
      fromStandardInput ? std::string("- (standard input)") : QuotedName(request.passwordFile);
  for (const std::string& input : inputs) {
    FileIdentity data;
    const bool isStandardInput = input == StandardStreamName;
    if (isStandardInput && fromStandardInput) continue;  // the command line refuses it
    const bool identified =
        isStandardInput ? IdentifyStandardInput(&data) : IdentifyPath(input.c_str(), &data);
    if (!identified || !SameFile(password, data)) continue;
    Complain("the password file %s is the input %s; give the password in another file",
             passwordName.c_str(),
             isStandardInput ? "- (standard input)" : QuotedName(input).c_str());
    return ExitUsage;
  }
  return ExitSuccess;
}

ExitCode GetPassword(const ToolRequest& request, char* password) {
  password[0] = '\0';
  if (request.hasPasswordFile) return FromFile(request, password);
  if (request.hasPasswordVariable) return FromVariable(request, password);
  return FromTerminal(request, false, password);
}
