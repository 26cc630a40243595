// What the tool makes of a decoded start: the verdict of the file-type registry
// (types/), which is the same in every build, and for a verdict of "right" the words
// that describe what was decoded (libmagic's, where the build has it; the registry's
// otherwise). libmagic never decides: a file that passes on Linux passes in
// veltrax.exe and the other way round.
#pragma once

#include <cstddef>
#include <string>

#include "file_types.h"

// libmagic's handles with its database where the build has it, loaded on first use
// (loading takes a moment and most runs never need it). Made and freed by the caller.
struct FileTypes;
FileTypes* NewFileTypes();
void FreeFileTypes(FileTypes* types);

// The system's words for what data is ("PDF document, version 1.5"), or "" where it has
// none to give (type_words_magic.cpp, type_words_none.cpp: the build picks one).
std::string TypeWords(FileTypes* types, const void* data, std::size_t length);

struct DecodedStart {
  StartVerdict verdict;
  // For Right: what the data is ("PDF document, version 1.5"); for Wrong and
  // CannotTell: why (verdict.why).
  std::string description;
};

// Judges a decoded start (length > 0) against the name it is written to (empty for
// none). Null types ask for the registry's words alone.
void JudgeDecodedStart(FileTypes* types, const std::string& name, const void* data,
                       std::size_t length, DecodedStart* start);
