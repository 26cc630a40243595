// libFuzzer target for the file-type registry: any decoded start, which with a wrong
// password is any bytes at all. The data sits in a buffer of exactly its size, so
// AddressSanitizer sees any read past it; the verdict is the same on a second look, a
// type found is the same whatever the name, and a verdict of right or wrong always
// comes with its words. Any difference aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "file_types.h"

namespace {

void Check(bool ok, const char* what, std::size_t size) {
  if (ok) return;
  std::fprintf(stderr, "file_types_fuzz: %s (input of %zu bytes)\n", what, size);
  std::abort();
}

const char* const Names[] = {"a.pdf", "a.docx", "a.doc", "a.tar", "a.jpg", "a.png", "a.exe",
                             "a.mp3", "a.mp4",  "a.txt", "a.7z",  "a.bin", "a.md", "noname",
                             ""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[size ? size : 1]);
  if (size) std::memcpy(exact.get(), data, size);
  std::string detail;
  const FileTypeEntry* first = IdentifyType(exact.get(), size, &detail);
  Check(first == IdentifyType(exact.get(), size, nullptr), "a second look differs", size);
  const TextFacts text = JudgeText(exact.get(), size);
  Check(text.judgement == JudgeText(exact.get(), size).judgement, "the text judge differs", size);
  for (const char* name : Names) {
    const StartVerdict verdict = JudgeStart(name, exact.get(), size);
    Check(verdict.found == first, "the type found depends on the name", size);
    Check(verdict.judgement != Judgement::Right || !verdict.what.empty(), "right without words",
          size);
    Check(verdict.judgement == Judgement::Right || !verdict.why.empty(), "no reason given", size);
  }
  return 0;
}
