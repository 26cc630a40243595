// The one byte comparison of the tests: two contents, as std::string, byte vectors or
// string literals, compared whole; a difference is told by the sizes or by how many
// bytes differ and the first of them, not by pages of bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ByteView {
  const unsigned char* data;
  std::size_t size;
  ByteView(const std::string& s)  // NOLINT: converts on purpose
      : data(reinterpret_cast<const unsigned char*>(s.data())), size(s.size()) {}
  ByteView(const std::vector<std::uint8_t>& v) : data(v.data()), size(v.size()) {}  // NOLINT
  ByteView(const char* text)  // NOLINT
      : data(reinterpret_cast<const unsigned char*>(text)), size(std::char_traits<char>::length(text)) {}
};

inline testing::AssertionResult SameBytes(ByteView actual, ByteView expected) {
  if (actual.size != expected.size) {
    return testing::AssertionFailure() << actual.size << " bytes where " << expected.size
                                       << " were expected";
  }
  std::size_t first = actual.size, count = 0;
  for (std::size_t i = 0; i < actual.size; ++i) {
    if (actual.data[i] != expected.data[i] && count++ == 0) first = i;
  }
  if (count == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure() << count << " of " << actual.size
                                     << " bytes differ, the first at " << first << " ("
                                     << int(actual.data[first]) << ", expected "
                                     << int(expected.data[first]) << ")";
}
