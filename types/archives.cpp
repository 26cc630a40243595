// Archives and compressed streams.
#include "families.h"

// The signature and the format's major version 0.
bool IsSevenZip(const Bytes& b, std::string*) {
  return b.has(0, "7z\xBC\xAF\x27\x1C\0", 7) && b.at(6) == 0 && b.at(7) <= 9;
}

// RAR 1.5 to 4 (its marker block) and RAR 5.
bool IsRar(const Bytes& b, std::string* detail) {
  if (b.has(0, "Rar!\x1A\x07\x01\0", 8)) {
    *detail = "v5";
    return true;
  }
  return b.has(0, "Rar!\x1A\x07\0", 7) && b.at(9) == 0x73;  // the archive header follows
}

// The magic, deflate (the only method in use) and no reserved flag.
bool IsGzip(const Bytes& b, std::string*) {
  return b.has(0, "\x1F\x8B\x08") && b.length > 3 && (b.at(3) & 0xE0) == 0;
}

// The magic and the stream flags: a reserved byte of zero and a known check type.
bool IsXz(const Bytes& b, std::string*) {
  const std::uint8_t check = b.at(7);
  return b.has(0, "\xFD" "7zXZ\0", 6) && b.at(6) == 0 &&
         (check == 0 || check == 1 || check == 4 || check == 10);
}

// "BZh", the block size, and the magic of the first block (or of the end of an empty
// stream).
bool IsBzip2(const Bytes& b, std::string*) {
  return b.has(0, "BZh") && b.at(3) >= '1' && b.at(3) <= '9' &&
         (b.has(4, "\x31\x41\x59\x26\x53\x59") || b.has(4, "\x17\x72\x45\x38\x50\x90"));
}

// A zstd frame (its reserved descriptor bit clear), or a skippable frame.
bool IsZstd(const Bytes& b, std::string*) {
  if (b.has(0, "\x28\xB5\x2F\xFD")) return b.fits(4, 1) && (b.at(4) & 0x08) == 0;
  return (b.le32(0) & 0xFFFFFFF0u) == 0x184D2A50u && b.fits(4, 4);
}

// "LZIP", version 1, and a dictionary size between 4 KiB and 512 MiB.
bool IsLzip(const Bytes& b, std::string*) {
  if (!b.has(0, "LZIP") || b.at(4) != 1) return false;
  const int power = b.at(5) & 0x1F;
  return power >= 12 && power <= 29;
}

namespace {

// An octal field of a tar header: digits, then spaces or NULs.
bool OctalField(const Bytes& b, std::size_t at, std::size_t size, std::uint64_t* value) {
  std::size_t i = at;
  while (i < at + size && b.at(i) == ' ') ++i;
  std::uint64_t v = 0;
  std::size_t digits = 0;
  for (; i < at + size && b.at(i) >= '0' && b.at(i) <= '7'; ++i, ++digits) v = v * 8 + (b.at(i) - '0');
  for (; i < at + size; ++i) {
    if (b.at(i) != ' ' && b.at(i) != 0) return false;
  }
  *value = v;
  return digits > 0;
}

}  // namespace

// A tar header: a name, and the header checksum (the sum of its bytes with the
// checksum field read as spaces), which random bytes meet once in thousands and a
// shifted copy never. ustar, GNU and the old v7 layout alike.
bool IsTar(const Bytes& b, std::string* detail) {
  if (!b.fits(0, 512) || b.at(0) == 0) return false;
  std::uint64_t stored = 0;
  if (!OctalField(b, 148, 8, &stored)) return false;
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : b.p[i];
  if (sum != stored) return false;
  if (b.has(257, "ustar\0", 6)) *detail = "POSIX";
  else if (b.has(257, "ustar  \0", 8)) *detail = "GNU";
  return true;
}

// "MSCF", zero reserved fields and format version 1.3.
bool IsCab(const Bytes& b, std::string*) {
  return b.has(0, "MSCF") && b.le32(4) == 0 && b.le32(12) == 0 && b.at(24) == 3 &&
         b.at(25) == 1 && b.le32(16) >= 36 && b.le32(16) < b.le32(8);
}
