// The tool's use of the file-type registry: its verdict, worded for `check`. The
// system's own words (type_words_*.cpp, chosen by the build), where it has any, only
// word a verdict of "right".
//
// Why the registry decides rather than libmagic: the Windows builds have no libmagic
// (it needs a regular-expression library that mingw-w64 does not ship, and a database
// of about 10 MB), its verdicts would depend on each system's database, and on bytes a
// wrong password gave, it finds types by chance ("OpenPGP Secret Key", "MPEG-4 LOAS").
#include "file_type.h"

void JudgeDecodedStart(FileTypes* types, const std::string& name, const void* data,
                       std::size_t length, DecodedStart* start) {
  start->verdict = JudgeStart(name, data, length);
  if (start->verdict.judgement != Judgement::Right) {
    start->description = start->verdict.why;
    return;
  }
  start->description = start->verdict.what;
  if (types != nullptr) {
    const std::string words = TypeWords(types, data, length);
    if (!words.empty()) start->description = words;
  }
}
