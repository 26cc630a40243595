// The same password in the tool's other character sets (see charset_hint.h). Letters
// only: the Cyrillic alphabets and the common signs of the two code pages; a password
// with a character outside them has no spelling there.
#include "charset_hint.h"

#include <cstdint>

#include "utf8.h"

namespace {

// Code points of the bytes 0x80 to 0xFF; 0 where the code page has no character the
// tool spells passwords with.
std::uint32_t Cp1251(std::uint8_t b) {
  // High is read only for bytes 0x80 to 0xBF, at index b - 0x80, so its 64 entries cover exactly
  // that range; an entry of 0 is a byte that SpellIn never picks for a password character.
  static const std::uint16_t High[64] = {
      0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
      0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0,      0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
      0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
      0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
      0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};
  if (b < 0x80) return b;
  // Bytes 0xC0 to 0xFF give 64 code points in a row from 0x0410, so 0xC5 gives 0x0415 without a
  // table.
  if (b >= 0xC0) return 0x0410 + (b - 0xC0);
  return High[b - 0x80];
}

// Three runs are computed and one is tabled: 0x80 to 0xAF give 48 code points in a row from
// 0x0410, 0xE0 to 0xEF give 16 from 0x0440, Tail covers 0xF0 to 0xFF, and 0xB0 to 0xDF give 0.
std::uint32_t Cp866(std::uint8_t b) {
  static const std::uint16_t Tail[16] = {0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457,
                                         0x040E, 0x045E, 0x00B0, 0x2219, 0x00B7, 0x221A,
                                         0x2116, 0x00A4, 0x25A0, 0x00A0};
  if (b < 0x80) return b;
  if (b < 0xB0) return 0x0410 + (b - 0x80);
  if (b >= 0xE0 && b < 0xF0) return 0x0440 + (b - 0xE0);
  if (b >= 0xF0) return Tail[b - 0xF0];
  return 0;  // box drawing: not in passwords
}

// Each code point is matched by trying all 256 bytes and taking the lowest whose entry equals it;
// a code point no byte gives fails the whole spelling, as does code point 0, whose search stops at
// byte 0. On failure out may hold a partial spelling, which the caller drops.
bool SpellIn(std::uint32_t (*table)(std::uint8_t), const std::vector<std::uint32_t>& text,
             std::string* out) {
  for (std::uint32_t c : text) {
    int found = -1;
    for (int b = 0; b < 256 && found < 0; ++b) {
      if (table(static_cast<std::uint8_t>(b)) == c && (b >= 0x80 || c < 0x80)) found = b;
    }
    if (found <= 0) return false;
    *out += static_cast<char>(found);
  }
  return true;
}

// Encodes each code point as one to four UTF-8 bytes by its range; for example 0x0416 lies between
// 0x80 and 0x800, so it becomes 0xC0 | 0x10 = 0xD0 and then 0x80 | 0x16 = 0x96.
void SpellUtf8(const std::vector<std::uint32_t>& text, std::string* out) {
  for (std::uint32_t c : text) {
    if (c < 0x80) {
      *out += static_cast<char>(c);
    } else if (c < 0x800) {
      *out += static_cast<char>(0xC0 | c >> 6);
      *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *out += static_cast<char>(0xE0 | c >> 12);
      *out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | c >> 18);
      *out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      *out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
}

}  // namespace

std::vector<OtherSpelling> OtherSpellings(const std::string& password) {
  std::vector<OtherSpelling> spellings;
  bool ascii = true;
  for (char c : password) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return spellings;
  const auto* p = reinterpret_cast<const std::uint8_t*>(password.data());
  std::vector<std::uint32_t> text;
  bool utf8 = true;
  // Decoding stops at the first sequence Utf8Length rejects (length 0); the code pushed for it is
  // discarded with the rest below.
  for (std::size_t i = 0; i < password.size() && utf8;) {
    std::uint32_t code = 0;
    const std::size_t length = Utf8Length(p + i, password.size() - i, &code);
    utf8 = length > 0;
    text.push_back(code);
    i += length;
  }
  if (!utf8) {
    text.clear();
    // Every byte has a Cp1251 entry, so this reading always yields one code point per byte.
    for (std::uint8_t b : password) text.push_back(Cp1251(b));
  }
  OtherSpelling spelling{"CP1251", std::string()};
  // A spelling equal to the password's own bytes is the same password, so it is not offered.
  if (SpellIn(Cp1251, text, &spelling.bytes) && spelling.bytes != password) {
    spellings.push_back(spelling);
  }
  spelling = OtherSpelling{"CP866", std::string()};
  if (SpellIn(Cp866, text, &spelling.bytes) && spelling.bytes != password) {
    spellings.push_back(spelling);
  }
  spelling = OtherSpelling{"UTF-8", std::string()};
  SpellUtf8(text, &spelling.bytes);
  // UTF-8 can encode every code point, so this spelling is always made and is dropped only when it
  // equals the password.
  if (spelling.bytes != password) spellings.push_back(spelling);
  return spellings;
}
