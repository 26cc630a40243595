// The one UTF-8 reader (see utf8.h).
#include "utf8.h"

// Lead bytes C0, C1 and F5 to FF get 0, since they could only start overlong or out-of-range
// sequences.
std::size_t Utf8ExpectedLength(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

std::size_t Utf8Length(const std::uint8_t* text, std::size_t left, std::uint32_t* code) {
  if (left == 0) return 0;
  const std::size_t length = Utf8ExpectedLength(text[0]);
  if (length == 0 || length > left) return 0;
  // Indexed by length, each mask keeps the lead's payload bits, e.g. 0x1F keeps five bits of 0xC3.
  static const std::uint8_t LeadMask[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  std::uint32_t c = text[0] & LeadMask[length];
  for (std::size_t k = 1; k < length; ++k) {
    // Each continuation byte must be 10xxxxxx.
    if ((text[k] & 0xC0) != 0x80) return 0;
    c = c << 6 | (text[k] & 0x3F);
  }
  // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
  if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
      (c >= 0xD800 && c <= 0xDFFF)) {
    // Two-byte overlongs never get here, because Utf8ExpectedLength rejects C0 and C1.
    return 0;
  }
  *code = c;
  // *code is written only on success.
  return length;
}
