// The coding passes over random inputs (round trip, any split of a stream equals one
// call, the fast runs equal the reference, wrong passwords), the pause before decoding,
// and what the core refuses. Random inputs come from test_support.h's printed seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "key_stream.h"
#include "passes.h"
#include "test_support.h"

namespace {

std::uint32_t Length32(const std::vector<std::uint8_t>& data) {
  return static_cast<std::uint32_t>(data.size());
}

// Encoding then decoding with the same password gives back every byte, for every
// length from 1 past the longest key stream and for random lengths up to 3000, with
// passwords from 1 to 255 bytes.
TEST(Passes, DecodingRestoresWhatEncodingWasGiven) {
  TRACE_TEST_SEED();
  NoDecodingPause quiet;
  TestRandom r = MakeTestRandom(1);
  struct Trial {
    std::size_t length;
    std::string password;
  };
  std::vector<Trial> trials;
  const std::string longest = RandomPassword(&r, MaxPasswordLength);
  for (std::size_t length = 1; length <= 2 * MaxKeyStreamLength + 3; ++length) {
    trials.push_back({length, length % 2 ? longest : RandomPassword(&r, 1 + length % 7)});
  }
  for (int i = 0; i < 300; ++i) {
    trials.push_back({RandomBetween(&r, 1, 3000), RandomPassword(&r, RandomBetween(&r, 1, MaxPasswordLength))});
  }
  for (const Trial& trial : trials) {
    const std::vector<std::uint8_t> plain = RandomBytes(&r, trial.length);
    std::vector<std::uint8_t> data = plain;
    ASSERT_EQ(CodeBuffer(data.data(), Length32(data), trial.password.c_str(), 1), CodingOk);
    ASSERT_EQ(CodeBuffer(data.data(), Length32(data), trial.password.c_str(), 0), CodingOk);
    if (data != plain) {
      ExpectSameBytes(data, plain, "round trip");
      FAIL() << "length " << trial.length << ", password of " << trial.password.size() << " bytes";
    }
  }
}

// The fast runs that CodeBuffer uses give the reference passes' bytes, in both
// directions and on data that were never encoded.
TEST(Passes, CodeBufferEqualsTheReference) {
  TRACE_TEST_SEED();
  NoDecodingPause quiet;
  TestRandom r = MakeTestRandom(2);
  for (int i = 0; i < 400; ++i) {
    const std::size_t length = i < 40 ? static_cast<std::size_t>(i + 1) : RandomBetween(&r, 1, 3000);
    const std::string password = RandomPassword(&r, RandomBetween(&r, 1, MaxPasswordLength));
    const std::vector<std::uint8_t> input = RandomBytes(&r, length);
    KeyStream key;
    ASSERT_EQ(BuildKeyStream(password.c_str(), &key), CodingOk);
    for (std::uint8_t direction : {1, 0}) {
      std::vector<std::uint8_t> fast = input, reference = input;
      ASSERT_EQ(CodeBuffer(fast.data(), Length32(fast), password.c_str(), direction), CodingOk);
      if (direction) {
        EncodeReference(key, reference.data(), reference.size());
      } else {
        DecodeReference(key, reference.data(), reference.size());
      }
      if (fast != reference) {
        ExpectSameBytes(fast, reference, direction ? "encoding" : "decoding");
        FAIL() << "length " << length << ", password of " << password.size() << " bytes";
      }
    }
  }
}

// Coding a stream in chunks of random sizes, empty chunks included, gives the bytes of
// one call over the whole, in both directions.
TEST(Passes, AnySplitOfAStreamEqualsOneCall) {
  TRACE_TEST_SEED();
  NoDecodingPause quiet;
  TestRandom r = MakeTestRandom(3);
  for (int i = 0; i < 200; ++i) {
    const std::size_t length = RandomBetween(&r, 1, 3000);
    const std::string password = RandomPassword(&r, RandomBetween(&r, 1, MaxPasswordLength));
    const std::vector<std::uint8_t> input = RandomBytes(&r, length);
    // Small chunks in some trials, so that many of them end inside one turn of the key.
    const std::size_t largest = i % 2 ? 7 : length;
    for (std::uint8_t direction : {1, 0}) {
      std::vector<std::uint8_t> whole = input;
      ASSERT_EQ(CodeBuffer(whole.data(), Length32(whole), password.c_str(), direction), CodingOk);

      std::vector<std::uint8_t> chunked = input;
      StreamCoder coder;
      ASSERT_EQ(StartStreamCoder(&coder, password.c_str(), direction != 0), CodingOk);
      std::size_t done = 0;
      while (done < length) {
        const std::size_t chunk = RandomBetween(&r, 0, std::min(largest, length - done));
        ASSERT_EQ(StreamCode(&coder, chunked.data() + done, chunk), CodingOk);
        done += chunk;
        ASSERT_EQ(coder.position, done);
      }
      if (chunked != whole) {
        ExpectSameBytes(chunked, whole, direction ? "chunked encoding" : "chunked decoding");
        FAIL() << "length " << length << ", password of " << password.size() << " bytes";
      }
    }
  }
}

// The fast runs at any position of the data, far beyond what a buffer in a test can
// reach, equal one StepOffset per byte: what CodeFile and StreamCode rely on.
TEST(Passes, RunsAtAnyPositionEqualOneStepPerByte) {
  TRACE_TEST_SEED();
  TestRandom r = MakeTestRandom(7);
  for (int i = 0; i < 300; ++i) {
    const std::size_t length = RandomBetween(&r, 1, 1200);
    const std::uint32_t start = static_cast<std::uint32_t>(
        i % 3 == 0 ? RandomBetween(&r, 0, 5000) : RandomBetween(&r, 0, MaxCodedLength - length));
    const std::string password = RandomPassword(&r, RandomBetween(&r, 1, MaxPasswordLength));
    const std::uint8_t previous = static_cast<std::uint8_t>(NextRandom(&r));
    const std::vector<std::uint8_t> input = RandomBytes(&r, length);
    KeyStream key;
    ASSERT_EQ(BuildKeyStream(password.c_str(), &key), CodingOk);
    for (bool encoding : {true, false}) {
      std::vector<std::uint8_t> fast = input, plain = input;
      std::uint8_t last = previous;
      if (encoding) {
        EncodeRun(key, fast.data(), length, start, &last);
      } else {
        DecodeRun(key, fast.data(), length, start, &last);
      }
      CodeStepByStep(key, plain.data(), length, start, previous, encoding);
      if (fast != plain) {
        ExpectSameBytes(fast, plain, encoding ? "EncodeRun" : "DecodeRun");
        FAIL() << "start " << start << ", length " << length << ", password of " << password.size() << " bytes";
      }
      EXPECT_EQ(last, encoding ? fast.back() : input.back()) << "the coded byte handed on";
    }
  }
}

// Decoding with another password reports nothing and gives other bytes; decoding data
// that were never encoded does the same.
TEST(Passes, AnotherPasswordGivesOtherBytesWithoutError) {
  TRACE_TEST_SEED();
  NoDecodingPause quiet;
  TestRandom r = MakeTestRandom(4);
  for (int i = 0; i < 100; ++i) {
    const std::vector<std::uint8_t> plain = RandomBytes(&r, RandomBetween(&r, 64, 3000));
    const std::string password = RandomPassword(&r, RandomBetween(&r, 1, 40));
    std::string other = password;
    other[RandomBetween(&r, 0, other.size() - 1)] ^= static_cast<char>(RandomBetween(&r, 1, 255));
    if (other.find('\0') != std::string::npos) other = password + "x";

    std::vector<std::uint8_t> data = plain;
    ASSERT_EQ(CodeBuffer(data.data(), Length32(data), password.c_str(), 1), CodingOk);
    ASSERT_EQ(CodeBuffer(data.data(), Length32(data), other.c_str(), 0), CodingOk);
    EXPECT_NE(data, plain) << "another password restored the data";

    data = plain;
    ASSERT_EQ(CodeBuffer(data.data(), Length32(data), password.c_str(), 0), CodingOk);
    EXPECT_NE(data, plain) << "decoding data that were never encoded changed nothing";
  }
}

// Each decoding undoes the latest encoding: encode twice, decode twice, the plain data
// are back. With two different passwords the decodings go in reverse order.
TEST(Passes, TwoEncodingsAreUndoneByTwoDecodings) {
  TRACE_TEST_SEED();
  NoDecodingPause quiet;
  TestRandom r = MakeTestRandom(5);
  for (int i = 0; i < 100; ++i) {
    const std::vector<std::uint8_t> plain = RandomBytes(&r, RandomBetween(&r, 1, 3000));
    const std::string first = RandomPassword(&r, RandomBetween(&r, 1, MaxPasswordLength));
    const std::string second = i % 2 ? first : RandomPassword(&r, RandomBetween(&r, 1, MaxPasswordLength));
    std::vector<std::uint8_t> data = plain;
    ASSERT_EQ(CodeBuffer(data.data(), Length32(data), first.c_str(), 1), CodingOk);
    const std::vector<std::uint8_t> once = data;
    ASSERT_EQ(CodeBuffer(data.data(), Length32(data), second.c_str(), 1), CodingOk);
    ASSERT_EQ(CodeBuffer(data.data(), Length32(data), second.c_str(), 0), CodingOk);
    ExpectSameBytes(data, once, "first decoding");
    ASSERT_EQ(CodeBuffer(data.data(), Length32(data), first.c_str(), 0), CodingOk);
    ExpectSameBytes(data, plain, "second decoding");
  }
}

// The key stream against its closed form, worked out here on whole numbers:
// K[2i] = T_i + 2c + 2i + S and K[2i+1] = c + 2i + 1 + S modulo 256, with T_i the running
// sum before byte i and S the final sum. Bytes above 127 count as unsigned.
TEST(Passes, KeyStreamFollowsItsClosedForm) {
  TRACE_TEST_SEED();
  TestRandom r = MakeTestRandom(6);
  for (int i = 0; i < 50; ++i) {
    const std::string password = RandomPassword(&r, i == 0 ? MaxPasswordLength : RandomBetween(&r, 1, MaxPasswordLength));
    KeyStream key;
    ASSERT_EQ(BuildKeyStream(password.c_str(), &key), CodingOk);
    ASSERT_EQ(key.length, 2 * password.size());
    unsigned sum = KeySeed;
    for (char c : password) sum += static_cast<unsigned char>(c);
    EXPECT_EQ(key.keySum, sum % 256);
    unsigned before = KeySeed;
    for (std::size_t n = 0; n < password.size(); ++n) {
      const unsigned c = static_cast<unsigned char>(password[n]);
      ASSERT_EQ(key.bytes[2 * n], (before + 2 * c + 2 * n + sum) % 256) << "index " << 2 * n;
      ASSERT_EQ(key.bytes[2 * n + 1], (c + 2 * n + 1 + sum) % 256) << "index " << 2 * n + 1;
      before += c;
    }
  }
}

// What the pause hook saw: the milliseconds asked for and the buffer at that moment.
struct PauseRecord {
  int calls;
  unsigned milliseconds;
  const std::uint8_t* buffer;
  std::size_t length;
  std::vector<std::uint8_t> seen;
};
PauseRecord g_pause;

void RecordPause(unsigned milliseconds) {
  ++g_pause.calls;
  g_pause.milliseconds = milliseconds;
  if (g_pause.buffer) g_pause.seen.assign(g_pause.buffer, g_pause.buffer + g_pause.length);
}

TEST(Passes, DecodingPausesOneSecondBeforeTouchingTheBuffer) {
  const std::vector<std::uint8_t> plain = {'s', 'e', 'c', 'r', 'e', 't', 0, 0xFF, 0x80};
  std::vector<std::uint8_t> data = plain;
  g_pause = PauseRecord{0, 0, data.data(), data.size(), {}};
  SetDecodingPause(RecordPause);

  ASSERT_EQ(CodeBuffer(data.data(), Length32(data), "MYSECRET", 1), CodingOk);
  EXPECT_EQ(g_pause.calls, 0) << "encoding paused";
  const std::vector<std::uint8_t> coded = data;
  ASSERT_NE(coded, plain);

  ASSERT_EQ(CodeBuffer(data.data(), Length32(data), "MYSECRET", 0), CodingOk);
  EXPECT_EQ(g_pause.calls, 1);
  EXPECT_EQ(g_pause.milliseconds, 1000u);
  EXPECT_EQ(g_pause.seen, coded) << "the buffer was touched before the pause";
  EXPECT_EQ(data, plain);

  // A refused password is refused before any pause.
  g_pause.calls = 0;
  EXPECT_EQ(CodeBuffer(data.data(), Length32(data), "", 0), CodingEmptyPassword);
  EXPECT_EQ(g_pause.calls, 0);
  SetDecodingPause(nullptr);
}

TEST(Passes, RefusesUnusablePasswordsAndLeavesTheBuffer) {
  NoDecodingPause quiet;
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
  NoDecodingPause quiet;
  std::uint8_t guard[3] = {0xAA, 0xBB, 0xCC};
  for (std::uint8_t direction : {1, 0}) {
    EXPECT_EQ(CodeBuffer(guard + 1, 0, "pw", direction), CodingOk);
    StreamCoder coder;
    ASSERT_EQ(StartStreamCoder(&coder, "pw", direction != 0), CodingOk);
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
