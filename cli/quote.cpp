// Quoting names for messages: plain runs in '...', everything a terminal could act on
// in $'...' escapes.
#include "quote.h"

#include <cstdint>
#include <cstdio>

#include "utf8.h"

namespace {

// Characters that show nothing themselves but act on the terminal or on the text around
// them: C0 and C1 controls, DEL, the line and paragraph separators, the marks and
// embeddings that reorder text, and the byte order mark.
bool Hidden(std::uint32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x200E || code == 0x200F ||
         (code >= 0x2028 && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069) ||
         code == 0xFEFF;
}

// One byte as a C escape inside $'...'.
void AppendEscape(unsigned char byte, std::string* out) {
  switch (byte) {
    case '\a': *out += "\\a"; return;
    case '\b': *out += "\\b"; return;
    case '\t': *out += "\\t"; return;
    case '\n': *out += "\\n"; return;
    case '\v': *out += "\\v"; return;
    case '\f': *out += "\\f"; return;
    case '\r': *out += "\\r"; return;
    default: {
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", byte);
      *out += octal;
    }
  }
}

}  // namespace

std::string QuotedName(const std::string& name) {
  const unsigned char* text = reinterpret_cast<const unsigned char*>(name.data());
  const std::size_t size = name.size();
  if (size == 0) return "''";
  enum { Outside, Plain, Escaped } state = Outside;
  std::string out;
  out.reserve(size + 2);
  for (std::size_t i = 0; i < size;) {
    std::uint32_t code = 0;
    std::size_t length = Utf8Length(text + i, size - i, &code);
    const bool escaped = length == 0 || Hidden(code);
    if (length == 0) length = 1;  // a byte that is no text: escaped on its own
    if (escaped) {
      if (state == Plain) out += '\'';
      if (state != Escaped) out += "$'";
      for (std::size_t k = 0; k < length; ++k) AppendEscape(text[i + k], &out);
      state = Escaped;
    } else if (code == '\'') {
      // Outside every quote, as \' between two quoted runs.
      if (state != Outside) out += '\'';
      out += "\\'";
      state = Outside;
    } else {
      if (state == Escaped) out += '\'';
      if (state != Plain) out += '\'';
      out.append(name, i, length);
      state = Plain;
    }
    i += length;
  }
  if (state != Outside) out += '\'';
  return out;
}

std::string EscapedText(const std::string& text) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    std::uint32_t code = 0;
    std::size_t length = Utf8Length(bytes + i, text.size() - i, &code);
    const bool escaped = length == 0 || Hidden(code);
    if (length == 0) length = 1;
    if (escaped) {
      for (std::size_t k = 0; k < length; ++k) AppendEscape(bytes[i + k], &out);
    } else {
      out.append(text, i, length);
    }
    i += length;
  }
  return out;
}
