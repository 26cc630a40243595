// Password character sets on POSIX: iconv, from the locale's character set.
#include "password_charset.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include "wipe.h"

namespace {

const iconv_t NoConverter = reinterpret_cast<iconv_t>(-1);

// Whether the text is valid in the typed character set: converting it to UTF-32 fails
// only on a byte sequence that is not (EILSEQ) or is cut short (EINVAL).
bool ValidTypedText(const char* text, std::size_t length) {
  const iconv_t converter = iconv_open("UTF-32LE", TypedCharsetName());
  if (converter == NoConverter) return true;  // nothing to tell it by
  char* in = const_cast<char*>(text);
  std::size_t inLeft = length;
  bool valid = true;
  while (inLeft > 0) {
    char wide[256];
    char* next = wide;
    std::size_t outLeft = sizeof wide;
    const std::size_t done = iconv(converter, &in, &inLeft, &next, &outLeft);
    const int error = errno;
    WipeBytes(wide, sizeof wide);
    if (done == static_cast<std::size_t>(-1) && error != E2BIG) {
      valid = false;
      break;
    }
  }
  iconv_close(converter);
  return valid;
}

}  // namespace

bool PasswordCharsetKnown(const char* name) {
  const iconv_t probe = iconv_open(name, "UTF-8");
  if (probe == NoConverter) return false;
  iconv_close(probe);
  return true;
}

const char* TypedCharsetName() {
  // The locale's character set, as the environment (LC_ALL, LC_CTYPE, LANG) sets it.
  static const char* charset = nullptr;
  if (!charset) {
    setlocale(LC_CTYPE, "");
    charset = nl_langinfo(CODESET);
  }
  return charset;
}

CharsetConversion ConvertPassword(const char* charset, const char* text, std::size_t length,
                                  char* out, std::size_t capacity, std::size_t* outLength) {
  *outLength = 0;
  const iconv_t converter = iconv_open(charset, TypedCharsetName());
  if (converter == NoConverter) return CharsetUnavailable;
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
  if (done != static_cast<std::size_t>(-1)) return CharsetConverted;
  if (error == E2BIG) {  // too long for out: the length check refuses it all the same
    *outLength = capacity;
    return CharsetConverted;
  }
  // iconv says EILSEQ both for a byte sequence that is not text and for a character
  // the target lacks: tell them apart, so the message blames the right side.
  WipeBytes(out, capacity);
  *outLength = 0;
  return ValidTypedText(text, length) ? CharsetNoPlace : CharsetBadInput;
}

EnvironmentValue PasswordFromEnvironment(const char* name, char* out, std::size_t capacity,
                                         std::size_t* length) {
  *length = 0;
  const char* value = std::getenv(name);
  if (!value) return EnvironmentValueUnset;
  const std::size_t size = std::strlen(value);
  *length = size < capacity ? size : capacity;
  std::memcpy(out, value, *length);
  return EnvironmentValueOk;
}
