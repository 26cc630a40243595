// What the tool makes of a decoded start: the inspector that judges it while a run
// codes (and so lets decoding refuse data that cannot be what its name promises), the
// charset hint, and check's line.
#include <cstdio>

#include "charset_hint.h"
#include "format.h"
#include "jobs.h"
#include "key_stream.h"
#include "quote.h"
#include "terminal.h"
#include "wipe.h"

namespace {

// How many decoded bytes that are judged text show that a password is right: fewer
// are text by chance too often for --rm to remove a coded file on their word.
constexpr std::size_t TextConfirmsFrom = 512;

// The coded bytes that the password decoded to data: coding is one-to-one, and a
// position's step reads only the coded byte before it, so the start codes back alone.
std::vector<std::uint8_t> CodedAgain(const char* password, const std::uint8_t* data,
                                     std::size_t length) {
  std::vector<std::uint8_t> coded(data, data + length);
  KeyStream key;
  if (BuildKeyStream(password, &key) == CodingOk) EncodeReference(key, coded.data(), length);
  WipeBytes(&key, sizeof key);
  return coded;
}

// Where a non-ASCII password fails, the same characters in another of the tool's
// character sets that pass: the charset's name, or "". Never used to write anything.
std::string CharsetThatPasses(const Verdict& verdict, const std::vector<std::uint8_t>& coded) {
  for (const OtherSpelling& spelling : OtherSpellings(verdict.password)) {
    KeyStream key;
    if (BuildKeyStream(spelling.bytes.c_str(), &key) != CodingOk) continue;
    std::vector<std::uint8_t> plain(coded);
    DecodeReference(key, plain.data(), plain.size());
    WipeBytes(&key, sizeof key);
    const bool passes =
        JudgeStart(verdict.name, plain.data(), plain.size()).judgement == Judgement::Right;
    WipeBytes(plain.data(), plain.size());
    if (passes) return spelling.charset;
  }
  return std::string();
}

}  // namespace

// The inspector of a decoded start: what the file-type registry makes of it, kept as a
// verdict (the bytes themselves are not kept).
bool OnDecodedStart(void* context, const std::uint8_t* data, std::size_t length) {
  Verdict* verdict = static_cast<Verdict*>(context);
  verdict->seen = true;
  JudgeDecodedStart(verdict->types, verdict->name, data, length, &verdict->start);
  switch (verdict->start.verdict.judgement) {
    case Judgement::Right: verdict->judgement = Verdict::JudgedRight; break;
    case Judgement::Wrong: verdict->judgement = Verdict::JudgedWrong; break;
    case Judgement::CannotTell: verdict->judgement = Verdict::CannotTell; break;
  }
  const bool mayHint = verdict->password && !verdict->convertedPassword &&
                      !OtherSpellings(verdict->password).empty();
  if (verdict->password && verdict->judgement != Verdict::JudgedRight &&
      (mayHint || verdict->types)) {
    const std::vector<std::uint8_t> coded = CodedAgain(verdict->password, data, length);
    if (mayHint) verdict->charsetHint = CharsetThatPasses(*verdict, coded);
    // check on a file that is not coded at all: the input is itself what it is.
    if (verdict->types != nullptr) {
      const StartVerdict itself = JudgeStart(std::string(), coded.data(), coded.size());
      if (itself.judgement == Judgement::Right) verdict->inputIs = itself.what;
    }
  }
  // Decoding refuses, before its output is made, data that cannot be what its name
  // promises, so a retry with the right password finds no output in the way.
  // A type found by its structure confirms the password; text does so only over enough
  // bytes, as a few bytes that a wrong password gives are text often enough.
  verdict->confirmed = verdict->judgement == Verdict::JudgedRight &&
                       (verdict->start.verdict.found != nullptr || length >= TextConfirmsFrom);
  verdict->refused = verdict->refuses && verdict->types == nullptr &&
                     verdict->judgement == Verdict::JudgedWrong;
  return !verdict->refused;
}

// The name check holds a decoded start against: the input's without its coded suffix,
// or, for a file without one (perhaps given by mistake), its own.
std::string CheckedName(const std::string& input) {
  if (input == StandardStreamName) return std::string();
  if (!HasCodedSuffix(input.c_str())) return input;
  return input.substr(0, input.size() - CodedSuffixLength);
}

// The name decoding holds the decoded start against: the output file, or for standard
// output the name the input would decode to.
std::string NameForDecoding(const Job& job) {
  if (!job.toStream) return job.output;
  if (job.fromStream || !HasCodedSuffix(job.input.c_str())) return std::string();
  return job.input.substr(0, job.input.size() - CodedSuffixLength);
}

// Whether decoding looks at the start of the result: always, unless told not to (every
// name gets a judge; one that promises nothing is still held to being text or a type),
// and with --rm always, since only a decoding seen to be right lets the coded input go.
bool WatchesDecodedStart(const Tool& tool, const Job& job) {
  if (tool.request.checking) return true;
  if (tool.request.encoding) return false;
  if (tool.request.removeInputs && !job.fromStream && !job.toStream) return true;
  return !tool.request.noCheck;
}

// check: the verdict on the decoded start, one line on standard output that scripts
// read: "NAME: right: WHAT IT IS", "NAME: wrong: WHY; the password is probably wrong"
// or "NAME: cannot tell: WHY". Exit code 9 for wrong, 0 otherwise.
ExitCode TellDecodedStart(Tool& tool, const Job& job) {
  const Verdict& verdict = job.verdict;
  ClearProgress(&tool.progress);
  // Plain where the name is plain, so scripts read it as it is; quoted where it holds a
  // line break or a control character.
  const std::string quoted = QuotedName(job.input);
  const char* shown = quoted == "'" + job.input + "'" ? job.input.c_str() : quoted.c_str();
  std::string line;
  switch (verdict.judgement) {
    case Verdict::JudgedRight:
      line = "right: " + verdict.start.description;
      break;
    case Verdict::JudgedWrong:
      line = "wrong: " + verdict.start.description + ": the password is probably wrong";
      break;
    case Verdict::CannotTell:
      line = "cannot tell: " + verdict.start.description;
      break;
  }
  if (!verdict.charsetHint.empty()) {
    line += "; the same password in " + verdict.charsetHint + " passes: give --password-charset " +
            verdict.charsetHint;
  } else if (!verdict.inputIs.empty()) {
    line += "; the input itself is not coded: it is " + verdict.inputIs;
  }
  std::printf("%s: %s\n", shown, line.c_str());
  std::fflush(stdout);
  return verdict.judgement == Verdict::JudgedWrong ? ExitSuspicious : ExitSuccess;
}
