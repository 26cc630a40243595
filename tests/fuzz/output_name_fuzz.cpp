// libFuzzer target for the output-name rule (MakeOutputName): any name, either
// direction, any room. Encoding appends "_code" when it fits; decoding drops the last
// five bytes of a name longer than five; nothing is ever written past the room given
// (the output buffer is exactly that large, so AddressSanitizer sees any overrun), and
// HasCodedSuffix agrees with the name's last five bytes. Any difference aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "file_coder.h"

namespace {

void Check(bool ok, const char* what, const std::string& name) {
  if (ok) return;
  std::fprintf(stderr, "output_name_fuzz: %s (name of %zu bytes)\n", what, name.size());
  std::abort();
}

}  // namespace

// Input: one byte of flags (bit 0: encoding, bit 1: code the name in place), one byte
// of room (0 means the room of a path, 260), then the name, cut at its first NUL.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool encoding = (data[0] & 1) != 0;
  const bool inPlace = (data[0] & 2) != 0;
  const std::size_t capacity = data[1] == 0 ? 260 : data[1];
  std::string name(reinterpret_cast<const char*>(data + 2), size - 2);
  name = name.c_str();  // a C name ends at its first NUL

  std::unique_ptr<char[]> output(new char[capacity]);
  std::memset(output.get(), 'x', capacity);
  if (inPlace) {
    if (name.size() + 1 > capacity) return 0;  // the caller's name fits its own buffer
    std::memcpy(output.get(), name.c_str(), name.size() + 1);
  }
  const char* input = inPlace ? output.get() : name.c_str();
  const NameStatus status = MakeOutputName(input, encoding, output.get(), capacity);

  std::string expected;
  NameStatus expectedStatus = NameOk;
  if (encoding) {
    expected = name + CodedSuffix;
  } else if (name.size() <= CodedSuffixLength) {
    expectedStatus = NameTooShort;
  } else {
    expected = name.substr(0, name.size() - CodedSuffixLength);
  }
  if (expectedStatus == NameOk && expected.size() + 1 > capacity) expectedStatus = NameTooLong;

  Check(status == expectedStatus, "the status is not the rule's", name);
  if (status == NameOk) {
    Check(std::memchr(output.get(), '\0', capacity) != nullptr, "the output has no NUL", name);
    Check(output.get() == expected, "the output name is not the rule's", name);
  }

  const bool suffixed = name.size() > CodedSuffixLength &&
                        name.compare(name.size() - CodedSuffixLength, CodedSuffixLength, CodedSuffix) == 0;
  Check(HasCodedSuffix(name.c_str()) == suffixed, "HasCodedSuffix disagrees with the name", name);
  return 0;
}
