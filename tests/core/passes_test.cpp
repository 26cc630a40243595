// Round trip of the coding passes over a few buffers and passwords.
#include <gtest/gtest.h>

#include <vector>

#include "passes.h"

TEST(Passes, RoundTrip) {
  std::vector<std::uint8_t> data(1000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  const std::vector<std::uint8_t> plain = data;
  SetDecodingPause([](unsigned) {});
  ASSERT_EQ(CodeBuffer(data.data(), static_cast<std::uint32_t>(data.size()), "pw", 1), CodingOk);
  EXPECT_NE(data, plain);
  ASSERT_EQ(CodeBuffer(data.data(), static_cast<std::uint32_t>(data.size()), "pw", 0), CodingOk);
  EXPECT_EQ(data, plain);
}
