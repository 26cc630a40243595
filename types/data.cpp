// Databases, fonts and message catalogues.
#include "families.h"

// The header string, a page size that is a power of two from 512 to 65536 (1 stands
// for 65536), and the fixed payload fractions 64, 32 and 32.
bool IsSqlite(const Bytes& b, std::string*) {
  if (!b.has(0, "SQLite format 3\0", 16)) return false;
  const std::uint32_t page = b.be16(16);
  const bool power = page == 1 || (page >= 512 && (page & (page - 1)) == 0);
  return power && b.at(21) == 64 && b.at(22) == 32 && b.at(23) == 32;
}

// An sfnt (TrueType or OpenType, or a collection): its version tag, a table count, and
// the binary-search fields that follow from the count.
bool IsTrueType(const Bytes& b, std::string* detail) {
  if (b.has(0, "ttcf")) {
    *detail = "collection";
    return (b.be32(4) == 0x00010000 || b.be32(4) == 0x00020000) && b.be32(8) >= 1 &&
           b.be32(8) < 1000;
  }
  const bool cff = b.has(0, "OTTO");
  if (!b.has(0, "\0\x01\0\0", 4) && !cff && !b.has(0, "true")) return false;
  const std::uint32_t tables = b.be16(4);
  if (tables == 0 || tables > 100) return false;
  std::uint32_t power = 1, log = 0;
  while (power * 2 <= tables) power *= 2, ++log;
  if (b.be16(6) != power * 16 || b.be16(8) != log || b.be16(10) != tables * 16 - power * 16) {
    return false;
  }
  if (cff) *detail = "OpenType (CFF)";
  return true;
}

// WOFF and WOFF2: the signature, a flavour of an sfnt, a zero reserved field.
bool IsWoff(const Bytes& b, std::string* detail) {
  const bool two = b.has(0, "wOF2");
  if (!b.has(0, "wOFF") && !two) return false;
  const bool flavour = b.be32(4) == 0x00010000 || b.has(4, "OTTO") || b.has(4, "true") ||
                       b.has(4, "ttcf");
  if (!flavour || b.be16(12) == 0 || b.be16(14) != 0) return false;
  if (two) *detail = "version 2";
  return true;
}

// A GNU message catalogue: the magic in either byte order, major revision 0 or 1, and
// the string tables after the 28-byte header.
bool IsGettextCatalogue(const Bytes& b, std::string*) {
  bool little;
  if (b.le32(0) == 0x950412DEu) little = true;
  else if (b.be32(0) == 0x950412DEu) little = false;
  else return false;
  auto word = [&](std::size_t i) { return little ? b.le32(i) : b.be32(i); };
  return (word(4) >> 16) <= 1 && word(12) >= 28 && word(16) >= 28;
}

// An OpenPGP key packet (a keyring's first), in the old packet format that keyrings
// are written in: a public or secret key of version 4, its creation time and a
// public-key algorithm in use, and a length that a key's body has.
bool IsOpenPgpKey(const Bytes& b, std::string* detail) {
  const std::uint8_t tag = b.at(0);
  if ((tag & 0xC0) != 0x80) return false;
  const int type = (tag >> 2) & 0x0F;
  if (type != 6 && type != 5) return false;
  std::size_t body;
  std::uint32_t length;
  if ((tag & 3) == 0) {
    body = 2, length = b.at(1);
  } else if ((tag & 3) == 1) {
    body = 3, length = b.be16(1);
  } else {
    return false;
  }
  // Created between 1991 and 2100.
  const std::uint32_t created = b.be32(body + 1);
  const std::uint8_t a = b.at(body + 5);
  const bool known = (a >= 1 && a <= 3) || a == 16 || a == 17 || (a >= 18 && a <= 22);
  if (b.at(body) != 4 || created < 662688000u || created > 4102444800u || !known ||
      length < 12 || length > 8192 || !b.fits(body + 5, 1)) {
    return false;
  }
  *detail = type == 6 ? "public key" : "secret key";
  return true;
}

// A Java module: "JM", version 1.0, and the zip that holds its contents.
bool IsJavaModule(const Bytes& b, std::string*) { return b.has(0, "JM\x01\x00PK\x03\x04", 8); }

// Vim's spelling files: the word list and its suggestions.
bool IsVimSpell(const Bytes& b, std::string*) { return b.has(0, "VIMspell") || b.has(0, "VIMsug"); }
