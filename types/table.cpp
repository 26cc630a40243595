// The one table of file types, and the judge of a decoded start that reads it. Adding a
// type is a structural check in its family's file and a row here.
#include <cctype>

#include "bytes.h"
#include "families.h"
#include "file_types.h"

namespace {

#define FIXED(text) text, sizeof text - 1
#define NO_FIXED nullptr, 0

// The most specific first: the members of the zip family before the plain zip, the
// formats with a long signature before those with a short one.
const FileTypeEntry Table[] = {
    {"pdf", "PDF document", "a PDF", "pdf", IsPdf, NO_FIXED, "pdf"},
    {"zip.epub", "EPUB document", "an EPUB", "epub", IsEpub, FIXED("PK\x03\x04"), "zip"},
    {"zip.odf", "OpenDocument", "an OpenDocument",
     "odt ods odp odg odf odb odc odm ott ots otp otg", IsOpenDocument, FIXED("PK\x03\x04"), "zip"},
    {"zip.ooxml", "Microsoft Office Open XML document", "an Office (docx, xlsx, pptx)",
     "docx xlsx pptx docm xlsm pptm dotx xltx potx ppsx vsdx", IsOoxml, FIXED("PK\x03\x04"), "zip"},
    {"zip.jar", "Java archive", "a Java archive", "jar apk war ear aar", IsJar,
     FIXED("PK\x03\x04"), "zip"},
    {"zip", "Zip archive data", "a zip", "zip xpi whl egg kmz cbz nupkg vsix ipa", IsZip,
     FIXED("PK\x03\x04"), "zip"},
    {"ole2", "Composite Document File V2 Document", "an Office (doc, xls, ppt)",
     "doc xls ppt msi msg vsd pub dot xlt pps", IsOle2, FIXED("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"),
     "ole2"},
    {"rtf", "Rich Text Format data", "an RTF", "rtf", IsRtf, FIXED("{\\rtf"), "rtf"},
    {"ps", "PostScript document", "a PostScript", "ps eps epsi epsf", IsPostScript, FIXED("%!"),
     "ps"},
    {"ps.eps", "DOS EPS binary file", "a PostScript", "eps", IsEpsBinary,
     FIXED("\xC5\xD0\xD3\xC6"), "ps"},
    {"djvu", "DjVu document", "a DjVu", "djvu djv", IsDjvu, FIXED("AT&TFORM"), "djvu"},
    {"7z", "7-zip archive data", "a 7-Zip", "7z", IsSevenZip, FIXED("7z\xBC\xAF\x27\x1C"), "7z"},
    {"rar", "RAR archive data", "a RAR", "rar", IsRar, FIXED("Rar!\x1A\x07"), "rar"},
    {"gzip", "gzip compressed data", "a gzip", "gz tgz gzip svgz emz dz", IsGzip,
     FIXED("\x1F\x8B\x08"), "gzip"},
    {"xz", "XZ compressed data", "an xz", "xz txz", IsXz, FIXED("\xFD" "7zXZ\0"), "xz"},
    {"bzip2", "bzip2 compressed data", "a bzip2", "bz2 tbz tbz2 bz", IsBzip2, FIXED("BZh"),
     "bzip2"},
    {"zstd", "Zstandard compressed data", "a zstd", "zst zstd tzst", IsZstd, NO_FIXED, "zstd"},
    {"lzip", "lzip compressed data", "an lzip", "lz tlz", IsLzip, FIXED("LZIP\x01"), "lzip"},
    {"cab", "Microsoft Cabinet archive data", "a cabinet", "cab", IsCab, FIXED("MSCF\0\0\0\0"),
     "cab"},
    {"jpeg", "JPEG image data", "a JPEG", "jpg jpeg jpe jfif", IsJpeg, FIXED("\xFF\xD8\xFF"),
     "jpeg"},
    {"png", "PNG image data", "a PNG", "png apng", IsPng,
     FIXED("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR"), "png"},
    {"gif", "GIF image data", "a GIF", "gif", IsGif, FIXED("GIF8"), "gif"},
    {"bmp", "PC bitmap", "a BMP", "bmp dib", IsBmp, FIXED("BM"), "bmp"},
    {"tiff", "TIFF image data", "a TIFF", "tif tiff", IsTiff, NO_FIXED, "tiff"},
    {"ico", "MS Windows icon resource", "an icon", "ico cur", IsIco, NO_FIXED, "ico"},
    {"psd", "Adobe Photoshop Image", "a Photoshop image", "psd psb", IsPsd, FIXED("8BPS\0"),
     "psd"},
    {"webp", "RIFF (little-endian) data, Web/P image", "a WebP", "webp", IsWebp, FIXED("RIFF"),
     "webp"},
    {"wave", "RIFF (little-endian) data, WAVE audio", "a WAVE", "wav wave", IsWave,
     FIXED("RIFF"), "wave"},
    {"avi", "RIFF (little-endian) data, AVI", "an AVI", "avi", IsAvi, FIXED("RIFF"), "avi"},
    {"ogg", "Ogg data", "an Ogg", "ogg oga ogv opus ogx spx", IsOgg, FIXED("OggS\0"), "ogg"},
    {"flac", "FLAC audio bitstream data", "a FLAC", "flac", IsFlac, FIXED("fLaC\0\0\0\x22"),
     "flac"},
    {"matroska", "Matroska data", "a Matroska or WebM", "mkv mka mks mk3d webm", IsMatroska,
     FIXED("\x1A\x45\xDF\xA3"), "matroska"},
    {"isom", "ISO Media", "an MP4", "mp4 m4a m4v m4b m4p f4v f4a 3gp 3g2 heic heif avif",
     IsIsoMedia, NO_FIXED, "isom"},
    {"isom.quicktime", "Apple QuickTime movie", "a QuickTime movie", "mov qt", IsQuickTime,
     NO_FIXED, "isom"},
    {"exe", "MS executable", "a Windows program", "exe dll sys ocx cpl scr efi drv mui",
     IsWindowsProgram, FIXED("MZ"), "exe"},
    {"elf", "ELF", "an ELF program or library", "so o ko elf axf prx", IsElf,
     FIXED("\x7F" "ELF"), "elf"},
    {"class", "compiled Java class data", "a Java class", "class", IsJavaClass,
     FIXED("\xCA\xFE\xBA\xBE"), "class"},
    {"pyc", "Byte-compiled Python module", "a compiled Python module", "pyc pyo",
     IsPythonBytecode, NO_FIXED, "pyc"},
    {"sqlite", "SQLite 3.x database", "an SQLite database", "sqlite sqlite3 db3 sqlitedb",
     IsSqlite, FIXED("SQLite format 3\0"), "sqlite"},
    {"sfnt", "TrueType/OpenType font data", "a font", "ttf otf ttc", IsTrueType, NO_FIXED,
     "sfnt"},
    {"woff", "Web Open Font Format", "a web font", "woff woff2", IsWoff, NO_FIXED, "woff"},
    {"mo", "GNU message catalog", "a message catalogue (mo)", "mo gmo", IsGettextCatalogue,
     NO_FIXED, "mo"},
    {"pgp", "OpenPGP key", "an OpenPGP keyring", "gpg pgp kbx", IsOpenPgpKey, NO_FIXED, "pgp"},
    {"jmod", "Java module", "a Java module", "jmod", IsJavaModule, FIXED("JM\x01\x00PK\x03\x04"),
     "jmod"},
    {"vimspell", "Vim spelling file", "a Vim spelling file", "spl sug", IsVimSpell, FIXED("VIM"),
     "vimspell"},
    // The tar header sits at the start with its checksum; after the others, which are
    // stricter on their first bytes.
    {"tar", "POSIX tar archive", "a tar", "tar", IsTar, NO_FIXED, "tar"},
    // MPEG audio frames are the loosest check: last.
    {"mp3", "Audio file", "an MP3", "mp3 mp2 mpga", IsMp3, NO_FIXED, "mp3"},
};

#undef FIXED
#undef NO_FIXED

// Fewest bytes a structural check needs before a mismatch means a wrong password.
constexpr std::size_t ShortestTyped = 8;

std::string Described(const FileTypeEntry& entry, const std::string& detail) {
  return detail.empty() ? entry.name : std::string(entry.name) + ", " + detail;
}

}  // namespace

const FileTypeEntry* FileTypeTable(std::size_t* count) {
  *count = sizeof Table / sizeof Table[0];
  return Table;
}

const FileTypeEntry* IdentifyType(const void* data, std::size_t length, std::string* detail) {
  const Bytes b{static_cast<const std::uint8_t*>(data), length};
  for (const FileTypeEntry& entry : Table) {
    std::string words;
    if (entry.matches(b, &words)) {
      if (detail) *detail = words;
      return &entry;
    }
  }
  return nullptr;
}

bool ListHas(const char* list, const std::string& word) {
  const char* p = list;
  while (*p) {
    const char* end = p;
    while (*end && *end != ' ') ++end;
    if (word.size() == std::size_t(end - p) && word.compare(0, word.size(), p, end - p) == 0) {
      return true;
    }
    p = *end ? end + 1 : end;
  }
  return false;
}

std::string ExtensionOf(const std::string& name) {
  const std::size_t dot = name.find_last_of('.');
  const std::size_t separator = name.find_last_of("/\\");
  if (dot == std::string::npos || dot + 1 == name.size()) return std::string();
  if (separator != std::string::npos && separator > dot) return std::string();  // a folder's dot
  if (dot == 0 || (separator != std::string::npos && dot == separator + 1)) {
    return std::string();  // ".pdf" alone is a hidden name, not an extension
  }
  std::string extension = name.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

const FileTypeEntry* TypeForName(const std::string& name) {
  const std::string extension = ExtensionOf(name);
  if (extension.empty()) return nullptr;
  for (const FileTypeEntry& entry : Table) {
    if (ListHas(entry.extensions, extension)) return &entry;
  }
  return nullptr;
}

const char* PromiseOf(const std::string& name) {
  if (const FileTypeEntry* entry = TypeForName(name)) return entry->words;
  return IsTextExtension(ExtensionOf(name)) ? "a text" : nullptr;
}

// Extensions of data with no structure to judge: raw samples, disk images, encrypted
// or random data. A wrong password gives what such files hold.
const char* const Unstructured =
    "bin dat raw pcm img iso enc key age aes cpt der p12 pfx rnd random sav dump tmp swp";

// Bytes spread evenly over all values, as a random password decodes anything to: no
// value much more common than the rest. Real data of no known type seldom is (it has
// its zeros, its fields and its text).
bool LooksRandom(const void* data, std::size_t length) {
  if (length < 256) return false;
  std::size_t seen[256] = {};
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < length; ++i) ++seen[p[i]];
  // Expected length / 256 each; allow for chance in short samples.
  const std::size_t limit = length / 256 * 3 + 12;
  for (std::size_t count : seen) {
    if (count > limit) return false;
  }
  return true;
}

StartVerdict JudgeStart(const std::string& name, const void* data, std::size_t length) {
  StartVerdict verdict;
  std::string detail;
  verdict.found = IdentifyType(data, length, &detail);
  verdict.promised = TypeForName(name);
  verdict.promisesText = verdict.promised == nullptr && IsTextExtension(ExtensionOf(name));
  verdict.text = JudgeText(data, length);
  const bool text = verdict.text.judgement == TextLikely;
  if (verdict.found) {
    verdict.what = Described(*verdict.found, detail);
  } else if (text) {
    verdict.what = verdict.text.form;
  }
  const char* promise = PromiseOf(name);
  // Another known type, or text, under a typed name is a misnamed file rather than a
  // wrong password: a wrong password gives neither.
  if (verdict.found || text) {
    verdict.judgement = Judgement::Right;
    return verdict;
  }
  if (verdict.promised) {
    if (length < ShortestTyped) {
      verdict.why = "too short to judge";
      return verdict;
    }
    verdict.judgement = Judgement::Wrong;
    verdict.why = std::string("does not decode to ") + promise;
    return verdict;
  }
  if (verdict.text.judgement == TextCannotTell) {
    verdict.why = "too short to judge";
    return verdict;
  }
  // Binary data of no known type under a text's name is a misnamed file, or one the
  // registry does not know: not what a wrong password gives, but nothing to vouch for.
  if (verdict.text.binary) {
    verdict.why = verdict.promisesText
                      ? std::string("binary data of no known type, where the name promises text")
                      : "binary data of no known type";
    return verdict;
  }
  if (verdict.promisesText || verdict.text.judgement == TextShifted) {
    verdict.judgement = Judgement::Wrong;
    verdict.why = verdict.promisesText ? std::string("does not decode to ") + promise
                                       : "decodes to shifted text";
    return verdict;
  }
  // An extension of no known type is held to what its file could be: text (whose wrong
  // decodes are random bytes) or a type, unless its format has no structure. A name
  // without an extension, or a stream, promises nothing: any bytes may be right there.
  const std::string extension = ExtensionOf(name);
  if (!extension.empty() && !ListHas(Unstructured, extension) && LooksRandom(data, length)) {
    verdict.judgement = Judgement::Wrong;
    verdict.why = "decodes to random bytes, neither text nor a known type";
    return verdict;
  }
  verdict.why = extension.empty()
                    ? "the name promises no type, and the data is neither text nor a known type"
                    : "." + extension +
                          " promises no known type, and the data is neither text nor a known type";
  return verdict;
}
