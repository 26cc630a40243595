// The signature table behind `check` and the decoding warning, held against libmagic:
// for a sample of each type (built byte by byte as its format says), the table names
// the kind the sample is, and for every extension the table's verdict agrees with what
// libmagic's MIME type says wherever libmagic recognises the data. Random data, which is
// what a wrong password decodes to, is of no kind. Without libmagic (the Windows builds)
// the same table runs against the expected kinds alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "file_type.h"

#ifdef VELTRAX_HAVE_LIBMAGIC
#include <magic.h>
#endif

namespace {

// Little- and big-endian numbers, appended.
std::string Le16(std::uint32_t v) { return {char(v & 0xFF), char(v >> 8 & 0xFF)}; }
std::string Le32(std::uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }
std::string Be32(std::uint32_t v) {
  return {char(v >> 24 & 0xFF), char(v >> 16 & 0xFF), char(v >> 8 & 0xFF), char(v & 0xFF)};
}
std::string Zeros(std::size_t n) { return std::string(n, '\0'); }
std::string Bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out += char(b);
  return out;
}
std::string Padded(std::string data, std::size_t size, char fill = '\0') {
  data.resize(size, fill);
  return data;
}

std::string Prose() {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "The quarterly figures were sent to the board on time.\n";
  return text;
}

std::string Pdf(const std::string& before = "") {
  return before + "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n" +
         "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n"
         "%%EOF\n";
}

// A zip with one stored member.
std::string Zip(const std::string& member, const std::string& data) {
  return std::string("PK\x03\x04", 4) + Le16(20) + Le16(0) + Le16(0) + Le16(0) + Le16(0x5A21) +
         Le32(0) + Le32(std::uint32_t(data.size())) + Le32(std::uint32_t(data.size())) +
         Le16(std::uint16_t(member.size())) + Le16(0) + member + data;
}

// A compound file: header, one FAT sector and one directory sector with the root entry.
std::string Ole2() {
  std::string header = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + Zeros(16) +
                       Le16(0x3E) + Le16(3) + Le16(0xFFFE) + Le16(9) + Le16(6) + Zeros(6) +
                       Le32(0) + Le32(1) + Le32(1) + Le32(0) + Le32(4096) + Le32(0xFFFFFFFE) +
                       Le32(0) + Le32(0xFFFFFFFE) + Le32(0) + Le32(0);
  header = Padded(header, 512, '\xFF');
  std::string fat = Le32(0xFFFFFFFD) + Le32(0xFFFFFFFE);
  fat = Padded(fat, 512, '\xFF');
  std::string root;
  for (char c : std::string("Root Entry")) root += Le16(std::uint8_t(c));
  root = Padded(root, 64) + Le16(22) + Bytes({5, 1}) + Le32(0xFFFFFFFF) + Le32(0xFFFFFFFF) +
         Le32(0xFFFFFFFF) + Zeros(16) + Le32(0) + Zeros(16) + Le32(0xFFFFFFFE) + Le32(0) +
         Le32(0);
  std::string directory = Padded(root, 512);
  for (std::size_t at = 128; at < 512; at += 128) {  // the unused entries
    directory.replace(at + 68, 12, std::string(12, '\xFF'));
  }
  return header + fat + directory;
}

std::string Png() {
  return std::string("\x89PNG\r\n\x1A\n", 8) + Be32(13) + "IHDR" + Be32(48) + Be32(32) +
         Bytes({8, 2, 0, 0, 0}) + Be32(0x12345678) + Be32(0) + "IEND" + Be32(0xAE426082);
}

std::string Jpeg() {
  return Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 16}) + std::string("JFIF\0", 5) +
         Bytes({1, 1, 0, 0, 1, 0, 1, 0, 0}) + Bytes({0xFF, 0xDB, 0, 67, 0}) + Padded("", 64, 8) +
         Bytes({0xFF, 0xD9});
}

std::string Gif() {
  return std::string("GIF89a") + Le16(48) + Le16(32) + Bytes({0xF0, 0, 0}) + Zeros(6) + ";";
}

std::string Bmp() {
  const std::string pixels(48 * 32 * 3, '\x40');
  return std::string("BM") + Le32(std::uint32_t(54 + pixels.size())) + Le32(0) + Le32(54) +
         Le32(40) + Le32(48) + Le32(32) + Le16(1) + Le16(24) + Le32(0) +
         Le32(std::uint32_t(pixels.size())) + Le32(2835) + Le32(2835) + Le32(0) + Le32(0) + pixels;
}

std::string Tiff(bool little) {
  if (little) return std::string("II*\0", 4) + Le32(8) + Le16(0) + Le32(0);
  return std::string("MM\0*", 4) + Be32(8) + Zeros(6);
}

std::string SevenZip() {
  return std::string("7z\xBC\xAF\x27\x1C\0\x04", 8) + Le32(0x12345678) + Zeros(20);
}

std::string Rar(bool five) {
  if (five) return std::string("Rar!\x1A\x07\x01\0", 8) + Bytes({0x33, 0x92, 0xB5, 0xE5, 10, 1, 5, 6, 0, 5, 1, 1, 0x80, 0x80, 0});
  return std::string("Rar!\x1A\x07\0", 7) + Bytes({0xCF, 0x90, 0x73, 0, 0, 13, 0, 0, 0, 0, 0, 0, 0});
}

std::string Gzip() {
  return Bytes({0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3}) +
         Bytes({0xCB, 0x48, 0xCD, 0xC9, 0xC9, 0xE7, 0x02, 0x00}) + Le32(0x363A3020) + Le32(6);
}

std::string Xz() {
  return std::string("\xFD" "7zXZ\0\0\x04", 8) + Bytes({0xE6, 0xD6, 0xB4, 0x46}) + Zeros(12) +
         Bytes({0x1C, 0xDF, 0x44, 0x21, 0x1F, 0xB6, 0xF3, 0x7D}) + "YZ";
}

std::string Bzip2() { return std::string("BZh91AY&SY") + Be32(0x12345678) + Zeros(30); }

// A 64-bit Windows program or library: DOS header, PE header, optional header.
std::string Program(bool dll) {
  std::string dos = std::string("MZ") + Le16(0x90) + Le16(3) + Le16(0) + Le16(4) + Le16(0) +
                    Le16(0xFFFF) + Le16(0) + Le16(0xB8) + Le16(0) + Le16(0) + Le16(0) +
                    Le16(0x40) + Le16(0);
  dos = Padded(dos, 0x3C) + Le32(0x80);
  dos = Padded(dos, 0x80);
  std::string optional = Le16(0x20B) + Bytes({2, 30}) + Zeros(12) + Le32(0x1000) + Le32(0x1000) +
                         std::string(8, '\0') + Le32(0x1000) + Le32(0x200) + Le16(4) + Zeros(6) +
                         Le16(4) + Zeros(6) + Le32(0x3000) + Le32(0x400) + Le32(0) +
                         Le16(3) + Le16(0x160);
  optional = Padded(optional, 0xF0);
  std::string coff = Le16(0x8664) + Le16(1) + Le32(0) + Le32(0) + Le32(0) + Le16(0xF0) +
                     Le16(dll ? 0x2022 : 0x22);
  std::string section = Padded(".text", 8) + Le32(0x10) + Le32(0x1000) + Le32(0x200) +
                        Le32(0x400) + Zeros(12) + Le32(0x60000020);
  return Padded(dos + "PE" + Zeros(2) + coff + optional + section, 0x600, '\xC3');
}

std::string DosProgram() {
  std::string dos = std::string("MZ") + Le16(0x40) + Le16(1) + Le16(0) + Le16(2) + Le16(0) +
                    Le16(0xFFFF) + Le16(0) + Le16(0x100) + Le16(0) + Le16(0) + Le16(0) +
                    Le16(0x1C) + Le16(0);
  return Padded(dos, 0x40, '\x90');
}

// Three frames of MPEG-1 layer III at 128 kbit/s and 44.1 kHz, 417 bytes each.
std::string FrameMp3() {
  std::string frame = Padded(Bytes({0xFF, 0xFB, 0x90, 0x44}), 417, '\x55');
  return frame + frame + frame;
}

std::string Id3Mp3() {
  return std::string("ID3\x04\0\0", 6) + Bytes({0, 0, 0, 10}) + "TIT2" + Be32(0) + Zeros(2) +
         FrameMp3();
}

std::string IsoMedia(const char* brand) {
  return Be32(24) + "ftyp" + std::string(brand, 4) + Be32(0) + std::string(brand, 4) + "mp42" +
         Be32(16) + "mdat" + Padded("", 8, '\x11');
}

struct Sample {
  const char* label;
  std::string data;
  DataKind kind;
};

std::vector<Sample> Samples() {
  return {
      {"pdf", Pdf(), DataKind::Pdf},
      {"pdf after a line end", Pdf("\n"), DataKind::Pdf},
      {"zip", Zip("notes.txt", Prose()), DataKind::Zip},
      {"docx", Zip("[Content_Types].xml", "<?xml version=\"1.0\"?><Types/>"), DataKind::Zip},
      {"odt", Zip("mimetype", "application/vnd.oasis.opendocument.text"), DataKind::Zip},
      {"ole2", Ole2(), DataKind::Ole2},
      {"rtf", "{\\rtf1\\ansi\\deff0 {\\fonttbl {\\f0 Times;}} Hello.\\par}\n", DataKind::Rtf},
      {"jpeg", Jpeg(), DataKind::Jpeg},
      {"png", Png(), DataKind::Png},
      {"gif", Gif(), DataKind::Gif},
      {"bmp", Bmp(), DataKind::Bmp},
      {"tiff, little-endian", Tiff(true), DataKind::Tiff},
      {"tiff, big-endian", Tiff(false), DataKind::Tiff},
      {"7z", SevenZip(), DataKind::SevenZip},
      {"rar 4", Rar(false), DataKind::Rar},
      {"rar 5", Rar(true), DataKind::Rar},
      {"gzip", Gzip(), DataKind::Gzip},
      {"xz", Xz(), DataKind::Xz},
      {"bzip2", Bzip2(), DataKind::Bzip2},
      {"exe", Program(false), DataKind::Program},
      {"dll", Program(true), DataKind::Program},
      {"DOS exe", DosProgram(), DataKind::Program},
      {"mp3 with ID3", Id3Mp3(), DataKind::Mp3},
      {"mp3 frames", FrameMp3(), DataKind::Mp3},
      {"mp4 isom", IsoMedia("isom"), DataKind::IsoMedia},
      {"mp4 M4A", IsoMedia("M4A "), DataKind::IsoMedia},
      {"mp4 M4V", IsoMedia("M4V "), DataKind::IsoMedia},
      {"mp4 f4v", IsoMedia("f4v "), DataKind::IsoMedia},
      {"QuickTime", IsoMedia("qt  "), DataKind::IsoMedia},
      {"html", "<html><body><table><tr><td>1</td></tr></table></body></html>\n" + Prose(),
       DataKind::Unknown},
      {"tab-separated", "name\tcount\nx\t1\ny\t2\nz\t3\n", DataKind::Unknown},
      {"text", Prose(), DataKind::Unknown},
  };
}

// The extensions with a type, as the tool's table has them.
const char* const Extensions[] = {"pdf", "zip", "docx", "xlsx", "pptx", "odt", "ods", "doc",
                                  "xls", "ppt", "jpg", "jpeg", "png", "gif", "bmp", "tif",
                                  "tiff", "7z", "rar", "gz", "xz", "bz2", "exe", "dll",
                                  "mp3", "mp4", "txt", "csv", "xml", "html", "htm"};

FileType Judged(const std::string& data) {
  FileType type;
  type.kind = IdentifyData(data.data(), data.size()).kind;
  type.text = JudgeText(data.data(), data.size());
  return type;
}

TEST(SignatureTable, NamesTheKindOfEachSample) {
  for (const Sample& sample : Samples()) {
    const Signature found = IdentifyData(sample.data.data(), sample.data.size());
    EXPECT_EQ(int(found.kind), int(sample.kind)) << sample.label << ": " << found.name;
    EXPECT_EQ(found.name == "data", sample.kind == DataKind::Unknown) << sample.label;
  }
}

// A signature cut short, or with its first byte changed, is no longer the type: the
// table reads no byte past the end.
TEST(SignatureTable, ASpoiledOrCutSignatureIsNoKind) {
  for (const Sample& sample : Samples()) {
    if (sample.kind == DataKind::Unknown) continue;
    std::string spoiled = sample.data;
    const std::size_t mark = spoiled[0] == '\n' ? 1 : 0;  // a PDF after a line end
    spoiled[mark] = char(spoiled[mark] ^ 0x20);
    EXPECT_EQ(int(Judged(spoiled).kind), int(DataKind::Unknown)) << sample.label;
    for (std::size_t length = 0; length < 4; ++length) {
      const std::vector<char> cut(sample.data.begin(), sample.data.begin() + length);
      EXPECT_EQ(int(IdentifyData(cut.data(), cut.size()).kind), int(DataKind::Unknown))
          << sample.label << ", " << length << " bytes";
    }
  }
}

// Bytes that share a signature's opening but break a rule that the type's files all keep:
// judged no image, so a wrong password that happens to decode to them is still caught.
// Next to each, the same bytes kept right, which must still pass.
TEST(SignatureTable, NearMissesOfAnImageAreNotThatImage) {
  struct Case {
    const char* label;
    const char* name;  // the file the bytes would be decoded to
    std::string data;
    bool fits;
  };
  std::vector<Case> cases;
  // A bitmap's two reserved 16-bit fields (bytes 6 to 9) are zero.
  for (std::size_t at = 6; at < 10; ++at) {
    std::string bmp = Bmp();
    bmp[at] = '\x01';
    cases.push_back({"bmp, a reserved byte set", "picture.bmp", bmp, false});
  }
  cases.push_back({"bmp", "picture.bmp", Bmp(), true});
  // A JPEG's fourth byte is the second byte of a marker (0xC0 and above): FF D8 FF
  // followed by anything else is not one.
  for (unsigned fourth : {0x00u, 0x10u, 0x7Fu, 0xBFu}) {
    std::string jpeg = Jpeg();
    jpeg[3] = char(fourth);
    cases.push_back({"jpeg, no marker after FF D8 FF", "photo.jpg", jpeg, false});
  }
  for (unsigned fourth : {0xC0u, 0xDBu, 0xE1u, 0xEEu, 0xFEu}) {
    std::string jpeg = Jpeg();
    jpeg[3] = char(fourth);
    cases.push_back({"jpeg, a marker after FF D8 FF", "photo.jpg", jpeg, true});
  }
  for (const Case& c : cases) {
    const FileType type = Judged(c.data);
    EXPECT_EQ(FitsExtension(c.name, type), c.fits)
        << c.label << " (bytes 3, 6-9: " << int(std::uint8_t(c.data[3])) << ", "
        << int(std::uint8_t(c.data[6])) << int(std::uint8_t(c.data[7]))
        << int(std::uint8_t(c.data[8])) << int(std::uint8_t(c.data[9])) << ")";
    EXPECT_EQ(type.kind != DataKind::Unknown, c.fits) << c.label;
  }
}

// What a wrong password decodes to: no kind, and not text, in any of many tries.
TEST(SignatureTable, RandomDataIsNoKind) {
  std::mt19937 random(16);
  for (int round = 0; round < 20000; ++round) {
    std::string data(64 + random() % 4096, '\0');
    for (char& c : data) c = char(random());
    const FileType type = Judged(data);
    ASSERT_EQ(int(type.kind), int(DataKind::Unknown)) << "round " << round;
    ASSERT_EQ(type.text, TextUnlikely) << "round " << round;
    ASSERT_FALSE(IsRecognised(type));
  }
}

TEST(SignatureTable, ExtensionsAcceptWhatTheirFilesHold) {
  struct Case {
    const char* name;
    std::string data;
    bool fits;
  };
  const Case cases[] = {
      {"letter.doc", "{\\rtf1\\ansi Hello.\\par}\n", true},
      {"letter.doc", Ole2(), true},
      {"letter.doc", Prose(), false},
      {"sheet.xls", "<html><body><table></table></body></html>\n" + Prose(), true},
      {"sheet.xls", "name\tcount\nx\t1\ny\t2\nz\t3\n", true},
      {"sheet.xls", Zip("a", "b"), false},
      {"slides.ppt", Ole2(), true},
      {"song.mp4", IsoMedia("M4A "), true},
      {"SONG.MP4", IsoMedia("f4v "), true},
      {"report.docx", Zip("word/document.xml", "<w:document/>"), true},
      {"report.docx", Ole2(), false},
      {"photo.jpg", Png(), false},
      {"note.txt", "x", true},  // too short to tell
      {"tool.exe", DosProgram(), true},
      {"lib.dll", Program(true), true},
      {"archive.tar", std::string(600, '\x01'), true},  // no type promised
  };
  for (const Case& c : cases) {
    FileType type = Judged(c.data);
    EXPECT_EQ(FitsExtension(c.name, type), c.fits) << c.name << " holding " << c.data.substr(0, 12);
  }
}

// Text as users keep it stays text; the same text with most bytes shifted by one, as a
// password one character off decodes it, does not, though every byte is still printable
// and some spaces and line ends are left.
TEST(TextJudge, TellsTextFromShiftedText) {
  std::string csv, armour;
  for (int i = 0; i < 60; ++i) csv += std::to_string(i) + ",word" + std::to_string(i) + ",3\n";
  for (int i = 0; i < 30; ++i) armour += std::string(64, char('A' + i % 26)) + "\n";
  const std::string texts[] = {Prose(), csv, armour, "name\tcount\nx\t1\ny\t2\nz\t3\n",
                               "{\"a\":[1,2,3],\"b\":{\"c\":\"d\"}}",
                               std::string("\r\n") + Prose()};
  for (const std::string& text : texts) {
    EXPECT_EQ(JudgeText(text.data(), text.size()), TextLikely) << text.substr(0, 40);
  }
  std::string shifted = Prose();
  for (std::size_t i = 0; i < shifted.size(); ++i) {
    if (i % 16 != 0) shifted[i] = char(shifted[i] + 1);  // one byte in 16 left as it was
  }
  EXPECT_EQ(JudgeText(shifted.data(), shifted.size()), TextUnlikely) << shifted.substr(0, 40);
  std::string all = Prose();
  for (char& c : all) c = char(c + 3);
  EXPECT_EQ(JudgeText(all.data(), all.size()), TextUnlikely) << all.substr(0, 40);
}

#ifdef VELTRAX_HAVE_LIBMAGIC
// The MIME types (or their beginnings) that libmagic gives the files each extension
// names: the oracle's side of the comparison.
bool LibmagicFits(const std::string& extension, const std::string& mime,
                  const std::string& description) {
  const std::vector<const char*> zip = {
      "application/zip", "application/x-zip", "application/vnd.openxmlformats-officedocument.",
      "application/vnd.oasis.opendocument.", "application/java-archive", "application/epub+zip"};
  const std::vector<const char*> ole = {"application/msword", "application/vnd.ms-",
                                        "application/x-ole-storage", "application/CDFV2"};
  const std::vector<const char*> program = {"application/x-dosexec",
                                            "application/vnd.microsoft.portable-executable",
                                            "application/x-msdownload"};
  std::vector<const char*> accepted;
  auto with = [&accepted](const std::vector<const char*>& more) {
    accepted.insert(accepted.end(), more.begin(), more.end());
  };
  if (extension == "pdf") with({"application/pdf"});
  if (extension == "zip" || extension == "docx" || extension == "xlsx" || extension == "pptx" ||
      extension == "odt" || extension == "ods") {
    with(zip);
  }
  if (extension == "doc") with(ole), with({"text/rtf"});
  if (extension == "xls") with(ole), with({"text/"});
  if (extension == "ppt") with(ole);
  if (extension == "jpg" || extension == "jpeg") with({"image/jpeg"});
  if (extension == "png") with({"image/png"});
  if (extension == "gif") with({"image/gif"});
  if (extension == "bmp") with({"image/bmp", "image/x-ms-bmp"});
  if (extension == "tif" || extension == "tiff") with({"image/tiff"});
  if (extension == "7z") with({"application/x-7z-compressed"});
  if (extension == "rar") with({"application/x-rar", "application/vnd.rar"});
  if (extension == "gz") with({"application/gzip", "application/x-gzip"});
  if (extension == "xz") with({"application/x-xz"});
  if (extension == "bz2") with({"application/x-bzip2"});
  if (extension == "exe" || extension == "dll") with(program);
  if (extension == "mp3") with({"audio/mpeg", "audio/x-mp3"});
  if (extension == "mp4") {
    if (description.rfind("ISO Media", 0) == 0) return true;
    with({"video/mp4", "audio/mp4", "video/quicktime", "video/3gpp", "audio/x-m4a",
          "video/x-m4v"});
  }
  for (const char* start : accepted) {
    if (mime.compare(0, std::strlen(start), start) == 0) return true;
  }
  return false;
}

class Libmagic : public ::testing::Test {
 protected:
  void SetUp() override {
    mime_ = magic_open(MAGIC_MIME_TYPE);
    text_ = magic_open(MAGIC_NONE);
    if (!mime_ || !text_ || magic_load(mime_, nullptr) != 0 || magic_load(text_, nullptr) != 0) {
      GTEST_SKIP() << "libmagic cannot load its database";
    }
  }
  void TearDown() override {
    if (mime_) magic_close(mime_);
    if (text_) magic_close(text_);
  }
  std::string Mime(const std::string& data) { return magic_buffer(mime_, data.data(), data.size()); }
  std::string Text(const std::string& data) { return magic_buffer(text_, data.data(), data.size()); }

  magic_t mime_ = nullptr;
  magic_t text_ = nullptr;
};

// Wherever libmagic recognises a sample's type, the table's verdict for every extension
// with a signature is libmagic's; text is the tool's own judge's alone, so the text
// names are left out, as are libmagic's text types for the other names.
TEST_F(Libmagic, AgreesWithTheTableOnEverySampleAndExtension) {
  for (const Sample& sample : Samples()) {
    const std::string mime = Mime(sample.data);
    const std::string text = Text(sample.data);
    const bool recognised = mime != "application/octet-stream" || text != "data";
    if (sample.kind != DataKind::Unknown) {
      EXPECT_TRUE(recognised) << sample.label;
    }
    if (!recognised || mime.rfind("text/", 0) == 0) continue;
    const FileType type = Judged(sample.data);
    for (const char* extension : Extensions) {
      const std::string e = extension;
      if (e == "txt" || e == "csv" || e == "xml" || e == "html" || e == "htm") continue;
      EXPECT_EQ(FitsExtension(std::string("x.") + extension, type),
                LibmagicFits(extension, mime, text))
          << sample.label << " as ." << extension << ": libmagic says " << mime << " (" << text
          << ")";
    }
  }
}

// Spoiled samples: where libmagic still sees a type in them, the table agrees.
TEST_F(Libmagic, AgreesWithTheTableOnSpoiledSamples) {
  for (const Sample& sample : Samples()) {
    for (std::size_t at : {0, 1, 3, 8}) {
      std::string spoiled = sample.data;
      if (at >= spoiled.size()) continue;
      spoiled[at] = char(spoiled[at] ^ 0x5A);
      const std::string mime = Mime(spoiled);
      if (mime == "application/octet-stream" || mime.rfind("text/", 0) == 0) continue;
      const FileType type = Judged(spoiled);
      for (const char* extension : {"pdf", "zip", "doc", "ppt", "jpg", "png", "gif", "bmp",
                                    "tif", "7z", "rar", "gz", "xz", "bz2", "exe", "mp3",
                                    "mp4"}) {
        // The table is stricter than libmagic on purpose where a type's mark is short;
        // it must never accept what libmagic refuses.
        if (FitsExtension(std::string("x.") + extension, type)) {
          EXPECT_TRUE(LibmagicFits(extension, mime, Text(spoiled)))
              << sample.label << " spoiled at " << at << " as ." << extension << ": " << mime;
        }
      }
    }
  }
}
#endif

}  // namespace
