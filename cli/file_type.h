// What decoded data looks like, and whether that fits the extension of the file it is
// written to. A wrong password decodes to bytes that look like nothing; these checks are
// how the tool notices.
//
// The verdict comes from the tool's own signature table (the opening bytes and a few
// structural checks of each common type) and its own judge of text, the same in every
// build, so a file that passes on Linux passes in veltrax.exe and the other way round.
// Where the build has libmagic (the Linux one), it only gives `check` its richer
// description line; the tests hold the table against libmagic's MIME types.
#pragma once

#include <cstddef>
#include <string>

// Bytes of a decoded start that `check` and the decoding warning look at.
constexpr std::size_t FileTypeSampleSize = 64u << 10;

// What the bytes say of being text, judged by the tool itself: a byte-class test calls
// any run of printable bytes text, and a wrong password often shifts every byte of a
// text by the same amount, which leaves it printable.
enum TextJudgement {
  TextCannotTell = 0,  // too few characters to judge
  TextLikely,          // valid UTF-8, UTF-16 with BOM, or a single-byte code page (ASCII,
                       // Windows-1251, CP866), almost without control characters, with
                       // the spaces and line ends that text has
  TextUnlikely,
};

// Judges the start of some data (see TextJudgement).
TextJudgement JudgeText(const void* data, std::size_t length);

// The kinds of data that the signature table tells apart.
enum class DataKind {
  Unknown = 0,
  Pdf,
  Zip,       // and what is built on zip: docx, xlsx, pptx, odt, ods, jar, epub
  Ole2,      // the compound file of the old Office formats: doc, xls, ppt
  Rtf,
  Jpeg,
  Png,
  Gif,
  Bmp,
  Tiff,
  SevenZip,
  Rar,
  Gzip,
  Xz,
  Bzip2,
  Program,   // an MZ program: Windows (PE) exe and dll, or DOS
  Mp3,       // an ID3 tag, or MPEG audio frames
  IsoMedia,  // the MP4 and QuickTime container, whatever its brand
};

// What the signature table finds at the start of some data: the kind and its name
// ("PNG image data"), or DataKind::Unknown and "data".
struct Signature {
  DataKind kind = DataKind::Unknown;
  std::string name = "data";
};
Signature IdentifyData(const void* data, std::size_t length);

struct FileType {
  DataKind kind = DataKind::Unknown;
  TextJudgement text = TextCannotTell;
  // The line `check` prints: libmagic's description where the build has it and it
  // could tell ("PDF document, version 1.4"), else the table's name, "text" or "data".
  std::string description;
};

// libmagic's handles with its database where the build has it, loaded on first use
// (loading takes a moment and most runs never need it). Made and freed by the caller.
struct FileTypes;
FileTypes* NewFileTypes();
void FreeFileTypes(FileTypes* types);

// Describes data (length > 0). Always gives a verdict: libmagic only adds words, and
// a libmagic that cannot be set up leaves the table's. Null types ask for the table's
// words alone.
void DescribeData(FileTypes* types, const void* data, std::size_t length, FileType* type);

// Whether the data is of a kind in the table or text, rather than something the
// table cannot judge.
bool IsRecognised(const FileType& type);

// For a name whose extension (case aside) is one of the common types with a signature
// or text: its words for the warning ("a PDF"), else null. No extension, or one not in
// the table, gives null: nothing is expected of such a file.
const char* ExpectedTypeOf(const std::string& name);

// Whether the type fits what the name's extension promises; true for a name whose
// extension promises nothing.
bool FitsExtension(const std::string& name, const FileType& type);
