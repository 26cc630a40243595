// The tool's use of the file-type registry: its verdict, worded for `check`. libmagic,
// where the build has it, only words a verdict of "right".
//
// Why the registry decides rather than libmagic: the Windows builds have no libmagic
// (it needs a regular-expression library that mingw-w64 does not ship, and a database
// of about 10 MB), its verdicts would depend on each system's database, and on bytes a
// wrong password gave, it finds types by chance ("OpenPGP Secret Key", "MPEG-4 LOAS").
#include "file_type.h"

#include <cstring>

#ifdef VELTRAX_HAVE_LIBMAGIC
#include <magic.h>
#endif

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

namespace {

#ifdef VELTRAX_HAVE_LIBMAGIC
// libmagic's description, or "" where it has none to give or says only "data".
std::string MagicWords(FileTypes* types, const void* data, std::size_t length) {
  if (!types->tried) {
    types->tried = true;
    types->magic = magic_open(MAGIC_NONE);
    if (types->magic && magic_load(types->magic, nullptr) != 0) {
      magic_close(types->magic);
      types->magic = nullptr;
    }
  }
  const char* words = types->magic ? magic_buffer(types->magic, data, length) : nullptr;
  if (!words || !*words || std::strcmp(words, "data") == 0) return std::string();
  return words;
}
#endif

}  // namespace

void JudgeDecodedStart(FileTypes* types, const std::string& name, const void* data,
                       std::size_t length, DecodedStart* start) {
  start->verdict = JudgeStart(name, data, length);
  if (start->verdict.judgement != Judgement::Right) {
    start->description = start->verdict.why;
    return;
  }
  start->description = start->verdict.what;
#ifdef VELTRAX_HAVE_LIBMAGIC
  if (types) {
    const std::string words = MagicWords(types, data, length);
    if (!words.empty()) start->description = words;
  }
#else
  (void)types;
#endif
}
