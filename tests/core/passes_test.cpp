// The coding passes: a round trip at every length up to past twice the longest key
// stream, the pause before decoding, and what the core refuses. The properties over
// generated inputs are in properties_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "key_stream.h"
#include "code_buffer.h"
#include "format.h"
#include "stream_coder.h"
#include "test_support.h"

namespace {

std::uint32_t Length32(const std::vector<std::uint8_t>& data) {
  return static_cast<std::uint32_t>(data.size());
}

// Encoding then decoding with the same password gives back every byte, for every
// length from 1 past twice the longest key stream, with passwords of 1 to 255 bytes.
// (The same over generated inputs, shrunk when it fails, is in properties_test.cpp.)
TEST(Passes, EveryLengthRoundTrips) {
  TRACE_TEST_SEED();
  TestRandom r = MakeTestRandom(1);
  const std::string longest = RandomPassword(&r, MaxPasswordLength);
  for (std::size_t length = 1; length <= 2 * MaxKeyStreamLength + 3; ++length) {
    const std::string password = length % 2 ? longest : RandomPassword(&r, 1 + length % 7);
    const std::vector<std::uint8_t> plain = RandomBytes(&r, length);
    std::vector<std::uint8_t> data = plain;
    ASSERT_EQ(CodeBuffer(data.data(), Length32(data), password.c_str(), 1), CodingOk);
    ASSERT_EQ(CodeBuffer(data.data(), Length32(data), password.c_str(), 0), CodingOk);
    ASSERT_TRUE(SameBytes(data, plain)) << "length " << length << ", password of "
                                        << password.size() << " bytes";
  }
}

TEST(Passes, RefusesUnusablePasswordsAndLeavesTheBuffer) {
  const std::vector<std::uint8_t> plain = {1, 2, 3, 4, 5};
  const std::string longest(MaxPasswordLength, '\xE9');
  const std::string tooLong(MaxPasswordLength + 1, 'a');
  struct Case {
    const char* what;
    std::string password;
    CodingStatus status;
  };
  const Case cases[] = {
      {"empty", "", CodingEmptyPassword},
      {"256 bytes", tooLong, CodingPasswordTooLong},
      {"255 bytes", longest, CodingOk},
      {"one byte", "\x01", CodingOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (std::uint8_t direction : {1, 0}) {
      std::vector<std::uint8_t> data = plain;
      EXPECT_EQ(CodeBuffer(data.data(), Length32(data), c.password.c_str(), direction), c.status);
      if (c.status != CodingOk) {
        EXPECT_EQ(data, plain);
      }
      KeyStream key;
      EXPECT_EQ(BuildKeyStream(c.password.c_str(), &key), c.status);
      StreamCoder coder;
      EXPECT_EQ(StartStreamCoder(&coder, c.password.c_str(), direction != 0), c.status);
      EndStreamCoder(&coder);
    }
  }
}

// Every status has a description of its own, so a message says which refusal it was.
TEST(Passes, EachStatusHasItsOwnText) {
  const CodingStatus statuses[] = {CodingOk, CodingEmptyPassword, CodingPasswordTooLong,
                                   CodingInputTooLarge};
  std::set<std::string> texts;
  for (CodingStatus status : statuses) {
    const std::string text = CodingStatusText(status);
    EXPECT_FALSE(text.empty()) << status;
    EXPECT_TRUE(texts.insert(text).second) << "\"" << text << "\" is the text of two statuses";
  }
}

TEST(Passes, RefusesLengthsPastThe32BitPositions) {
  // CodeBuffer checks the length before it touches anything: a small buffer with a
  // length past the limit is left alone (and not overrun).
  std::vector<std::uint8_t> small = {9, 8, 7, 6};
  EXPECT_EQ(CodeBuffer(small.data(), 0x80000000u, "pw", 1), CodingInputTooLarge);
  EXPECT_EQ(CodeBuffer(small.data(), 0xFFFFFFFFu, "pw", 1), CodingInputTooLarge);
  EXPECT_EQ(small, (std::vector<std::uint8_t>{9, 8, 7, 6}));

  // A stream may reach position 2^31 - 1 exactly, and not one byte further.
  for (bool encoding : {true, false}) {
    StreamCoder coder;
    ASSERT_EQ(StartStreamCoder(&coder, "pw", encoding), CodingOk);
    const CoderEnd end{&coder};
    coder.position = MaxCodedLength - 5;
    coder.previous = 0x33;
    std::vector<std::uint8_t> chunk = {1, 2, 3, 4, 5, 6};
    const std::vector<std::uint8_t> before = chunk;
    EXPECT_EQ(StreamCode(&coder, chunk.data(), 6), CodingInputTooLarge);
    EXPECT_EQ(chunk, before);
    EXPECT_EQ(coder.position, MaxCodedLength - 5);
    EXPECT_EQ(coder.previous, 0x33);

    EXPECT_EQ(StreamCode(&coder, chunk.data(), 5), CodingOk);
    EXPECT_EQ(coder.position, MaxCodedLength);
    EXPECT_EQ(StreamCode(&coder, chunk.data() + 5, 1), CodingInputTooLarge);
    EXPECT_EQ(chunk[5], 6);
    EXPECT_EQ(StreamCode(&coder, chunk.data() + 5, 0), CodingOk);
    EXPECT_EQ(coder.position, MaxCodedLength);
  }
}

TEST(Passes, LengthZeroLeavesTheBuffer) {
  std::uint8_t guard[3] = {0xAA, 0xBB, 0xCC};
  for (std::uint8_t direction : {1, 0}) {
    EXPECT_EQ(CodeBuffer(guard + 1, 0, "pw", direction), CodingOk);
    StreamCoder coder;
    ASSERT_EQ(StartStreamCoder(&coder, "pw", direction != 0), CodingOk);
    const CoderEnd end{&coder};
    EXPECT_EQ(StreamCode(&coder, guard + 1, 0), CodingOk);
    EXPECT_EQ(coder.position, 0u);
    // An empty first chunk does not stand in for position 0: the next byte still
    // gets position 0's step.
    std::uint8_t one = 0x10, whole = 0x10;
    ASSERT_EQ(StreamCode(&coder, &one, 1), CodingOk);
    ASSERT_EQ(CodeBuffer(&whole, 1, "pw", direction), CodingOk);
    EXPECT_EQ(one, whole);
  }
  EXPECT_EQ(guard[0], 0xAA);
  EXPECT_EQ(guard[1], 0xBB);
  EXPECT_EQ(guard[2], 0xCC);
}

}  // namespace

// The step's cases at the edges of their thresholds, worked out by hand from the
// format's table of cases: a threshold off by one moves one of these rows.
TEST(StepCases, EdgesOfTheThresholds) {
  struct Case {
    int e, q0, q1;
    int expected;
  };
  const Case cases[] = {
      {-55, -60, 0, 1},  {-128, -128, 127, 1}, {-54, -60, 0, 3},  {-55, -59, 0, 3},
      {71, -128, 0, 2},  {127, 0, 127, 2},     {70, 0, 0, 5},     {50, 0, 119, 5},
      {50, 0, 120, 3},   {9, 0, 0, 3},         {10, 0, 0, 4},     {49, 0, 0, 4},
      {50, 0, -3, 4},    {50, 0, -2, 5},       {70, 0, 120, 3},   {-55, -61, 121, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StepCase(static_cast<std::int8_t>(c.e), static_cast<std::int8_t>(c.q0),
                       static_cast<std::int8_t>(c.q1)),
              c.expected)
        << "e " << c.e << ", q0 " << c.q0 << ", q1 " << c.q1;
  }
}

// Over every key byte and first two key bytes, the case StepCase names is the one the
// step takes: only the bounding case moves the offset against an odd p (p + 2 gives an
// offset 2 lower, where every other case gives one 2 higher), at a position past the
// bounds (where an odd p is never bounded anyway).
TEST(StepCases, OnlyTheBoundingCaseSubtractsTheByteBefore) {
  const std::int32_t j = 1000, k = 3;
  for (int e = -128; e < 128; ++e) {
    for (int q0 = -128; q0 < 128; ++q0) {
      for (int q1 = -128; q1 < 128; ++q1) {
        const auto e8 = static_cast<std::int8_t>(e);
        const auto a = static_cast<std::int8_t>(q0);
        const auto b = static_cast<std::int8_t>(q1);
        const std::uint8_t moved = static_cast<std::uint8_t>(StepOffset(j, k, e8, 3, a, b) -
                                                             StepOffset(j, k, e8, 1, a, b));
        const bool bounding = StepCase(e8, a, b) == BoundingStepCase;
        if (moved != (bounding ? 254 : 2)) {
          FAIL() << "e " << e << ", q0 " << q0 << ", q1 " << q1 << ": case "
                 << StepCase(e8, a, b) << " moves the offset by " << int(moved);
        }
      }
    }
  }
}
