// File types for `check` and the decoding warning: the signature table, the extensions
// and what each may hold, and the text judge. libmagic, where the build has it, only
// describes.
//
// Why a table of our own rather than libmagic everywhere: the Windows builds have no
// libmagic (it needs a regular-expression library that mingw-w64 does not ship, and its
// database of about 10 MB would have to ship with the program and be kept in step), its
// verdicts would then depend on the database version of each system, and it is a large
// parser to run over data decoded with a possibly wrong password, for what needs about
// thirty signatures. One table gives Linux and Windows the same verdicts by
// construction; the tests hold it against libmagic's MIME types on generated samples
// and on the measured corpus (scripts/measure-check).
#include "file_type.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>

#ifdef VELTRAX_HAVE_LIBMAGIC
#include <magic.h>
#endif

namespace {

// ---- the signature table --------------------------------------------------------

// The start of the data, read with bounds: every read past the end gives 0 or false.
struct Bytes {
  const std::uint8_t* p;
  std::size_t length;

  std::uint8_t at(std::size_t i) const { return i < length ? p[i] : 0; }
  bool has(std::size_t i, const char* text, std::size_t size) const {
    return i <= length && size <= length - i && std::memcmp(p + i, text, size) == 0;
  }
  template <std::size_t N>
  bool has(std::size_t i, const char (&text)[N]) const {
    return has(i, text, N - 1);
  }
  std::uint32_t le16(std::size_t i) const { return at(i) | at(i + 1) << 8; }
  std::uint32_t le32(std::size_t i) const { return le16(i) | le16(i + 2) << 16; }
  std::uint32_t be32(std::size_t i) const {
    return std::uint32_t(at(i)) << 24 | at(i + 1) << 16 | at(i + 2) << 8 | at(i + 3);
  }
  bool fits(std::size_t i, std::size_t size) const { return i <= length && size <= length - i; }
};

// A PDF starts with %PDF-; readers find it within the first 1024 bytes.
bool IsPdf(const Bytes& b) {
  const std::size_t limit = b.length < 1024 ? b.length : 1024;
  for (std::size_t i = 0; i + 5 <= limit; ++i) {
    if (b.p[i] == '%' && b.has(i, "%PDF-")) return true;
  }
  return false;
}

// A zip's first local header; an empty archive is its end record alone; a split one
// starts with the spanning marker.
bool IsZip(const Bytes& b) {
  return b.has(0, "PK\x03\x04") || b.has(0, "PK\x05\x06") || b.has(0, "PK\x07\x08PK\x03\x04");
}

bool IsOle2(const Bytes& b) { return b.has(0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"); }

bool IsRtf(const Bytes& b) { return b.has(0, "{\\rtf"); }

// FF D8 (start of image) and the next segment's marker.
bool IsJpeg(const Bytes& b) { return b.has(0, "\xFF\xD8\xFF") && b.length > 3 && b.at(3) >= 0xC0; }

// The signature and the first chunk, which is always IHDR.
bool IsPng(const Bytes& b) { return b.has(0, "\x89PNG\r\n\x1A\n") && b.has(12, "IHDR"); }

bool IsGif(const Bytes& b) { return b.has(0, "GIF87a") || b.has(0, "GIF89a"); }

// "BM" alone is two bytes: the reserved fields are zero and the second header has one
// of the sizes that its versions have.
bool IsBmp(const Bytes& b) {
  if (!b.has(0, "BM") || !b.fits(14, 4) || b.le32(6) != 0) return false;
  const std::uint32_t header = b.le32(14);
  for (std::uint32_t size : {12u, 16u, 40u, 52u, 56u, 64u, 108u, 124u}) {
    if (header == size) return true;
  }
  return false;
}

// Byte order, the answer 42 (43 for BigTIFF), and the first directory past the header.
bool IsTiff(const Bytes& b) {
  if (b.has(0, "II*\0", 4)) return b.fits(4, 4) && b.le32(4) >= 8;
  if (b.has(0, "MM\0*", 4)) return b.fits(4, 4) && b.be32(4) >= 8;
  if (b.has(0, "II+\0\x08\0\0\0", 8) || b.has(0, "MM\0+\0\x08\0\0", 8)) return true;
  return false;
}

bool IsSevenZip(const Bytes& b) { return b.has(0, "7z\xBC\xAF\x27\x1C\0", 7); }

bool IsRar(const Bytes& b) {
  return b.has(0, "Rar!\x1A\x07\0", 7) || b.has(0, "Rar!\x1A\x07\x01\0", 8);
}

// The magic, deflate (the only method in use) and no reserved flag.
bool IsGzip(const Bytes& b) { return b.has(0, "\x1F\x8B\x08") && b.length > 3 && (b.at(3) & 0xE0) == 0; }

bool IsXz(const Bytes& b) { return b.has(0, "\xFD" "7zXZ\0", 6); }

// "BZh", the block size, and the magic of the first block (or of the end of an empty
// stream).
bool IsBzip2(const Bytes& b) {
  return b.has(0, "BZh") && b.at(3) >= '1' && b.at(3) <= '9' &&
         (b.has(4, "\x31\x41\x59\x26\x53\x59") || b.has(4, "\x17\x72\x45\x38\x50\x90"));
}

// "MZ" alone is two bytes: a Windows program has "PE\0\0" where the DOS header points;
// a DOS one, a relocation table after the header's fixed part and a last page of less
// than 512 bytes. Its name in *name.
bool IsProgram(const Bytes& b, std::string* name) {
  if (!b.has(0, "MZ") || !b.fits(0, 64)) return false;
  const std::uint32_t pe = b.le32(0x3C);
  if (pe >= 64 && b.has(pe, "PE\0\0", 4)) {
    const bool plus = b.le16(pe + 24) == 0x20B;
    const bool dll = (b.le16(pe + 22) & 0x2000) != 0;
    *name = std::string(plus ? "PE32+ executable" : "PE32 executable") + (dll ? " (DLL)" : "") +
            ", for MS Windows";
    return true;
  }
  if (b.le16(2) < 512 && b.le16(4) > 0 && b.le16(0x18) >= 0x1C && b.le16(0x18) < 0x400) {
    *name = "MS-DOS executable";
    return true;
  }
  return false;
}

// One MPEG audio frame header: its length in bytes (0 where it is no header), and what
// the next one must repeat (version, layer and sampling rate).
struct MpegFrame {
  std::size_t length = 0;
  std::uint32_t key = 0;
  int layer = 0;
};

MpegFrame ReadMpegFrame(const Bytes& b, std::size_t i) {
  static const std::uint16_t Rates[3][3] = {
      {44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
  static const std::uint16_t Bitrates[2][3][15] = {
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
  MpegFrame frame;
  if (!b.fits(i, 4) || b.at(i) != 0xFF || (b.at(i + 1) & 0xE0) != 0xE0) return frame;
  const int version = (b.at(i + 1) >> 3) & 3;  // 0: 2.5, 1: reserved, 2: 2, 3: 1
  const int layer = 4 - ((b.at(i + 1) >> 1) & 3);  // 4: reserved
  const int bitrate = b.at(i + 2) >> 4;             // 0: free format, 15: invalid
  const int rate = (b.at(i + 2) >> 2) & 3;          // 3: reserved
  const int padding = (b.at(i + 2) >> 1) & 1;
  if (version == 1 || layer == 4 || bitrate == 0 || bitrate == 15 || rate == 3 ||
      (b.at(i + 3) & 3) == 2) {
    return frame;
  }
  const int row = version == 3 ? 0 : version == 2 ? 1 : 2;
  const std::uint32_t hertz = Rates[row][rate];
  const std::uint32_t bits = Bitrates[version == 3 ? 0 : 1][layer - 1][bitrate] * 1000u;
  if (layer == 1) {
    frame.length = (12 * bits / hertz + padding) * 4;
  } else {
    const std::uint32_t factor = layer == 3 && version != 3 ? 72 : 144;
    frame.length = factor * bits / hertz + padding;
  }
  frame.key = (b.at(i + 1) & 0xFE) << 8 | (b.at(i + 2) & 0x0C);
  frame.layer = layer;
  return frame;
}

// An ID3v2 tag (version 2 to 4, its size in 7-bit bytes), or an MPEG audio frame whose
// follower, where the sample holds it, is a frame of the same stream.
bool IsMp3(const Bytes& b, std::string* name) {
  if (b.has(0, "ID3") && b.at(3) >= 2 && b.at(3) <= 4 && b.at(4) != 0xFF && b.fits(6, 4) &&
      ((b.at(6) | b.at(7) | b.at(8) | b.at(9)) & 0x80) == 0) {
    *name = "Audio file with ID3 version 2." + std::to_string(b.at(3));
    return true;
  }
  const MpegFrame first = ReadMpegFrame(b, 0);
  if (first.length == 0) return false;
  if (b.fits(first.length, 4)) {
    const MpegFrame next = ReadMpegFrame(b, first.length);
    if (next.length == 0 || next.key != first.key) return false;
  }
  *name = "MPEG ADTS, layer " + std::string(first.layer == 1 ? "I" : first.layer == 2 ? "II" : "III");
  return true;
}

// The first box: its size and type; "ftyp" with a brand of four printable characters
// (any brand: isom, mp42, M4A, M4V, f4v, qt, 3gp5 ...), or a QuickTime movie's first
// atom.
bool IsIsoMedia(const Bytes& b, std::string* name) {
  if (!b.fits(0, 12)) return false;
  const std::uint32_t size = b.be32(0);
  if (b.has(4, "ftyp")) {
    if (size < 12 || size > 4096) return false;
    for (std::size_t i = 8; i < 12; ++i) {
      if (b.at(i) < 0x20 || b.at(i) > 0x7E) return false;
    }
    *name = "ISO Media, brand '" + std::string(reinterpret_cast<const char*>(b.p + 8), 4) + "'";
    return true;
  }
  for (const char* atom : {"moov", "mdat", "wide", "free", "skip", "pnot"}) {
    if (b.has(4, atom, 4) && (size == 0 || size == 1 || size >= 8)) {
      *name = "Apple QuickTime movie";
      return true;
    }
  }
  return false;
}

}  // namespace

Signature IdentifyData(const void* data, std::size_t length) {
  const Bytes b{static_cast<const std::uint8_t*>(data), length};
  Signature found;
  std::string name;
  auto is = [&found](DataKind kind, std::string words) {
    found.kind = kind;
    found.name = std::move(words);
    return found;
  };
  if (IsPdf(b)) return is(DataKind::Pdf, "PDF document");
  if (IsZip(b)) return is(DataKind::Zip, "Zip archive data");
  if (IsOle2(b)) return is(DataKind::Ole2, "Composite Document File V2 Document");
  if (IsRtf(b)) return is(DataKind::Rtf, "Rich Text Format data");
  if (IsJpeg(b)) return is(DataKind::Jpeg, "JPEG image data");
  if (IsPng(b)) {
    return is(DataKind::Png, "PNG image data, " + std::to_string(b.be32(16)) + " x " +
                                 std::to_string(b.be32(20)));
  }
  if (IsGif(b)) return is(DataKind::Gif, "GIF image data");
  if (IsBmp(b)) return is(DataKind::Bmp, "PC bitmap");
  if (IsTiff(b)) return is(DataKind::Tiff, "TIFF image data");
  if (IsSevenZip(b)) return is(DataKind::SevenZip, "7-zip archive data");
  if (IsRar(b)) return is(DataKind::Rar, "RAR archive data");
  if (IsGzip(b)) return is(DataKind::Gzip, "gzip compressed data");
  if (IsXz(b)) return is(DataKind::Xz, "XZ compressed data");
  if (IsBzip2(b)) return is(DataKind::Bzip2, "bzip2 compressed data");
  if (IsProgram(b, &name)) return is(DataKind::Program, name);
  if (IsIsoMedia(b, &name)) return is(DataKind::IsoMedia, name);
  if (IsMp3(b, &name)) return is(DataKind::Mp3, name);
  return found;
}

namespace {

// ---- the extensions ---------------------------------------------------------------

// An extension, the words for it in the warning, and the kinds of data a file with
// that name may hold; text (judged by JudgeText) where `text` is set.
struct ExtensionRow {
  const char* extension;
  const char* words;
  DataKind kinds[2];
  bool text = false;
};

const ExtensionRow Extensions[] = {
    {"pdf", "a PDF", {DataKind::Pdf}},
    // The formats built on zip pass as any zip: a wrong password gives no zip at all,
    // and real files do not always list their members in the usual order.
    {"zip", "a zip", {DataKind::Zip}},
    {"docx", "a Word (docx)", {DataKind::Zip}},
    {"xlsx", "an Excel (xlsx)", {DataKind::Zip}},
    {"pptx", "a PowerPoint (pptx)", {DataKind::Zip}},
    {"odt", "an OpenDocument text (odt)", {DataKind::Zip}},
    {"ods", "an OpenDocument spreadsheet (ods)", {DataKind::Zip}},
    // Word saves RTF under .doc, and web pages and tab-separated text are often named
    // .xls so that Excel opens them.
    {"doc", "a Word (doc)", {DataKind::Ole2, DataKind::Rtf}},
    {"xls", "an Excel (xls)", {DataKind::Ole2}, true},
    {"ppt", "a PowerPoint (ppt)", {DataKind::Ole2}},
    {"jpg", "a JPEG", {DataKind::Jpeg}},
    {"jpeg", "a JPEG", {DataKind::Jpeg}},
    {"png", "a PNG", {DataKind::Png}},
    {"gif", "a GIF", {DataKind::Gif}},
    {"bmp", "a BMP", {DataKind::Bmp}},
    {"tif", "a TIFF", {DataKind::Tiff}},
    {"tiff", "a TIFF", {DataKind::Tiff}},
    {"7z", "a 7-Zip", {DataKind::SevenZip}},
    {"rar", "a RAR", {DataKind::Rar}},
    {"gz", "a gzip", {DataKind::Gzip}},
    {"xz", "an xz", {DataKind::Xz}},
    {"bz2", "a bzip2", {DataKind::Bzip2}},
    {"exe", "a Windows program (exe)", {DataKind::Program}},
    {"dll", "a Windows library (dll)", {DataKind::Program}},
    {"mp3", "an MP3", {DataKind::Mp3}},
    // Any brand of the container: M4A, M4V and f4v files are named .mp4 too.
    {"mp4", "an MP4", {DataKind::IsoMedia}},
    // Text of any kind (JSON, mail, scripts, PGP armour, PostScript, UTF-16 with BOM).
    {"txt", "a text", {}, true},
    {"csv", "a CSV text", {}, true},
    {"xml", "an XML", {}, true},
    {"html", "an HTML", {}, true},
    {"htm", "an HTML", {}, true},
};

const ExtensionRow* RowFor(const std::string& name) {
  const std::size_t dot = name.find_last_of('.');
  const std::size_t separator = name.find_last_of("/\\");
  if (dot == std::string::npos || dot + 1 == name.size()) return nullptr;
  if (separator != std::string::npos && separator > dot) return nullptr;  // a folder's dot
  if (dot == 0 || (separator != std::string::npos && dot == separator + 1)) {
    return nullptr;  // ".pdf" alone is a hidden name, not an extension
  }
  std::string extension = name.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const ExtensionRow& row : Extensions) {
    if (extension == row.extension) return &row;
  }
  return nullptr;
}

// ---- libmagic's descriptions ------------------------------------------------------

#ifdef VELTRAX_HAVE_LIBMAGIC
magic_t OpenMagic() {
  magic_t cookie = magic_open(MAGIC_NONE);
  if (cookie && magic_load(cookie, nullptr) != 0) {
    magic_close(cookie);
    return nullptr;
  }
  return cookie;
}
#endif

}  // namespace

// A libmagic handle loaded with the system's magic database, for descriptions only.
struct FileTypes {
#ifdef VELTRAX_HAVE_LIBMAGIC
  magic_t magic = nullptr;
  bool tried = false;
#endif
};

FileTypes* NewFileTypes() { return new FileTypes(); }

void FreeFileTypes(FileTypes* types) {
  if (types == nullptr) return;
#ifdef VELTRAX_HAVE_LIBMAGIC
  if (types->magic) magic_close(types->magic);
#endif
  delete types;
}

void DescribeData(FileTypes* types, const void* data, std::size_t length, FileType* type) {
  const Signature signature = IdentifyData(data, length);
  type->kind = signature.kind;
  type->text = JudgeText(data, length);
  type->description = signature.kind != DataKind::Unknown ? signature.name
                      : type->text == TextLikely          ? "text"
                                                          : "data";
#ifdef VELTRAX_HAVE_LIBMAGIC
  if (types == nullptr) return;
  if (!types->tried) {
    types->tried = true;
    types->magic = OpenMagic();
  }
  // Its "data" says less than the table where the table knows the kind.
  const char* words = types->magic ? magic_buffer(types->magic, data, length) : nullptr;
  if (words && *words && (std::strcmp(words, "data") != 0 || !IsRecognised(*type))) {
    type->description = words;
  }
#else
  (void)types;
#endif
}

namespace {

// One character of the text being judged, by kind.
struct TextCounts {
  std::size_t characters = 0;
  std::size_t controls = 0;  // C0 controls other than tab, line ends, form feed, escape
  std::size_t spaces = 0;    // spaces, tabs and line ends
};

void Count(TextCounts* counts, std::uint32_t c) {
  ++counts->characters;
  if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0x3000) {
    ++counts->spaces;
  } else if (c < 0x20 && c != '\f' && c != 0x1B && c != 0x0B) {
    ++counts->controls;
  } else if (c == 0x7F) {
    ++counts->controls;
  }
}

// UTF-8, strictly; a sequence cut off by the end of the sample is let go.
bool CountUtf8(const std::uint8_t* p, std::size_t length, TextCounts* counts) {
  std::size_t i = 0;
  while (i < length) {
    const std::uint8_t b = p[i];
    std::size_t extra = 0;
    std::uint32_t c = b;
    if (b < 0x80) {
      extra = 0;
    } else if (b >= 0xC2 && b <= 0xDF) {
      extra = 1, c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2, c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3, c = b & 0x07;
    } else {
      return false;
    }
    if (i + extra >= length && extra > 0) return length - i <= 3;  // cut off at the end
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      c = (c << 6) | (p[i + k] & 0x3F);
    }
    if ((extra == 2 && c < 0x800) || (extra == 3 && (c < 0x10000 || c > 0x10FFFF)) ||
        (c >= 0xD800 && c <= 0xDFFF)) {
      return false;
    }
    Count(counts, c);
    i += extra + 1;
  }
  return true;
}

}  // namespace

TextJudgement JudgeText(const void* data, std::size_t length) {
  const std::uint8_t* p = static_cast<const std::uint8_t*>(data);
  TextCounts counts;
  std::size_t start = 0;
  const bool utf16 =
      length >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF));
  if (utf16) {
    const bool little = p[0] == 0xFF;
    for (std::size_t i = 2; i + 1 < length; i += 2) {
      Count(&counts, little ? p[i] | (p[i + 1] << 8) : (p[i] << 8) | p[i + 1]);
    }
  } else {
    if (length >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) start = 3;
    if (!CountUtf8(p + start, length - start, &counts)) {
      // A single-byte code page: the bytes from 0x80 up are letters and signs there.
      counts = TextCounts();
      for (std::size_t i = 0; i < length; ++i) Count(&counts, p[i]);
    }
  }
  if (counts.characters < 16) return TextCannotTell;
  // Control characters: text has next to none, other bytes one in eight.
  if (counts.controls * 50 > counts.characters) return TextUnlikely;
  // Spaces and line ends: text has one every few words or lines; a text whose every byte
  // was shifted by the same amount has lost them. Data written without any (JSON, XML
  // or HTML on one line) starts with its bracket.
  if (counts.spaces * 100 < counts.characters) {
    std::size_t first = start;
    while (first < length && (p[first] == ' ' || p[first] == '\t')) ++first;
    const bool bracketed = first < length && (p[first] == '{' || p[first] == '[' || p[first] == '<');
    if (!bracketed) return TextUnlikely;
  }
  // A password one character off often shifts most bytes by the same small amount and
  // leaves the rest: the spaces and line ends that are left are then outnumbered both by
  // the sign that the shifted spaces became and by the control that the shifted line
  // ends became, which no text has.
  if (!utf16) {
    std::size_t seen[256] = {};
    for (std::size_t i = start; i < length; ++i) ++seen[p[i]];
    for (int shift = 1; shift <= 15; ++shift) {
      const std::size_t spaces = seen[0x20 + shift], lines = seen[0x0A + shift];  // ' ', '\n'
      if (lines >= 4 && spaces > 2 * seen[0x20] && lines > 2 * seen[0x0A]) return TextUnlikely;
    }
  }
  return TextLikely;
}

bool IsRecognised(const FileType& type) {
  return type.kind != DataKind::Unknown || type.text == TextLikely;
}

const char* ExpectedTypeOf(const std::string& name) {
  const ExtensionRow* row = RowFor(name);
  return row ? row->words : nullptr;
}

bool FitsExtension(const std::string& name, const FileType& type) {
  const ExtensionRow* row = RowFor(name);
  if (!row) return true;
  for (DataKind kind : row->kinds) {
    if (kind != DataKind::Unknown && kind == type.kind) return true;
  }
  // Where a name may hold a type or text (.xls), data of another type is not its text.
  if (row->kinds[0] != DataKind::Unknown && type.kind != DataKind::Unknown) return false;
  return row->text && type.text != TextUnlikely;
}
