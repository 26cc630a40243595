// What decoded data looks like, as libmagic (the library behind file(1)) describes it,
// and whether that fits the extension of the file it is written to. A wrong password
// decodes to bytes that look like nothing; these checks are how the tool notices.
// A build without libmagic (the Windows one) has the table but no descriptions.
#pragma once

#include <cstddef>
#include <string>

// Bytes of a decoded start that `check` and the decoding warning look at.
constexpr std::size_t FileTypeSampleSize = 64u << 10;

struct FileType {
  std::string description;  // "PDF document, version 1.4"
  std::string mime;         // "application/pdf"
};

// Whether this build can describe data at all.
bool FileTypesAvailable();

// libmagic's handles with its database, loaded on first use (loading takes a moment
// and most runs never need it). Made and freed by the caller.
struct FileTypes;
FileTypes* NewFileTypes();
void FreeFileTypes(FileTypes* types);

// Describes data (length > 0). False, with the reason in *error, when libmagic cannot
// be set up or fails; it is set up once, on the first call with these types.
bool DescribeData(FileTypes* types, const void* data, std::size_t length, FileType* type,
                  std::string* error);

// Whether a description names some known type or text, rather than unrecognised data.
bool IsRecognised(const FileType& type);

// For a name whose extension (case aside) is one of the common types with a signature
// or text: its words for the warning ("a PDF"), else null. No extension, or one not in
// the table, gives null: nothing is expected of such a file.
const char* ExpectedTypeOf(const std::string& name);

// Whether the type fits what the name's extension promises; true for a name whose
// extension promises nothing.
bool FitsExtension(const std::string& name, const FileType& type);
