// libFuzzer target for the signature table and the text judge of `check` and the
// decoding warning: any decoded start, which with a wrong password is any bytes at all.
// The data sits in a buffer of exactly its size, so AddressSanitizer sees any read past
// it; a kind always comes with its name, the verdict is the same on a second look, and
// every extension's verdict follows the kind and the text judgement. Any difference
// aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "file_type.h"

namespace {

void Check(bool ok, const char* what, std::size_t size) {
  if (ok) return;
  std::fprintf(stderr, "file_type_fuzz: %s (input of %zu bytes)\n", what, size);
  std::abort();
}

const char* const Names[] = {"a.pdf", "a.docx", "a.doc", "a.xls", "a.jpg", "a.png",
                             "a.exe", "a.mp3",  "a.mp4", "a.txt", "a.7z",  "a.bin"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[size ? size : 1]);
  if (size) std::memcpy(exact.get(), data, size);
  const Signature first = IdentifyData(exact.get(), size);
  const Signature again = IdentifyData(exact.get(), size);
  Check(first.kind == again.kind && first.name == again.name, "a second look differs", size);
  Check((first.kind == DataKind::Unknown) == (first.name == "data"), "kind and name disagree",
        size);
  FileType type;
  type.kind = first.kind;
  type.text = JudgeText(exact.get(), size);
  // Fewer than 16 bytes hold fewer than 16 characters: too few to judge.
  if (size < 16) Check(type.text == TextCannotTell, "text judged in too few bytes", size);
  for (const char* name : Names) {
    const bool fits = FitsExtension(name, type);
    // A name that promises nothing takes anything; a typed name takes unknown data
    // only as text.
    if (ExpectedTypeOf(name) == nullptr) {
      Check(fits, "an untyped name refused", size);
    } else if (type.kind == DataKind::Unknown && type.text == TextUnlikely) {
      Check(!fits, "unknown binary data passed a typed name", size);
    }
  }
  return 0;
}
