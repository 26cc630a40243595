// The one byte comparison of the tests: two contents, as std::string or byte vectors,
// compared whole; a difference is told by the sizes or by how many bytes differ and the
// first of them, not by pages of bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>

template <class Actual, class Expected>
testing::AssertionResult SameBytes(const Actual& actual, const Expected& expected) {
  const std::size_t size = actual.size();
  if (size != expected.size()) {
    return testing::AssertionFailure() << size << " bytes where " << expected.size()
                                       << " were expected";
  }
  std::size_t first = size, count = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (static_cast<unsigned char>(actual[i]) != static_cast<unsigned char>(expected[i]) &&
        count++ == 0) {
      first = i;
    }
  }
  if (count == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure() << count << " of " << size << " bytes differ, the first at "
                                     << first << " (" << int(static_cast<unsigned char>(actual[first]))
                                     << ", expected " << int(static_cast<unsigned char>(expected[first]))
                                     << ")";
}
