// Password bytes as the system knows them. --password-charset converts a password from
// the text this system types (the locale's character set on POSIX, the ANSI code page on
// Windows, the one the window program takes its password in) to another character set;
// and an environment variable's value becomes password bytes in that same text. One
// POSIX implementation (iconv) and one Win32 implementation (code pages).
#pragma once

#include <cstddef>

// Whether a password can be converted to the character set called name ("CP1251",
// "UTF-8", on Windows also "WINDOWS-1251" or a bare code page number).
bool PasswordCharsetKnown(const char* name);

// The character set a password is typed in here, for messages: the locale's ("UTF-8")
// or "the ANSI code page".
const char* TypedCharsetName();

enum CharsetConversion {
  CharsetConverted = 0,  // the text is at out; a result that did not fit is cut at capacity
  CharsetBadInput,       // the text is not valid in the typed character set
  CharsetNoPlace,        // a character of the text has no form in the target
  CharsetUnavailable,    // the conversion cannot be set up
};

// Converts length bytes at text from the typed character set to charset, into out
// (capacity bytes, no NUL added); *outLength gets the converted length, or capacity when
// the result is longer (the caller's length check then refuses it).
CharsetConversion ConvertPassword(const char* charset, const char* text, std::size_t length,
                                  char* out, std::size_t capacity, std::size_t* outLength);

enum EnvironmentValue {
  EnvironmentValueOk = 0,  // the value is at out; a value that did not fit fills it
  EnvironmentValueUnset,
  EnvironmentValueNoPlace,  // a character of it has no form in the typed character set
};

// The value of the environment variable name (the tool's text: UTF-8 on Windows) as
// password bytes: its bytes as they are on POSIX; on Windows its wide text in the ANSI
// code page, which a character outside that code page cannot be given in (Windows' own
// narrow copy of the environment turns it into '?'). *length gets its length, or
// capacity when it is longer. A value that is refused is wiped from out.
EnvironmentValue PasswordFromEnvironment(const char* name, char* out, std::size_t capacity,
                                         std::size_t* length);
