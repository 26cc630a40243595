// The structural checks of each family, defined one family per file and gathered in
// the one table of table.cpp. Each says whether data starts as its type does, strictly
// enough that random bytes and shifted copies do not pass, and may put words for the
// description (a version, a brand) in *detail.
#pragma once

#include <string>

#include "bytes.h"

// documents.cpp
bool IsPdf(const Bytes& b, std::string* detail);
bool IsRtf(const Bytes& b, std::string* detail);
bool IsOle2(const Bytes& b, std::string* detail);
bool IsPostScript(const Bytes& b, std::string* detail);
bool IsEpsBinary(const Bytes& b, std::string* detail);
bool IsDjvu(const Bytes& b, std::string* detail);

// zip.cpp: the zip family, told apart by its first member
bool IsEpub(const Bytes& b, std::string* detail);
bool IsOpenDocument(const Bytes& b, std::string* detail);
bool IsOoxml(const Bytes& b, std::string* detail);
bool IsJar(const Bytes& b, std::string* detail);
bool IsZip(const Bytes& b, std::string* detail);

// archives.cpp
bool IsSevenZip(const Bytes& b, std::string* detail);
bool IsRar(const Bytes& b, std::string* detail);
bool IsGzip(const Bytes& b, std::string* detail);
bool IsXz(const Bytes& b, std::string* detail);
bool IsBzip2(const Bytes& b, std::string* detail);
bool IsZstd(const Bytes& b, std::string* detail);
bool IsLzip(const Bytes& b, std::string* detail);
bool IsTar(const Bytes& b, std::string* detail);
bool IsCab(const Bytes& b, std::string* detail);

// images.cpp
bool IsJpeg(const Bytes& b, std::string* detail);
bool IsPng(const Bytes& b, std::string* detail);
bool IsGif(const Bytes& b, std::string* detail);
bool IsBmp(const Bytes& b, std::string* detail);
bool IsTiff(const Bytes& b, std::string* detail);
bool IsIco(const Bytes& b, std::string* detail);
bool IsPsd(const Bytes& b, std::string* detail);
bool IsWebp(const Bytes& b, std::string* detail);

// media.cpp
bool IsMp3(const Bytes& b, std::string* detail);
bool IsIsoMedia(const Bytes& b, std::string* detail);
bool IsQuickTime(const Bytes& b, std::string* detail);
bool IsWave(const Bytes& b, std::string* detail);
bool IsAvi(const Bytes& b, std::string* detail);
bool IsOgg(const Bytes& b, std::string* detail);
bool IsFlac(const Bytes& b, std::string* detail);
bool IsMatroska(const Bytes& b, std::string* detail);

// programs.cpp
bool IsWindowsProgram(const Bytes& b, std::string* detail);
bool IsElf(const Bytes& b, std::string* detail);
bool IsJavaClass(const Bytes& b, std::string* detail);
bool IsPythonBytecode(const Bytes& b, std::string* detail);

// data.cpp: databases, fonts, catalogues
bool IsSqlite(const Bytes& b, std::string* detail);
bool IsTrueType(const Bytes& b, std::string* detail);
bool IsWoff(const Bytes& b, std::string* detail);
bool IsGettextCatalogue(const Bytes& b, std::string* detail);
bool IsOpenPgpKey(const Bytes& b, std::string* detail);
bool IsJavaModule(const Bytes& b, std::string* detail);
bool IsVimSpell(const Bytes& b, std::string* detail);
