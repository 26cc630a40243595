// File types for `check` and the decoding warning. The descriptions come from libmagic's
// magic_buffer, once as text and once as a MIME type; the table below says which MIME
// types each common extension may hold.
#include "file_type.h"

#include <cctype>
#include <cstdint>
#include <cstring>

#ifdef VELTRAX_HAVE_LIBMAGIC
#include <magic.h>
#endif

namespace {

// An extension, the words for it in the warning, and the MIME types (or their
// beginnings, up to a '/' or '-' or '.') that a file of that kind is described as.
// The office formats that are zip archives also pass as plain zip: libmagic names
// them only when their first members are in the usual order, and a wrong password
// gives no zip at all.
struct ExtensionRow {
  const char* extension;
  const char* words;
  const char* mimes[8];
  bool text = false;  // judged as text (JudgeText) rather than by libmagic's type
};

#define VELTRAX_ZIP_FAMILY "application/zip", "application/x-zip", "application/vnd.openxmlformats-officedocument.", "application/vnd.oasis.opendocument.", "application/java-archive", "application/epub+zip"
#define VELTRAX_OLE_FAMILY "application/msword", "application/vnd.ms-", "application/x-ole-storage", "application/CDFV2"

const ExtensionRow Extensions[] = {
    {"pdf", "a PDF", {"application/pdf"}},
    {"zip", "a zip", {VELTRAX_ZIP_FAMILY}},
    {"docx", "a Word (docx)", {VELTRAX_ZIP_FAMILY}},
    {"xlsx", "an Excel (xlsx)", {VELTRAX_ZIP_FAMILY}},
    {"pptx", "a PowerPoint (pptx)", {VELTRAX_ZIP_FAMILY}},
    {"odt", "an OpenDocument text (odt)", {VELTRAX_ZIP_FAMILY}},
    {"ods", "an OpenDocument spreadsheet (ods)", {VELTRAX_ZIP_FAMILY}},
    // Word saves RTF under .doc, and web pages and tab-separated text are often named
    // .xls so that Excel opens them.
    {"doc", "a Word (doc)", {VELTRAX_OLE_FAMILY, "text/rtf"}},
    {"xls", "an Excel (xls)", {VELTRAX_OLE_FAMILY, "text/html", "text/plain", "text/csv",
                               "text/tab-separated-values"}},
    {"ppt", "a PowerPoint (ppt)", {VELTRAX_OLE_FAMILY}},
    {"jpg", "a JPEG", {"image/jpeg"}},
    {"jpeg", "a JPEG", {"image/jpeg"}},
    {"png", "a PNG", {"image/png"}},
    {"gif", "a GIF", {"image/gif"}},
    {"bmp", "a BMP", {"image/bmp", "image/x-ms-bmp"}},
    {"tif", "a TIFF", {"image/tiff"}},
    {"tiff", "a TIFF", {"image/tiff"}},
    {"7z", "a 7-Zip", {"application/x-7z-compressed"}},
    {"rar", "a RAR", {"application/x-rar", "application/vnd.rar"}},
    {"gz", "a gzip", {"application/gzip", "application/x-gzip"}},
    {"xz", "an xz", {"application/x-xz"}},
    {"bz2", "a bzip2", {"application/x-bzip2"}},
    {"exe", "a Windows program (exe)", {"application/x-dosexec", "application/vnd.microsoft.portable-executable", "application/x-msdownload"}},
    {"dll", "a Windows library (dll)", {"application/x-dosexec", "application/vnd.microsoft.portable-executable", "application/x-msdownload"}},
    {"mp3", "an MP3", {"audio/mpeg", "audio/x-mp3"}},
    // The brands M4A, M4V and f4v of the same container (libmagic names f4v only "ISO
    // Media", which IsoMedia accepts).
    {"mp4", "an MP4", {"video/mp4", "audio/mp4", "video/quicktime", "video/3gpp",
                       "audio/x-m4a", "video/x-m4v"}},
    // Text of any kind (JSON, mail, scripts, PGP armour, PostScript, UTF-16 with BOM):
    // judged by the tool's own text test.
    {"txt", "a text", {}, true},
    {"csv", "a CSV text", {}, true},
    {"xml", "an XML", {}, true},
    {"html", "an HTML", {}, true},
    {"htm", "an HTML", {}, true},
};

#undef VELTRAX_ZIP_FAMILY
#undef VELTRAX_OLE_FAMILY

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

bool MimeMatches(const std::string& mime, const char* accepted) {
  return mime.compare(0, std::strlen(accepted), accepted) == 0;
}

#ifdef VELTRAX_HAVE_LIBMAGIC

magic_t OpenMagic(int flags, std::string* error) {
  magic_t cookie = magic_open(flags);
  if (!cookie) {
    *error = "libmagic cannot be set up";
    return nullptr;
  }
  if (magic_load(cookie, nullptr) != 0) {
    const char* why = magic_error(cookie);
    *error = std::string("libmagic cannot load its database: ") + (why ? why : "unknown error");
    magic_close(cookie);
    return nullptr;
  }
  return cookie;
}

}  // namespace

// Two libmagic handles, loaded with the system's magic database: one for the
// description, one for the MIME type.
struct FileTypes {
  magic_t text = nullptr;
  magic_t mime = nullptr;
  std::string error;
  bool tried = false;
};

namespace {

bool SetUpMagic(FileTypes* magic, std::string* error) {
  if (!magic->tried) {
    magic->tried = true;
    magic->text = OpenMagic(MAGIC_NONE, &magic->error);
    if (magic->text) magic->mime = OpenMagic(MAGIC_MIME_TYPE, &magic->error);
  }
  if (!magic->text || !magic->mime) {
    *error = magic->error;
    return false;
  }
  return true;
}

}  // namespace
#else
}  // namespace

struct FileTypes {};
#endif

FileTypes* NewFileTypes() { return new FileTypes(); }

#ifdef VELTRAX_HAVE_LIBMAGIC
bool FileTypesAvailable() { return true; }

void FreeFileTypes(FileTypes* types) {
  if (types == nullptr) return;
  if (types->text) magic_close(types->text);
  if (types->mime) magic_close(types->mime);
  delete types;
}

bool DescribeData(FileTypes* types, const void* data, std::size_t length, FileType* type,
                  std::string* error) {
  if (!SetUpMagic(types, error)) return false;
  const char* text = magic_buffer(types->text, data, length);
  const char* mime = text ? magic_buffer(types->mime, data, length) : nullptr;
  if (!text || !mime) {
    const char* why = magic_error(text ? types->mime : types->text);
    *error = std::string("libmagic failed: ") + (why ? why : "unknown error");
    return false;
  }
  type->description = text;
  type->mime = mime;
  type->text = JudgeText(data, length);
  return true;
}
#else
bool FileTypesAvailable() { return false; }

void FreeFileTypes(FileTypes* types) { delete types; }

bool DescribeData(FileTypes*, const void*, std::size_t, FileType*, std::string* error) {
  *error = "this build cannot tell file types";
  return false;
}
#endif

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
  if (length >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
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
  return TextLikely;
}

bool IsRecognised(const FileType& type) {
  return !type.mime.empty() && type.mime != "application/octet-stream" && type.description != "data";
}

const char* ExpectedTypeOf(const std::string& name) {
  const ExtensionRow* row = RowFor(name);
  return row ? row->words : nullptr;
}

bool FitsExtension(const std::string& name, const FileType& type) {
  const ExtensionRow* row = RowFor(name);
  if (!row) return true;
  if (row->text) return type.text != TextUnlikely;
  if (std::strcmp(row->extension, "mp4") == 0 &&
      type.description.compare(0, 9, "ISO Media") == 0) {
    return true;
  }
  for (const char* accepted : row->mimes) {
    if (accepted && MimeMatches(type.mime, accepted)) return true;
  }
  return false;
}
