// Documents: PDF, RTF, the compound file of the old Office formats, PostScript and
// DjVu.
#include "families.h"

// A PDF starts with %PDF- and its version; readers find it within the first 1024
// bytes.
bool IsPdf(const Bytes& b, std::string* detail) {
  const std::size_t limit = b.length < 1024 ? b.length : 1024;
  for (std::size_t i = 0; i + 8 <= limit; ++i) {
    if (b.p[i] == '%' && b.has(i, "%PDF-") && b.at(i + 5) >= '1' && b.at(i + 5) <= '2' &&
        b.at(i + 6) == '.' && b.at(i + 7) >= '0' && b.at(i + 7) <= '9') {
      *detail = std::string("version ") + char(b.at(i + 5)) + "." + char(b.at(i + 7));
      return true;
    }
  }
  return false;
}

bool IsRtf(const Bytes& b, std::string*) { return b.has(0, "{\\rtf"); }

// The magic, the byte-order mark FFFE and a sector size of 512 or 4096 bytes.
bool IsOle2(const Bytes& b, std::string*) {
  return b.has(0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") && b.le16(28) == 0xFFFE &&
         (b.le16(30) == 9 || b.le16(30) == 12);
}

// "%!PS-Adobe-" and its version, or a bare "%!" line (a PostScript program), then text.
bool IsPostScript(const Bytes& b, std::string* detail) {
  if (b.has(0, "%!PS-Adobe-") && b.at(11) >= '1' && b.at(11) <= '3') {
    if (b.length > 20) {
      for (std::size_t i = 12; i < 40 && i + 4 < b.length && b.at(i) != '\n'; ++i) {
        if (b.has(i, "EPSF")) {
          *detail = "Encapsulated PostScript";
          break;
        }
      }
    }
    return true;
  }
  return b.has(0, "%!\n") || b.has(0, "%!PS\n") || b.has(0, "%!PS\r");
}

// The binary header of an EPS with a preview: the magic, and the PostScript part placed
// after the 30-byte header.
bool IsEpsBinary(const Bytes& b, std::string*) {
  return b.has(0, "\xC5\xD0\xD3\xC6") && b.le32(4) >= 30 && b.le32(8) > 0;
}

// An IFF FORM of the AT&T flavour, of a single page, a bundle or shared data.
bool IsDjvu(const Bytes& b, std::string* detail) {
  if (!b.has(0, "AT&TFORM") || b.be32(8) < 4) return false;
  if (b.has(12, "DJVU")) *detail = "single page";
  else if (b.has(12, "DJVM")) *detail = "multiple pages";
  else if (!b.has(12, "DJVI") && !b.has(12, "THUM")) return false;
  return true;
}
