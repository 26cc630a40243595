// Images.
#include "families.h"

// FF D8 (start of image) and the next segment's marker.
bool IsJpeg(const Bytes& b, std::string*) {
  return b.has(0, "\xFF\xD8\xFF") && b.length > 3 && b.at(3) >= 0xC0;
}

// The signature and the first chunk, which is always IHDR of 13 bytes.
bool IsPng(const Bytes& b, std::string* detail) {
  if (!b.has(0, "\x89PNG\r\n\x1A\n") || b.be32(8) != 13 || !b.has(12, "IHDR")) return false;
  *detail = std::to_string(b.be32(16)) + " x " + std::to_string(b.be32(20));
  return true;
}

// The version, then a logical screen whose flags leave room for a colour table.
bool IsGif(const Bytes& b, std::string* detail) {
  if (!b.has(0, "GIF87a") && !b.has(0, "GIF89a")) return false;
  *detail = std::to_string(b.le16(6)) + " x " + std::to_string(b.le16(8));
  return true;
}

// "BM" alone is two bytes: the reserved fields are zero and the second header has one
// of the sizes that its versions have.
bool IsBmp(const Bytes& b, std::string*) {
  if (!b.has(0, "BM") || !b.fits(14, 4) || b.le32(6) != 0) return false;
  const std::uint32_t header = b.le32(14);
  for (std::uint32_t size : {12u, 16u, 40u, 52u, 56u, 64u, 108u, 124u}) {
    if (header == size) return true;
  }
  return false;
}

// Byte order, the answer 42 (43 for BigTIFF), and the first directory past the header.
bool IsTiff(const Bytes& b, std::string*) {
  if (b.has(0, "II*\0", 4)) return b.fits(4, 4) && b.le32(4) >= 8;
  if (b.has(0, "MM\0*", 4)) return b.fits(4, 4) && b.be32(4) >= 8;
  return b.has(0, "II+\0\x08\0\0\0", 8) || b.has(0, "MM\0+\0\x08\0\0", 8);
}

// An icon or cursor directory: a count, and a first entry whose reserved byte is zero,
// whose colour depth is one in use and whose image lies past the directory.
bool IsIco(const Bytes& b, std::string* detail) {
  if (b.le16(0) != 0 || (b.le16(2) != 1 && b.le16(2) != 2) || !b.fits(6, 16)) return false;
  const std::uint32_t count = b.le16(4);
  if (count == 0 || count > 256 || b.at(9) != 0) return false;
  const bool icon = b.le16(2) == 1;
  const std::uint32_t planes = b.le16(10), depth = b.le16(12);
  if (icon && (planes > 1 || (depth != 0 && depth != 1 && depth != 4 && depth != 8 &&
                              depth != 16 && depth != 24 && depth != 32))) {
    return false;
  }
  const std::uint32_t size = b.le32(14), offset = b.le32(18);
  if (size == 0 || offset < 6 + 16 * count) return false;
  *detail = std::to_string(count) + (count == 1 ? " icon" : " icons");
  return true;
}

// "8BPS", version 1 (PSD) or 2 (PSB), six zero bytes, and 1 to 56 channels.
bool IsPsd(const Bytes& b, std::string*) {
  return b.has(0, "8BPS") && (b.be16(4) == 1 || b.be16(4) == 2) && b.be32(6) == 0 &&
         b.be16(10) == 0 && b.be16(12) >= 1 && b.be16(12) <= 56;
}

// RIFF WEBP with its first chunk: lossy, lossless or extended.
bool IsWebp(const Bytes& b, std::string* detail) {
  if (!b.has(0, "RIFF") || !b.has(8, "WEBP") || b.le32(4) < 12) return false;
  if (b.has(12, "VP8 ")) *detail = "lossy";
  else if (b.has(12, "VP8L")) *detail = "lossless";
  else if (b.has(12, "VP8X")) *detail = "extended";
  else return false;
  return true;
}
