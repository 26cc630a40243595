// File types for `check` and the decoding warning. The descriptions come from libmagic's
// magic_buffer, once as text and once as a MIME type; the table below says which MIME
// types each common extension may hold.
#include "file_type.h"

#include <cctype>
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
    {"doc", "a Word (doc)", {VELTRAX_OLE_FAMILY}},
    {"xls", "an Excel (xls)", {VELTRAX_OLE_FAMILY}},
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
    {"mp4", "an MP4", {"video/mp4", "audio/mp4", "video/quicktime", "video/3gpp"}},
    // Text of any kind: libmagic tells text apart by its bytes, not by its syntax.
    {"txt", "a text", {"text/"}},
    {"csv", "a CSV text", {"text/", "application/csv"}},
    {"xml", "an XML", {"text/", "application/xml", "image/svg+xml"}},
    {"html", "an HTML", {"text/"}},
    {"htm", "an HTML", {"text/"}},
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
  for (const char* accepted : row->mimes) {
    if (accepted && MimeMatches(type.mime, accepted)) return true;
  }
  return false;
}
