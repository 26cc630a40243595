// The registry of file types: what the project knows of each type it can recognise, in
// one table (table.cpp) of entries defined one family per file. `check`, the decoding
// refusal and recovery all read it. Portable: no system calls, no platform code.
//
// A wrong password decodes to bytes that look like nothing, or, one character off, to
// the right bytes shifted by a small amount; the structural checks here are strict
// enough that neither passes for a type, and the text judge (text.cpp) tells text in
// any script from both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct Bytes;

// Bytes of a decoded start that the judges look at.
constexpr std::size_t TypeSampleSize = 64u << 10;

// One type or family member. Entries live in the table for the life of the program.
struct FileTypeEntry {
  const char* id;          // short, for scripts and tests: "pdf", "zip.epub"
  const char* name;        // what it is, for check: "PDF document"
  const char* words;       // what a name promises, for messages: "a PDF"
  const char* extensions;  // the extensions its files have, space-separated, lower case
  // The structural check: whether data starts as this type does. detail may get words
  // to add to name ("version 1.5"); it is left alone otherwise.
  bool (*matches)(const Bytes& data, std::string* detail);
  // For recovery: the bytes every file of the type starts with, and how many.
  const char* fixedStart;
  std::size_t fixedLength;
  // The family: entries of one family stand for each other under each other's names
  // (a .docx whose first member is not the usual one is still a zip).
  const char* family;
};

// Every entry, in the order they are tried (the most specific first).
const FileTypeEntry* FileTypeTable(std::size_t* count);

// The entry whose structural check the data passes, or null.
const FileTypeEntry* IdentifyType(const void* data, std::size_t length, std::string* detail);

// ---- text ---------------------------------------------------------------------------

enum TextJudgement {
  TextCannotTell = 0,  // too few characters to judge
  TextLikely,          // text as the right password gives it
  TextShifted,         // text whose bytes were shifted by a small amount: a wrong password
  TextUnlikely,        // not text (another type, random bytes)
};

struct TextFacts {
  TextJudgement judgement = TextCannotTell;
  const char* form = "";  // "UTF-8 text", "UTF-16 text (little-endian)", "hexadecimal text"...
  bool binary = false;    // not text, but binary data with a structure no wrong password gives
};

// Judges whether the start of some data is text: UTF-8 in any script, UTF-16 with or
// without a byte-order mark, Windows-1251, CP866 or Latin-1, tables of numbers,
// hexadecimal and base64.
TextFacts JudgeText(const void* data, std::size_t length);

// Whether the extension (lower case, no dot) names a text format.
bool IsTextExtension(const std::string& extension);

// ---- the verdict on a decoded start --------------------------------------------------

enum class Judgement {
  Right,       // the data is what the name promises (or, promising nothing, a known type or text)
  Wrong,       // the data cannot be what the name promises: the password is probably wrong
  CannotTell,  // the name promises nothing and the data has no structure to judge
};

struct StartVerdict {
  Judgement judgement = Judgement::CannotTell;
  const FileTypeEntry* found = nullptr;     // the type the data has, if any
  const FileTypeEntry* promised = nullptr;  // the binary type the name promises, if any
  bool promisesText = false;                // the name is that of a text format
  TextFacts text;
  std::string what;  // what the data is ("PDF document, version 1.5", "UTF-8 text"), or ""
  std::string why;   // for Wrong and CannotTell, the reason in words
};

// The extension of a file name, lower case, without its dot; empty for none (a hidden
// name such as ".profile" has none).
std::string ExtensionOf(const std::string& name);

// Whether a space-separated list (an entry's extensions) holds the word.
bool ListHas(const char* list, const std::string& word);

// The binary type the name's extension promises, or null.
const FileTypeEntry* TypeForName(const std::string& name);

// What a name promises in words, for messages ("a PDF", "a text"), or null when it
// promises nothing in particular.
const char* PromiseOf(const std::string& name);

// Judges a decoded start against the name it is to be written to (may be empty).
StartVerdict JudgeStart(const std::string& name, const void* data, std::size_t length);
