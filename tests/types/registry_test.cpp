// The file-type registry behind `check`, the decoding refusal and recovery, held against
// libmagic: for a sample of each type (built byte by byte as its format says), the
// registry names the type the sample is, and wherever libmagic recognises a sample or a
// spoiled copy of it, libmagic's MIME type is one the registry's type has. Random data
// and shifted copies, which is what a wrong password decodes to, are of no type, and
// text of every script and form is text while its shifted copies are not. Without
// libmagic (the Windows builds) the same tests run against the expected types alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "file_types.h"

#ifdef VELTRAX_HAVE_LIBMAGIC
#include <magic.h>
#endif

namespace {


// Little- and big-endian numbers, appended.
std::string Le16(std::uint32_t v) { return {char(v & 0xFF), char(v >> 8 & 0xFF)}; }
// Built from two 16-bit halves, low half first, so 0x12345678 comes out as the bytes 78 56 34 12.
std::string Le32(std::uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }
// Most significant byte first: the same 0x12345678 gives 12 34 56 78, the order of the PNG, PSD,
// SQLite, font and DjVu headers below.
std::string Be32(std::uint32_t v) {
  return {char(v >> 24 & 0xFF), char(v >> 16 & 0xFF), char(v >> 8 & 0xFF), char(v & 0xFF)};
}
std::string Zeros(std::size_t n) { return std::string(n, '\0'); }
// Each int is narrowed to one char, so byte tables can be written as numbers from 0 to 255 and
// come out as those bytes.
std::string Bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out += char(b);
  return out;
}
// std::string::resize pads with fill up to size, or cuts data down if it is longer. So Padded("",
// 64, 8) is 64 bytes of value 8, and every fixed-size header below is padded this way.
std::string Padded(std::string data, std::size_t size, char fill = '\0') {
  data.resize(size, fill);
  return data;
}

// Forty copies of one 54-byte line, 2160 bytes, which is well above the 512 bytes the text judge
// is tested with.
std::string Prose() {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "The quarterly figures were sent to the board on time.\n";
  return text;
}

// The before text goes ahead of the %PDF mark, so a sample can open with a line end. The last two
// literals are adjacent and are joined at compile time.
std::string Pdf(const std::string& before = "") {
  return before + "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n" +
         "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n"
         "%%EOF\n";
}

// A zip with one stored member.
std::string Zip(const std::string& member, const std::string& data) {
  // A 30-byte fixed part (4 + 5×2 + 3×4 + 2×2), then the member's name and its bytes unchanged.
  // The data length is written twice, and nothing follows the data. For example, Zip("notes.txt",
  // Prose()) is 30 + 9 + 2160 = 2199 bytes.
  return std::string("PK\x03\x04", 4) + Le16(20) + Le16(0) + Le16(0) + Le16(0) + Le16(0x5A21) +
         Le32(0) + Le32(std::uint32_t(data.size())) + Le32(std::uint32_t(data.size())) +
         Le16(std::uint16_t(member.size())) + Le16(0) + member + data;
}

// A compound file: header, one FAT sector and one directory sector with the root entry.
std::string Ole2() {
  // The fields after the 8-byte mark fill 80 bytes. Padded then fills the header out to 512 bytes
  // with 0xFF, not with zeros.
  std::string header = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + Zeros(16) +
                       Le16(0x3E) + Le16(3) + Le16(0xFFFE) + Le16(9) + Le16(6) + Zeros(6) +
                       Le32(0) + Le32(1) + Le32(1) + Le32(0) + Le32(4096) + Le32(0xFFFFFFFE) +
                       Le32(0) + Le32(0xFFFFFFFE) + Le32(0) + Le32(0);
  header = Padded(header, 512, '\xFF');
  // Two 32-bit entries, then 0xFF up to the full 512 bytes.
  std::string fat = Le32(0xFFFFFFFD) + Le32(0xFFFFFFFE);
  fat = Padded(fat, 512, '\xFF');
  std::string root;
  // Each character of the name is widened to a 16-bit little-endian unit, so the 10 characters
  // take 20 bytes before padding to 64.
  for (char c : std::string("Root Entry")) root += Le16(std::uint8_t(c));
  root = Padded(root, 64) + Le16(22) + Bytes({5, 1}) + Le32(0xFFFFFFFF) + Le32(0xFFFFFFFF) +
         Le32(0xFFFFFFFF) + Zeros(16) + Le32(0) + Zeros(16) + Le32(0xFFFFFFFE) + Le32(0) +
         Le32(0);
  // One 512-byte sector holds four 128-byte entries. The root entry is the first of them.
  std::string directory = Padded(root, 512);
  // At offsets 128, 256 and 384, bytes 68 to 79 of each of the other three entries become 0xFF.
  // Their remaining bytes stay zero.
  for (std::size_t at = 128; at < 512; at += 128) {  // the unused entries
    directory.replace(at + 68, 12, std::string(12, '\xFF'));
  }
  // Three 512-byte parts, 1536 bytes in all.
  return header + fat + directory;
}

std::string Png() {
  return std::string("\x89PNG\r\n\x1A\n", 8) + Be32(13) + "IHDR" + Be32(48) + Be32(32) +
         Bytes({8, 2, 0, 0, 0}) + Be32(0x12345678) + Be32(0) + "IEND" + Be32(0xAE426082);
}

// Byte 3 (0xE0 here) is the byte that NearMissesOfAnImageAreNotThatImage overwrites, so the
// opening FF D8 FF must stay at bytes 0 to 2. The sample is 6 + 5 + 9 + 5 + 64 + 2 = 91 bytes.
std::string Jpeg() {
  return Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 16}) + std::string("JFIF\0", 5) +
         Bytes({1, 1, 0, 0, 1, 0, 1, 0, 0}) + Bytes({0xFF, 0xDB, 0, 67, 0}) + Padded("", 64, 8) +
         Bytes({0xFF, 0xD9});
}

// Twenty bytes in all, the last being ';'.
std::string Gif() {
  return std::string("GIF89a") + Le16(48) + Le16(32) + Bytes({0xF0, 0, 0}) + Zeros(6) + ";";
}

// A 14-byte file header and a 40-byte info header make the 54 written twice here. Then come 48 ×
// 32 × 3 = 4608 pixel bytes, so the first size field holds 4662. The Le32(0) at bytes 6 to 9 is
// what the near-miss test sets byte by byte.
std::string Bmp() {
  const std::string pixels(48 * 32 * 3, '\x40');
  return std::string("BM") + Le32(std::uint32_t(54 + pixels.size())) + Le32(0) + Le32(54) +
         Le32(40) + Le32(48) + Le32(32) + Le16(1) + Le16(24) + Le32(0) +
         Le32(std::uint32_t(pixels.size())) + Le32(2835) + Le32(2835) + Le32(0) + Le32(0) + pixels;
}

// Both byte orders give 14 bytes. The mark and the 32-bit offset of 8 are written in each order's
// own endianness.
std::string Tiff(bool little) {
  if (little) return std::string("II*\0", 4) + Le32(8) + Le16(0) + Le32(0);
  return std::string("MM\0*", 4) + Be32(8) + Zeros(6);
}

std::string SevenZip() {
  return std::string("7z\xBC\xAF\x27\x1C\0\x04", 8) + Le32(0x12345678) + Zeros(20);
}

// The two versions differ in the length of the mark, 8 bytes against 7. They make 23- and 20-byte
// samples.
std::string Rar(bool five) {
  if (five) return std::string("Rar!\x1A\x07\x01\0", 8) + Bytes({0x33, 0x92, 0xB5, 0xE5, 10, 1, 5, 6, 0, 5, 1, 1, 0x80, 0x80, 0});
  return std::string("Rar!\x1A\x07\0", 7) + Bytes({0xCF, 0x90, 0x73, 0, 0, 13, 0, 0, 0, 0, 0, 0, 0});
}

// A 10-byte header, 8 bytes of data and an 8-byte trailer: 26 bytes.
std::string Gzip() {
  return Bytes({0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3}) +
         Bytes({0xCB, 0x48, 0xCD, 0xC9, 0xC9, 0xE7, 0x02, 0x00}) + Le32(0x363A3020) + Le32(6);
}

std::string Xz() {
  // The literal is split after \xFD because a hex escape takes every hex digit that follows it.
  // "\xFD7zXZ" would read the 7 into the escape and lose a byte.
  return std::string("\xFD" "7zXZ\0\0\x04", 8) + Bytes({0xE6, 0xD6, 0xB4, 0x46}) + Zeros(12) +
         Bytes({0x1C, 0xDF, 0x44, 0x21, 0x1F, 0xB6, 0xF3, 0x7D}) + "YZ";
}

std::string Bzip2() { return std::string("BZh91AY&SY") + Be32(0x12345678) + Zeros(30); }

// A 64-bit Windows program or library: DOS header, PE header, optional header.
std::string Program(bool dll) {
  // The 14 fields of the DOS header take 28 bytes.
  std::string dos = std::string("MZ") + Le16(0x90) + Le16(3) + Le16(0) + Le16(4) + Le16(0) +
                    Le16(0xFFFF) + Le16(0) + Le16(0xB8) + Le16(0) + Le16(0) + Le16(0) +
                    Le16(0x40) + Le16(0);
  // Up to 0x3C, then the 32-bit offset 0x80. Padding to 0x80 on the next line puts "PE" exactly
  // where that offset points. Change both or neither.
  dos = Padded(dos, 0x3C) + Le32(0x80);
  dos = Padded(dos, 0x80);
  // The optional header is padded to 0xF0 bytes, and the COFF header's size field below says 0xF0.
  // The two must stay equal.
  std::string optional = Le16(0x20B) + Bytes({2, 30}) + Zeros(12) + Le32(0x1000) + Le32(0x1000) +
                         std::string(8, '\0') + Le32(0x1000) + Le32(0x200) + Le16(4) + Zeros(6) +
                         Le16(4) + Zeros(6) + Le32(0x3000) + Le32(0x400) + Le32(0) +
                         Le16(3) + Le16(0x160);
  optional = Padded(optional, 0xF0);
  // The program and library samples differ only in this last field, 0x22 against 0x2022.
  std::string coff = Le16(0x8664) + Le16(1) + Le32(0) + Le32(0) + Le32(0) + Le16(0xF0) +
                     Le16(dll ? 0x2022 : 0x22);
  // An 8-byte name and eight 32-bit fields after it, the 12 zero bytes counting for three of them:
  // one 40-byte section entry.
  std::string section = Padded(".text", 8) + Le32(0x10) + Le32(0x1000) + Le32(0x200) +
                        Le32(0x400) + Zeros(12) + Le32(0x60000020);
  // 0x80 + 4 + 20 + 0xF0 + 40 = 0x1B0 bytes of headers, padded with 0xC3 to 0x600 (1536) bytes.
  return Padded(dos + "PE" + Zeros(2) + coff + optional + section, 0x600, '\xC3');
}

// The same 28-byte DOS header layout with other values and no PE part at all, padded with 0x90 to
// 0x40 bytes. The registry is still expected to call it exe.
std::string DosProgram() {
  std::string dos = std::string("MZ") + Le16(0x40) + Le16(1) + Le16(0) + Le16(2) + Le16(0) +
                    Le16(0xFFFF) + Le16(0) + Le16(0x100) + Le16(0) + Le16(0) + Le16(0) +
                    Le16(0x1C) + Le16(0);
  return Padded(dos, 0x40, '\x90');
}

// Three frames of MPEG-1 layer III at 128 kbit/s and 44.1 kHz, 417 bytes each.
std::string FrameMp3() {
  // A 4-byte frame header padded with 0x55 to the 417 bytes given above. Three copies make 1251
  // bytes.
  std::string frame = Padded(Bytes({0xFF, 0xFB, 0x90, 0x44}), 417, '\x55');
  return frame + frame + frame;
}

std::string Id3Mp3() {
  // The tag header's last four bytes declare 10. That is exactly the TIT2 frame after it (4 name +
  // 4 size + 2 flag bytes), so the MPEG frames start right where the tag ends.
  return std::string("ID3\x04\0\0", 6) + Bytes({0, 0, 0, 10}) + "TIT2" + Be32(0) + Zeros(2) +
         FrameMp3();
}

std::string IsoMedia(const char* brand) {
  // The ftyp box is 6 × 4 = 24 bytes and the mdat box 4 + 4 + 8 = 16, matching their length
  // fields. Exactly four bytes of brand are read, so a brand must have four characters, as "M4A "
  // and "qt  " do with their spaces.
  return Be32(24) + "ftyp" + std::string(brand, 4) + Be32(0) + std::string(brand, 4) + "mp42" +
         Be32(16) + "mdat" + Padded("", 8, '\x11');
}


std::string Be16(std::uint32_t v) { return {char(v >> 8 & 0xFF), char(v & 0xFF)}; }

// A tar header for one file, its checksum filled in: ustar, or the old v7 layout.
std::string Tar(bool ustar) {
  // Name 100, mode, uid and gid 8 each, size and time 12 each, checksum 8 and type 1 make 157
  // bytes. The checksum field therefore begins at 100 + 8 + 8 + 8 + 12 + 12 = 148.
  std::string header = Padded("notes.txt", 100) + "0000644" + '\0' + "0001750" + '\0' +
                       "0001750" + '\0' + "00000000012" + '\0' + "14521573242" + '\0' +
                       std::string(8, ' ') + "0";
  header = Padded(header, 157);
  // With ustar, 100 zero bytes come first, so the 8-byte magic lands at 257, followed by two
  // 32-byte user and group names.
  if (ustar) header += Padded("", 100) + std::string("ustar\0" "00", 8) + Padded("user", 32) + Padded("user", 32);
  header = Padded(header, 512);
  // The sum is taken while the checksum field still holds eight spaces, as tar sums a header.
  unsigned sum = 0;
  for (unsigned char c : header) sum += c;
  char field[8];
  std::snprintf(field, sizeof field, "%06o", sum);
  // Six octal digits and a NUL overwrite bytes 148 to 154. Byte 155 keeps its space.
  header.replace(148, 7, std::string(field, 6) + '\0');
  // A second 512-byte block carries the file's bytes, so each tar sample is 1024 bytes.
  return header + Padded("minutes.\n", 512);
}

std::string Riff(const char* form, const std::string& chunks) {
  // The size counts the 4-byte form tag and the chunks but not the first 8 bytes. For Avi the
  // chunks are 12 bytes, the size 16 and the file 24. The form must be four characters, as "AVI "
  // is with its space.
  return "RIFF" + Le32(std::uint32_t(4 + chunks.size())) + form + chunks;
}
std::string Wave() {
  // A 16-byte fmt chunk and a 64-byte data chunk, each behind an 8-byte chunk header: 96 bytes of
  // chunks, a RIFF size of 100 and 108 bytes in all.
  return Riff("WAVE", "fmt " + Le32(16) + Le16(1) + Le16(1) + Le32(8000) + Le32(16000) +
                          Le16(2) + Le16(16) + "data" + Le32(64) + Zeros(64));
}
std::string Avi() { return Riff("AVI ", "LIST" + Le32(4) + "hdrl"); }
std::string Webp() {
  return Riff("WEBP", "VP8L" + Le32(10) + Bytes({0x2F, 7, 0xC0, 0x1F, 0, 7, 0x10, 0x11, 0x11, 0}));
}

std::string Ogg() {
  // The packet is 7 + 4 + 1 + 4 + 4 + 4 + 4 + 2 = 30 bytes.
  const std::string packet = std::string("\x01vorbis", 7) + Le32(0) + Bytes({2}) + Le32(44100) +
                             Le32(0) + Le32(128000) + Le32(0) + Bytes({0xB8, 1});
  // The page header takes 26 bytes. The segment table's single entry is the packet's length, which
  // fits one byte only while the packet stays under 255 bytes.
  return std::string("OggS\0\x02", 6) + Zeros(8) + Le32(0x1234) + Le32(0) + Le32(0) +
         Bytes({1, int(packet.size())}) + packet;
}

std::string Flac() {
  // The fourth byte of the block header, 34, is the length of what follows it: 2 + 2 + 6 + 4 + 4 +
  // 16 = 34 bytes.
  return std::string("fLaC") + Bytes({0x80, 0, 0, 34}) + Be16(4096) + Be16(4096) + Zeros(6) +
         Bytes({0x0A, 0xC4, 0x42, 0xF0}) + Zeros(4) + Zeros(16);
}

// Frame bytes, ten bytes of text and a 32-bit value: 23 bytes.
std::string Zstd() { return Bytes({0x28, 0xB5, 0x2F, 0xFD, 0x24, 0x0A, 0x51, 0, 0}) + "hello\n\n\n\n\n" + Le32(0x11223344); }

std::string Lzip() { return std::string("LZIP\x01\x0C", 6) + Zeros(30); }

std::string Cab() {
  return std::string("MSCF") + Le32(0) + Le32(80) + Le32(0) + Le32(44) + Le32(0) +
         Bytes({3, 1}) + Le16(1) + Le16(1) + Le16(0) + Le16(0) + Le16(0) + Zeros(36);
}

std::string Matroska(const char* type) {
  const std::string doc(type);
  // The last byte gives the DocType's length as 0x80 | size in one byte. "matroska" gives 0x88 and
  // "webm" 0x84, and it holds only for names under 128 characters.
  return Bytes({0x1A, 0x45, 0xDF, 0xA3, 0xA3, 0x42, 0x86, 0x81, 1, 0x42, 0xF7, 0x81, 1,
                0x42, 0x82, 0x80 | int(doc.size())}) + doc + Zeros(20);
}

std::string Elf() {
  // Split after \x7F because 'E' is a hex digit and would join the escape. The sample is 64 bytes.
  return std::string("\x7F" "ELF\x02\x01\x01", 7) + Zeros(9) + Le16(3) + Le16(62) + Le32(1) +
         Zeros(40);
}

std::string JavaClass() { return Bytes({0xCA, 0xFE, 0xBA, 0xBE, 0, 0, 0, 61}) + Be16(20) + Zeros(30); }

std::string Ico() {
  // A 6-byte header and one 16-byte entry make the 22 written as the image's offset. The image is
  // a 40-byte header and 1088 bytes of 0x7F, the 1128 in the entry.
  return Le16(0) + Le16(1) + Le16(1) + Bytes({16, 16, 0, 0}) + Le16(1) + Le16(32) +
         Le32(40 + 16 * 16 * 4 + 64) + Le32(22) + Le32(40) + Le32(16) + Le32(32) + Le16(1) +
         Le16(32) + Zeros(24) + std::string(16 * 16 * 4 + 64, '\x7F');
}

std::string Psd() {
  return std::string("8BPS") + Be16(1) + Zeros(6) + Be16(3) + Be32(32) + Be32(48) + Be16(8) +
         Be16(3) + Zeros(16);
}

std::string TrueType() {
  // The count of 9 matches the nine tags of the loop. The 12-byte header and nine 16-byte records
  // make 156 bytes.
  std::string font = Be32(0x00010000) + Be16(9) + Be16(128) + Be16(3) + Be16(16);
  for (const char* tag : {"OS/2", "cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "name"}) {
    font += std::string(tag) + Be32(0) + Be32(0x100) + Be32(0x10);
  }
  return font;
}

std::string Woff() { return std::string("wOFF") + Be32(0x00010000) + Be32(2000) + Be16(9) + Be16(0) + Zeros(28); }

std::string Mo() {
  // Seven 32-bit header fields take 28 bytes. The 8-byte descriptors at 28 and 36 give length 5 at
  // offsets 44 and 50, where "hello" and "hallo" lie, each followed by a NUL.
  return Le32(0x950412DE) + Le32(0) + Le32(1) + Le32(28) + Le32(36) + Le32(0) + Le32(44) +
         Le32(5) + Le32(44) + Le32(5) + Le32(50) + "hello" + '\0' + "hallo" + '\0';
}

// The first two bytes are the version number. "\r\n" follows at bytes 2 and 3, which is why the
// spoiling test flips byte 2 for this type.
std::string Pyc() { return Le16(3495) + "\r\n" + Le32(0) + Le32(0x65000000) + Le32(120) + Bytes({0xE3}) + Zeros(30); }

std::string PostScript() { return "%!PS-Adobe-3.0\n%%Title: page\n%%Pages: 1\n72 700 moveto (Hello) show\nshowpage\n%%EOF\n"; }

std::string Eps() {
  return std::string("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n") +
         "newpath 0 0 moveto 100 100 lineto stroke\n%%EOF\n";
}

std::string Djvu() {
  // The FORM size 60 covers "DJVU" (4), the INFO chunk (8 + 10) and the Sjbz chunk (8 + 30). The
  // sample is 72 bytes.
  return std::string("AT&TFORM") + Be32(60) + "DJVU" + "INFO" + Be32(10) + Be16(100) +
         Be16(100) + Bytes({24, 0}) + Le16(300) + Bytes({22, 1}) + "Sjbz" + Be32(30) + Zeros(30);
}

std::string Sqlite() {
  std::string page = std::string("SQLite format 3\0", 16) + Be16(4096) +
                     Bytes({1, 1, 0, 64, 32, 32}) + Be32(1) + Be32(1) + Zeros(8) + Be32(0) +
                     Be32(4) + Zeros(24) + Be32(1) + Zeros(20) + Be32(1) + Be32(3041000);
  // Padded to one full page of 4096 bytes, the page size written at byte 16.
  return Padded(page, 4096);
}

// Two local headers back to back, the first a member named mimetype holding the media type as its
// text.
std::string Epub() { return Zip("mimetype", "application/epub+zip") + Zip("META-INF/container.xml", "<container/>"); }
std::string Jar() { return Zip("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n\r\n"); }
// The label appears in failure messages.
struct Sample {
  const char* label;
  std::string data;
  // An empty id is the expectation that the bytes are of no type. The tests below skip such
  // samples wherever a type is needed.
  const char* id;  // the registry's entry, or "" for none
};

// Built afresh at each call. No test depends on the order of the list, and the three text samples
// at its end expect no type.
std::vector<Sample> Samples() {
  return {
      {"pdf", Pdf(), "pdf"},
      {"pdf after a line end", Pdf("\n"), "pdf"},
      {"zip", Zip("notes.txt", Prose()), "zip"},
      {"docx", Zip("[Content_Types].xml", "<?xml version=\"1.0\"?><Types/>"), "zip.ooxml"},
      {"odt", Zip("mimetype", "application/vnd.oasis.opendocument.text"), "zip.odf"},
      {"epub", Epub(), "zip.epub"},
      {"jar", Jar(), "zip.jar"},
      {"ole2", Ole2(), "ole2"},
      {"rtf", "{\\rtf1\\ansi\\deff0 {\\fonttbl {\\f0 Times;}} Hello.\\par}\n", "rtf"},
      {"PostScript", PostScript(), "ps"},
      {"EPS", Eps(), "ps"},
      {"DjVu", Djvu(), "djvu"},
      {"jpeg", Jpeg(), "jpeg"},
      {"png", Png(), "png"},
      {"gif", Gif(), "gif"},
      {"bmp", Bmp(), "bmp"},
      {"tiff, little-endian", Tiff(true), "tiff"},
      {"tiff, big-endian", Tiff(false), "tiff"},
      {"ico", Ico(), "ico"},
      {"psd", Psd(), "psd"},
      {"webp", Webp(), "webp"},
      {"7z", SevenZip(), "7z"},
      {"rar 4", Rar(false), "rar"},
      {"rar 5", Rar(true), "rar"},
      {"gzip", Gzip(), "gzip"},
      {"xz", Xz(), "xz"},
      {"bzip2", Bzip2(), "bzip2"},
      {"zstd", Zstd(), "zstd"},
      {"lzip", Lzip(), "lzip"},
      {"cab", Cab(), "cab"},
      {"tar (ustar)", Tar(true), "tar"},
      {"tar (v7)", Tar(false), "tar"},
      {"exe", Program(false), "exe"},
      {"dll", Program(true), "exe"},
      {"DOS exe", DosProgram(), "exe"},
      {"ELF", Elf(), "elf"},
      {"Java class", JavaClass(), "class"},
      {"pyc", Pyc(), "pyc"},
      {"mp3 with ID3", Id3Mp3(), "mp3"},
      {"mp3 frames", FrameMp3(), "mp3"},
      {"mp4 isom", IsoMedia("isom"), "isom"},
      {"mp4 M4A", IsoMedia("M4A "), "isom"},
      {"QuickTime with ftyp", IsoMedia("qt  "), "isom"},
      {"wave", Wave(), "wave"},
      {"avi", Avi(), "avi"},
      {"ogg", Ogg(), "ogg"},
      {"flac", Flac(), "flac"},
      {"matroska", Matroska("matroska"), "matroska"},
      {"webm", Matroska("webm"), "matroska"},
      {"sqlite", Sqlite(), "sqlite"},
      {"ttf", TrueType(), "sfnt"},
      {"woff", Woff(), "woff"},
      {"mo", Mo(), "mo"},
      {"html", "<html><body><table><tr><td>1</td></tr></table></body></html>\n" + Prose(), ""},
      {"tab-separated", "name\tcount\nx\t1\ny\t2\nz\t3\n", ""},
      {"text", Prose(), ""},
  };
}

// The third argument is passed as nullptr. A miss becomes "", so the result compares directly with
// Sample::id.
std::string IdOf(const std::string& data) {
  const FileTypeEntry* entry = IdentifyType(data.data(), data.size(), nullptr);
  return entry ? entry->id : "";
}

TEST(Registry, NamesTheTypeOfEachSample) {
  for (const Sample& sample : Samples()) {
    EXPECT_EQ(IdOf(sample.data), sample.id) << sample.label;
  }
}

// Every entry of the table has a sample above, and its words and extensions.
TEST(Registry, EveryEntryIsTested) {
  std::size_t count = 0;
  // FileTypeTable gives the table's address and writes its number of entries through the pointer.
  const FileTypeEntry* table = FileTypeTable(&count);
  const std::vector<Sample> samples = Samples();
  for (std::size_t i = 0; i < count; ++i) {
    // These five ids are exempt by name. Every other entry needs a sample whose id equals it
    // exactly, so a subtype such as zip.ooxml needs a sample of its own.
    bool sampled = std::string(table[i].id) == "isom.quicktime" || std::string(table[i].id) == "ps.eps" ||
                   std::string(table[i].id) == "pgp" || std::string(table[i].id) == "jmod" ||
                   std::string(table[i].id) == "vimspell";
    for (const Sample& sample : samples) sampled = sampled || table[i].id == std::string(sample.id);
    EXPECT_TRUE(sampled) << table[i].id << " has no sample";
    // The first character is read, so an entry with an empty extensions or words string fails
    // here.
    EXPECT_NE(*table[i].extensions, '\0') << table[i].id;
    EXPECT_NE(*table[i].words, '\0') << table[i].id;
  }
}

// A signature cut short, or with its first byte changed, is no longer the type: the
// registry reads no byte past the end.
TEST(Registry, ASpoiledOrCutSignatureIsNoType) {
  for (const Sample& sample : Samples()) {
    if (*sample.id == '\0') continue;
    std::string spoiled = sample.data;
    // The first byte of the mark: after a PDF's line end; a compiled Python module's
    // magic is a version number (any of many), then CR LF.
    const std::size_t mark = spoiled[0] == '\n' ? 1 : sample.id == std::string("pyc") ? 2 : 0;
    // Flipping bit 0x20 turns 'P' (0x50) into 'p' (0x70) for the zip samples, and '%' (0x25) into
    // 0x05 for the PDFs.
    spoiled[mark] = char(spoiled[mark] ^ 0x20);
    EXPECT_EQ(IdOf(spoiled), "") << sample.label;
    for (std::size_t length = 0; length < 4; ++length) {
      // The prefix is copied into its own vector of exactly length bytes. A read past its end then
      // leaves the allocation instead of landing on the rest of the sample, and length 0 is tried
      // too.
      const std::vector<char> cut(sample.data.begin(), sample.data.begin() + length);
      EXPECT_EQ(IdentifyType(cut.data(), cut.size(), nullptr), nullptr)
          << sample.label << ", " << length << " bytes";
    }
  }
}

// What a wrong password decodes a typed file to: random bytes, or the file with its
// bytes shifted by a small amount. Neither is of any type, nor text.
TEST(Registry, RandomAndShiftedDataIsNoType) {
  // A fixed seed makes every round repeatable. The round number in the message is enough to replay
  // a failure.
  std::mt19937 random(16);
  for (int round = 0; round < 20000; ++round) {
    // Sizes run from 64 to 4159 bytes.
    std::string data(64 + random() % 4096, '\0');
    for (char& c : data) c = char(random());
    ASSERT_EQ(IdOf(data), "") << "round " << round << ": " << data.size() << " bytes";
    ASSERT_NE(JudgeText(data.data(), data.size()).judgement, TextLikely) << "round " << round;
  }
  for (const Sample& sample : Samples()) {
    if (*sample.id == '\0') continue;
    for (int shift : {1, 2, 3, 5, -1, -2, -4}) {
      std::string shifted = sample.data;
      for (std::size_t i = 0; i < shifted.size(); ++i) {
        // Every byte is shifted except those at 5, 18, 31 and so on. So about one byte in 13 keeps
        // its value, and 'P' shifted by 1 becomes 'Q'.
        if (i % 13 != 5) shifted[i] = char(shifted[i] + shift);
      }
      EXPECT_EQ(IdOf(shifted), "") << sample.label << " shifted by " << shift;
    }
  }
}

// ---- text ----------------------------------------------------------------------------

std::string Lines(const std::string& line, int count, const char* end = "\n") {
  std::string text;
  for (int i = 0; i < count; ++i) text += line + end;
  return text;
}

// Each 16-bit code unit becomes two bytes in the chosen order, with an optional byte order mark in
// front. Characters outside the basic plane are already two units in a u16string.
std::string Utf16(const std::u16string& text, bool little, bool bom) {
  std::string out;
  if (bom) out += little ? "\xFF\xFE" : "\xFE\xFF";
  for (char16_t c : text) {
    out += little ? std::string{char(c & 0xFF), char(c >> 8)} : std::string{char(c >> 8), char(c & 0xFF)};
  }
  return out;
}

struct TextCase {
  const char* label;
  std::string text;
};

// Text of every script and form that users keep, of 512 bytes and more.
std::vector<TextCase> Texts() {
  std::string numbers, hashes, base64;
  for (int row = 0; row < 100; ++row) {
    for (int column = 0; column < 31; ++column) {
      // 100 rows of 31 comma-separated values. Row 0 holds 0.25, 37.25, 74.25 and so on, and row 1
      // starts at 1000.25.
      numbers += (column ? "," : "") + std::to_string(row * 1000 + column * 37) + ".25";
    }
    numbers += "\n";
  }
  for (int row = 0; row < 60; ++row) {
    // 60 lines of 128 hex digits. Digit i of row r is index (7r + 11i) mod 16, so row 0 reads
    // "0b6"… and row 1 starts at '7'.
    for (int i = 0; i < 128; ++i) hashes += "0123456789abcdef"[(row * 7 + i * 11) % 16];
    hashes += "\n";
  }
  std::string json = "{\"rows\":[";
  for (int i = 0; i < 30; ++i) {
    // Thirty objects joined on one line with no line end, for the one-line case.
    json += (i ? "," : "") + std::string("{\"id\":") + std::to_string(i) + ",\"name\":\"item " +
            std::to_string(i * 7) + "\",\"tags\":[\"a\",\"b\"],\"price\":" + std::to_string(i * 3) + ".5}";
  }
  json += "]}";
  // Cycles through the 28 characters to 2000 and adds "==": 2002 bytes on one line.
  for (int i = 0; i < 2000; ++i) base64 += "QWxhZGRpbjpvcGVuIHNlc2FtZQ+/"[i % 28];
  base64 += "==";
  const std::u16string chinese = u"所有人生而自由，在尊严和权利上一律平等。他们赋有理性和良心。\r\n";
  std::u16string russian16;
  // Thirty copies with CRLF line ends, used in UTF-16 with and without a byte order mark.
  for (int i = 0; i < 30; ++i) russian16 += u"Каждый человек имеет право на образование.\r\n";
  std::u16string chinese16;
  for (int i = 0; i < 30; ++i) chinese16 += chinese;
  return {
      {"English prose", Prose()},
      {"Chinese, no spaces", Lines("人人生而自由，在尊严和权利上一律平等。他们赋有理性和良心，并应以兄弟关系的精神相对待。", 12)},
      {"Chinese on one line", Lines("人人生而自由，在尊严和权利上一律平等。他们赋有理性和良心，并应以兄弟关系的精神相对待。", 12, "")},
      {"Japanese", Lines("すべての人間は、生まれながらにして自由であり、かつ、尊厳と権利とについて平等である。", 12)},
      {"Thai", Lines("มนุษย์ทั้งหลายเกิดมามีอิสระและเสมอภาคกันในเกียรติศักดิ์และสิทธิ", 12)},
      {"Arabic", Lines("يولد جميع الناس أحرارًا متساوين في الكرامة والحقوق.", 14)},
      {"Hebrew", Lines("כל בני אדם נולדו בני חורין ושווים בערכם ובזכויותיהם.", 14)},
      {"Greek", Lines("Όλοι οι άνθρωποι γεννιούνται ελεύθεροι και ίσοι στην αξιοπρέπεια.", 12)},
      {"Devanagari", Lines("सभी मनुष्यों को गौरव और अधिकारों के मामले में जन्मजात स्वतन्त्रता प्राप्त है।", 8)},
      {"Korean", Lines("모든 인간은 태어날 때부터 자유로우며 그 존엄과 권리에 있어 동등하다.", 12)},
      {"Russian, UTF-8", Lines("Все люди рождаются свободными и равными в своем достоинстве и правах.", 12)},
      {"Russian, Windows-1251", Lines("\xC2\xF1\xE5 \xEB\xFE\xE4\xE8 \xF0\xEE\xE6\xE4\xE0\xFE\xF2\xF1\xFF \xF1\xE2\xEE\xE1\xEE\xE4\xED\xFB\xEC\xE8.", 30)},
      {"Russian, CP866", Lines("\x82\xE1\xA5 \xAB\xEE\xA4\xA8 \xE0\xAE\xA6\xA4\xA0\xEE\xE2\xE1\xEF \xE1\xA2\xAE\xA1\xAE\xA4\xAD\xEB\xAC\xA8.", 30)},
      {"UTF-16LE with BOM", Utf16(russian16, true, true)},
      {"UTF-16LE without BOM", Utf16(russian16, true, false)},
      {"UTF-16BE without BOM, Chinese", Utf16(chinese16, false, false)},
      {"UTF-16LE without BOM, Chinese", Utf16(chinese16, true, false)},
      {"31-column numbers", numbers},
      {"128-digit hashes", hashes},
      {"base64 on one line", base64},
      {"JSON on one line", json},
      {"C code", Lines("static int count(const char* p) { return p ? (int)strlen(p) : 0; }\n\t/* x */", 12)},
      {"CSV with CRLF", Lines("2026-01-02;quarter 1;1234,50;remark", 30, "\r\n")},
  };
}

TEST(TextJudge, TextOfEveryScriptAndFormIsText) {
  for (const TextCase& c : Texts()) {
    // The text judge is held to inputs of 512 bytes or more, so a new case shorter than that fails
    // here first.
    EXPECT_GE(c.text.size(), 512u) << c.label;
    const TextFacts facts = JudgeText(c.text.data(), c.text.size());
    EXPECT_EQ(facts.judgement, TextLikely) << c.label;
  }
}

// A password one character off adds a small amount to most bytes (the amount depends on
// the character, and a few bytes get another); a random one gives random bytes. Neither
// is text, for any of the texts above.
TEST(TextJudge, ShiftedAndRandomCopiesAreNotText) {
  std::mt19937 random(7);
  for (const TextCase& c : Texts()) {
    for (int shift : {1, 2, 3, 4, 5, 10, 20, -1, -2, -3, -4}) {
      std::string shifted = c.text;
      for (std::size_t i = 0; i < shifted.size(); ++i) {
        // About 80% of the bytes get the shift, 10% twice the shift and 10% stay as they were.
        // With shift 3, 'a' becomes 'd' mostly and 'g' sometimes.
        const unsigned roll = random() % 100;
        if (roll < 80) shifted[i] = char(shifted[i] + shift);
        else if (roll < 90) shifted[i] = char(shifted[i] + 2 * shift);
      }
      const TextFacts facts = JudgeText(shifted.data(), shifted.size());
      EXPECT_NE(facts.judgement, TextLikely) << c.label << " shifted by " << shift << ": " << facts.form;
    }
    std::string noise = c.text;
    // Each byte gets its own random amount added, which gives random bytes of the text's length.
    for (char& b : noise) b = char(b + random());
    EXPECT_NE(JudgeText(noise.data(), noise.size()).judgement, TextLikely) << c.label << ", random";
  }
}

// ---- the verdict on a decoded start ----------------------------------------------------

TEST(Verdict, EveryNameGetsAJudge) {
  std::mt19937 random(3);
  std::string noise(4096, '\0');
  for (char& c : noise) c = char(random());
  std::string shiftedProse = Prose();
  // Every byte moves up by one, so "The" becomes "Uif" and each line end becomes 0x0B.
  for (char& c : shiftedProse) c = char(c + 1);
  std::string structured(4096, '\0');
  // All zero except every 16th byte, which holds its position divided by 16: byte 16 holds 1 and
  // byte 4080 holds 255.
  for (std::size_t i = 0; i < structured.size(); i += 16) structured[i] = char(i / 16);
  struct Case {
    const char* name;
    std::string data;
    Judgement judgement;
  };
  const Case cases[] = {
      {"report.pdf", Pdf(), Judgement::Right},
      {"report.pdf", noise, Judgement::Wrong},
      {"REPORT.PDF", noise, Judgement::Wrong},
      {"letter.doc", Prose(), Judgement::Right},  // plain text under .doc: misnamed, not wrong
      {"photo.jpg", Png(), Judgement::Right},     // another type: misnamed
      {"notes.md", Prose(), Judgement::Right},
      {"notes.md", noise, Judgement::Wrong},
      {"notes.md", shiftedProse, Judgement::Wrong},
      {"data.json", noise, Judgement::Wrong},
      {"run.py", shiftedProse, Judgement::Wrong},
      {"files.tar", Tar(true), Judgement::Right},
      {"files.tar", noise, Judgement::Wrong},
      {"sound.wav", Wave(), Judgement::Right},
      {"film.mkv", noise, Judgement::Wrong},
      {"notes.xyz", Prose(), Judgement::Right},
      {"notes.xyz", shiftedProse, Judgement::Wrong},
      {"notes.xyz", noise, Judgement::Wrong},
      {"README", noise, Judgement::CannotTell},   // no extension: any bytes may be right
      {"README", shiftedProse, Judgement::Wrong},
      {"", noise, Judgement::CannotTell},
      {"README", Prose(), Judgement::Right},
      {"table.xyz", structured, Judgement::CannotTell},  // binary of no known type
      {"samples.raw", noise, Judgement::CannotTell},     // no structure to judge
      {"key.bin", noise, Judgement::CannotTell},
      {"note.txt", "ok\n", Judgement::CannotTell},       // too short
  };
  for (const Case& c : cases) {
    const StartVerdict verdict = JudgeStart(c.name, c.data.data(), c.data.size());
    // The judgements are compared as ints so that a failure prints numbers. The message adds the
    // verdict's what and why.
    EXPECT_EQ(int(verdict.judgement), int(c.judgement)) << c.name << ": " << verdict.what << verdict.why;
  }
  const StartVerdict pdf = JudgeStart("report.pdf", noise.data(), noise.size());
  EXPECT_EQ(pdf.why, "does not decode to a PDF");
  // Pdf() is called twice, but each call returns the same bytes, so data and size agree.
  EXPECT_EQ(JudgeStart("report.pdf", Pdf().data(), Pdf().size()).what, "PDF document, version 1.4");
}

// Short random data (a few dozen bytes of a raw file) under names that do not promise
// text: never taken for shifted text, whatever a few control bytes happen to be.
TEST(Verdict, ShortRandomDataIsNeverShiftedText) {
  std::mt19937 random(40);
  for (int round = 0; round < 20000; ++round) {
    // From 16 to 315 bytes.
    std::string data(16 + random() % 300, '\0');
    for (char& c : data) c = char(random());
    // A name with an extension, one without, and an empty name all get the same bytes.
    for (const char* name : {"coded.bin", "README", ""}) {
      const StartVerdict verdict = JudgeStart(name, data.data(), data.size());
      ASSERT_NE(int(verdict.judgement), int(Judgement::Wrong))
          << name << ", round " << round << ", " << data.size() << " bytes: " << verdict.why;
    }
  }
}

TEST(Verdict, ExtensionsAreReadLikeNames) {
  // A dot in a folder name does not count, a leading dot does not start an extension, the result
  // is lower-case and only the last dot counts.
  EXPECT_EQ(ExtensionOf("a/b.c/README"), "");
  EXPECT_EQ(ExtensionOf(".profile"), "");
  EXPECT_EQ(ExtensionOf("dir/.bashrc"), "");
  EXPECT_EQ(ExtensionOf("Photo.JPG"), "jpg");
  EXPECT_EQ(ExtensionOf("archive.tar.gz"), "gz");
  EXPECT_STREQ(PromiseOf("x.docx"), "an Office (docx, xlsx, pptx)");
  EXPECT_STREQ(PromiseOf("x.yaml"), "a text");
  // An unknown extension gives a null pointer, not an empty string.
  EXPECT_EQ(PromiseOf("x.unknown"), nullptr);
}

#ifdef VELTRAX_HAVE_LIBMAGIC
// The MIME types (or their beginnings) that libmagic gives files of each entry: the
// oracle's side of the comparison.
std::vector<const char*> MimeOf(const std::string& id) {
  const std::vector<const char*> zip = {
      "application/zip", "application/x-zip", "application/vnd.openxmlformats-officedocument.",
      "application/vnd.oasis.opendocument.", "application/java-archive", "application/epub+zip"};
  // rfind from position 0 is a starts-with test, so "zip" and every "zip." subtype share the one
  // list.
  if (id.rfind("zip", 0) == 0) return zip;
  if (id == "pdf") return {"application/pdf"};
  if (id == "ole2") return {"application/msword", "application/vnd.ms-", "application/x-ole-storage", "application/CDFV2"};
  if (id == "rtf") return {"text/rtf"};
  if (id == "ps") return {"application/postscript"};
  if (id == "djvu") return {"image/vnd.djvu"};
  if (id == "jpeg") return {"image/jpeg"};
  if (id == "png") return {"image/png"};
  if (id == "gif") return {"image/gif"};
  if (id == "bmp") return {"image/bmp", "image/x-ms-bmp"};
  if (id == "tiff") return {"image/tiff"};
  if (id == "ico") return {"image/vnd.microsoft.icon", "image/x-icon"};
  if (id == "psd") return {"image/vnd.adobe.photoshop"};
  if (id == "webp") return {"image/webp"};
  if (id == "7z") return {"application/x-7z-compressed"};
  if (id == "rar") return {"application/x-rar", "application/vnd.rar"};
  if (id == "gzip") return {"application/gzip", "application/x-gzip"};
  if (id == "xz") return {"application/x-xz"};
  if (id == "bzip2") return {"application/x-bzip2"};
  if (id == "zstd") return {"application/zstd"};
  if (id == "lzip") return {"application/x-lzip"};
  if (id == "cab") return {"application/vnd.ms-cab-compressed"};
  if (id == "tar") return {"application/x-tar"};
  if (id == "exe") return {"application/x-dosexec", "application/vnd.microsoft.portable-executable", "application/x-msdownload"};
  if (id == "elf") return {"application/x-sharedlib", "application/x-executable", "application/x-object", "application/x-pie-executable"};
  if (id == "class") return {"application/x-java-applet"};
  if (id == "pyc") return {"application/x-bytecode.python", "text/x-bytecode.python"};
  if (id == "mp3") return {"audio/mpeg", "audio/x-mp3"};
  if (id == "isom") return {"video/mp4", "audio/mp4", "video/quicktime", "video/3gpp", "audio/x-m4a", "video/x-m4v"};
  if (id == "wave") return {"audio/x-wav", "audio/wav"};
  if (id == "avi") return {"video/x-msvideo"};
  if (id == "ogg") return {"audio/ogg", "video/ogg", "application/ogg"};
  if (id == "flac") return {"audio/flac", "audio/x-flac"};
  if (id == "matroska") return {"video/x-matroska", "video/webm"};
  if (id == "sqlite") return {"application/vnd.sqlite3", "application/x-sqlite3"};
  if (id == "sfnt") return {"font/sfnt", "application/font-sfnt", "font/ttf", "application/x-font-ttf"};
  if (id == "woff") return {"font/woff", "font/woff2", "application/font-woff"};
  if (id == "mo") return {"application/x-gettext-translation"};
  // An id not listed gets no MIME types, so MimeFits is false for it.
  return {};
}

bool MimeFits(const std::string& id, const std::string& mime) {
  for (const char* start : MimeOf(id)) {
    // A prefix match: "application/vnd.ms-excel" fits ole2 through "application/vnd.ms-", and
    // "application/vnd.openxmlformats-officedocument.wordprocessingml.document" fits zip.
    if (mime.compare(0, std::strlen(start), start) == 0) return true;
  }
  return false;
}

class Libmagic : public ::testing::Test {
 protected:
  void SetUp() override {
    // MAGIC_MIME_TYPE asks for the type alone, with no charset appended. A database that will not
    // load skips each test of the fixture.
    mime_ = magic_open(MAGIC_MIME_TYPE);
    if (!mime_ || magic_load(mime_, nullptr) != 0) GTEST_SKIP() << "libmagic cannot load its database";
  }
  void TearDown() override {
    // Only a handle that magic_open gave back is closed.
    if (mime_) magic_close(mime_);
  }
  std::string Mime(const std::string& data) { return magic_buffer(mime_, data.data(), data.size()); }
  magic_t mime_ = nullptr;
};

// Every sample of a type: libmagic recognises it, as what the registry says it is.
TEST_F(Libmagic, AgreesWithTheRegistryOnEverySample) {
  for (const Sample& sample : Samples()) {
    if (*sample.id == '\0') continue;
    const std::string mime = Mime(sample.data);
    EXPECT_TRUE(MimeFits(sample.id, mime)) << sample.label << ": libmagic says " << mime;
  }
}

// Spoiled samples: where the registry still finds a type in them and libmagic finds one
// too, they agree. (Where libmagic finds none, it is no oracle: it reads some types
// further than the 64 KiB the registry is given, and others not at all.)
TEST_F(Libmagic, AgreesWithTheRegistryOnSpoiledSamples) {
  for (const Sample& sample : Samples()) {
    for (std::size_t at : {0, 1, 3, 4, 5, 6, 8, 12, 16}) {
      std::string spoiled = sample.data;
      // Offsets beyond a short sample are skipped.
      if (at >= spoiled.size()) continue;
      // XOR with 0x5A changes several bits of one byte, unlike the single-bit flip of the earlier
      // test.
      spoiled[at] = char(spoiled[at] ^ 0x5A);
      const std::string id = IdOf(spoiled);
      // Only spoiled copies that the registry still types are compared.
      if (id.empty()) continue;
      const std::string mime = Mime(spoiled);
      // These answers from libmagic are no type at all, so there is nothing to compare.
      if (mime == "application/octet-stream" || mime.rfind("text/", 0) == 0) continue;
      EXPECT_TRUE(MimeFits(id, mime))
          << sample.label << " spoiled at " << at << ": the registry says " << id
          << ", libmagic " << mime;
    }
  }
}
#endif

}  // namespace

// Bytes that share a signature's opening but break a rule that the type's files all keep
// are not that type, so a wrong password that happens to decode to them is still caught;
// the same bytes kept right still are.
TEST(Registry, NearMissesOfAnImageAreNotThatImage) {
  struct Case {
    const char* label;
    std::string data;
    bool image;
  };
  std::vector<Case> cases;
  // A bitmap's two reserved 16-bit fields (bytes 6 to 9) are zero.
  for (std::size_t at = 6; at < 10; ++at) {
    std::string bmp = Bmp();
    bmp[at] = '\x01';
    cases.push_back({"bmp, a reserved byte set", bmp, false});
  }
  cases.push_back({"bmp", Bmp(), true});
  // A JPEG's fourth byte is the second byte of a marker (0xC0 and above).
  for (unsigned fourth : {0x00u, 0x10u, 0x7Fu, 0xBFu}) {
    std::string jpeg = Jpeg();
    jpeg[3] = char(fourth);
    cases.push_back({"jpeg, no marker after FF D8 FF", jpeg, false});
  }
  // Fourth bytes from 0xC0 up must still be JPEG.
  for (unsigned fourth : {0xC0u, 0xDBu, 0xE1u, 0xEEu, 0xFEu}) {
    std::string jpeg = Jpeg();
    jpeg[3] = char(fourth);
    cases.push_back({"jpeg, a marker after FF D8 FF", jpeg, true});
  }
  for (const Case& c : cases) {
    const FileTypeEntry* found = IdentifyType(c.data.data(), c.data.size(), nullptr);
    // Only found or not found is checked, not which entry. Byte 3 is printed for the bitmap cases
    // as well, where it is part of the size field.
    EXPECT_EQ(found != nullptr, c.image) << c.label << ", byte 3: " << int(std::uint8_t(c.data[3]));
  }
}

TEST(TextJudge, ProseOfLettersDigitsAndSpacesIsNotBase64) {
  // Base64 comes in lines without spaces; prose that happens to use only its letters,
  // digits and spaces is text of its charset, and base64 is still told as base64.
  const std::string prose = Lines("Meeting at 10 on Monday with the team in room 4 and then lunch", 20);
  const TextFacts facts = JudgeText(prose.data(), prose.size());
  EXPECT_EQ(facts.judgement, TextLikely);
  EXPECT_STRNE(facts.form, "base64 text");
  for (const TextCase& c : Texts()) {
    // Only the one-line base64 case is checked, and it must still be named base64 text.
    if (std::string(c.label) != "base64 on one line") continue;
    EXPECT_STREQ(JudgeText(c.text.data(), c.text.size()).form, "base64 text");
  }
}
