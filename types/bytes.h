// The start of some data, read with bounds: every read past the end gives 0 or false,
// so a structural check can read fields without counting the bytes it was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct Bytes {
  const std::uint8_t* p;
  std::size_t length;

  std::uint8_t at(std::size_t i) const { return i < length ? p[i] : 0; }
  bool fits(std::size_t i, std::size_t size) const { return i <= length && size <= length - i; }
  bool has(std::size_t i, const char* text, std::size_t size) const {
    return fits(i, size) && std::memcmp(p + i, text, size) == 0;
  }
  template <std::size_t N>
  bool has(std::size_t i, const char (&text)[N]) const {
    return has(i, text, N - 1);
  }
  std::uint32_t le16(std::size_t i) const { return at(i) | at(i + 1) << 8; }
  std::uint32_t le32(std::size_t i) const { return le16(i) | le16(i + 2) << 16; }
  std::uint32_t be16(std::size_t i) const { return at(i) << 8 | at(i + 1); }
  std::uint32_t be32(std::size_t i) const { return be16(i) << 16 | be16(i + 2); }
  // Whether the bytes [i, i + size) are all printable ASCII.
  bool printable(std::size_t i, std::size_t size) const {
    if (!fits(i, size)) return false;
    for (std::size_t k = i; k < i + size; ++k) {
      if (p[k] < 0x20 || p[k] > 0x7E) return false;
    }
    return true;
  }
};
