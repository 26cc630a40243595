// Known answers for the key stream, StepOffset and both passes, computed by a separate
// plain model of the formulas (vectors/make_vectors.py) and kept in known_answers.inc.
// Any change to these bytes is a change of the coded format.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "key_stream.h"
#include "code_buffer.h"
#include "format.h"
#include "runs.h"
#include "stream_coder.h"
#include "test_support.h"

namespace {

struct KeyStreamAnswer {
  const char* what;
  const char* password;
  std::uint8_t keySum;
  std::uint32_t length;
  std::uint8_t bytes[MaxKeyStreamLength];
};

struct StepOffsetAnswer {
  const char* what;
  std::int32_t j, k;
  int e, p, q0, q1;
  std::uint8_t offset;
};

struct CodingAnswer {
  const char* what;
  const char* password;
  std::size_t length;
  const std::uint8_t* plain;
  const std::uint8_t* coded;
};

struct RunAnswer {
  const char* what;
  const char* password;
  std::uint32_t start;
  std::uint8_t previous;  // the coded byte at start - 1
  std::size_t length;
  const std::uint8_t* plain;
  const std::uint8_t* coded;
};

#include "known_answers.inc"

std::vector<std::uint8_t> Bytes(const std::uint8_t* data, std::size_t length) {
  return std::vector<std::uint8_t>(data, data + length);
}

TEST(KnownAnswers, KeyStream) {
  for (const KeyStreamAnswer& answer : kKeyStreamAnswers) {
    SCOPED_TRACE(answer.what);
    KeyStream key;
    ASSERT_EQ(BuildKeyStream(answer.password, &key), CodingOk);
    EXPECT_EQ(key.length, answer.length);
    EXPECT_EQ(key.keySum, answer.keySum);
    EXPECT_EQ(Bytes(key.bytes, key.length), Bytes(answer.bytes, answer.length));
    EXPECT_EQ(key.firstStep,
              static_cast<std::uint8_t>(static_cast<std::uint8_t>(answer.password[0]) + answer.keySum));
    // The unused tail stays zero, so nothing past N can leak into a pass.
    for (std::size_t i = key.length; i < MaxKeyStreamLength; ++i) ASSERT_EQ(key.bytes[i], 0) << i;
  }
}

TEST(KnownAnswers, KeyStreamDoesNotDependOnEarlierCalls) {
  // A long password first, then a short one into the same record: the short one's
  // stream ends at its own N and its tail is cleared.
  KeyStream key;
  std::memset(&key, 0xA5, sizeof key);
  ASSERT_EQ(BuildKeyStream(std::string(MaxPasswordLength, 'x').c_str(), &key), CodingOk);
  ASSERT_EQ(BuildKeyStream("A", &key), CodingOk);
  EXPECT_EQ(key.length, 2u);
  EXPECT_EQ(key.bytes[0], 0x79);
  EXPECT_EQ(key.bytes[1], 0xDE);
  EXPECT_EQ(key.bytes[2], 0);
  EXPECT_EQ(key.bytes[509], 0);
}

TEST(KnownAnswers, StepOffset) {
  for (const StepOffsetAnswer& a : kStepOffsetAnswers) {
    EXPECT_EQ(StepOffset(a.j, a.k, static_cast<std::int8_t>(a.e), static_cast<std::int8_t>(a.p),
                         static_cast<std::int8_t>(a.q0), static_cast<std::int8_t>(a.q1)),
              a.offset)
        << a.what << ": j=" << a.j << " k=" << a.k << " e=" << a.e << " p=" << a.p << " q0=" << a.q0
        << " q1=" << a.q1;
  }
}

// Every whole-buffer answer, through CodeBuffer and through the reference passes,
// in both directions.
TEST(KnownAnswers, WholeBuffers) {
  for (const CodingAnswer& answer : kCodingAnswers) {
    SCOPED_TRACE(answer.what);
    const std::vector<std::uint8_t> plain = Bytes(answer.plain, answer.length);
    const std::vector<std::uint8_t> coded = Bytes(answer.coded, answer.length);
    const auto length = static_cast<std::uint32_t>(answer.length);

    std::vector<std::uint8_t> data = plain;
    ASSERT_EQ(CodeBuffer(data.data(), length, answer.password, 1), CodingOk);
    ExpectSameBytes(data, coded, "CodeBuffer encoding");
    ASSERT_EQ(CodeBuffer(data.data(), length, answer.password, 0), CodingOk);
    ExpectSameBytes(data, plain, "CodeBuffer decoding");

    KeyStream key;
    ASSERT_EQ(BuildKeyStream(answer.password, &key), CodingOk);
    data = plain;
    EncodeReference(key, data.data(), data.size());
    ExpectSameBytes(data, coded, "EncodeReference");
    DecodeReference(key, data.data(), data.size());
    ExpectSameBytes(data, plain, "DecodeReference");
  }
}

// Runs far into the data, through the fast runs and through a streaming coder that
// stands at the run's position: the quotients see all of j, the sums its low 8 bits.
TEST(KnownAnswers, RunsFarIntoTheData) {
  for (const RunAnswer& answer : kRunAnswers) {
    SCOPED_TRACE(answer.what);
    const std::vector<std::uint8_t> plain = Bytes(answer.plain, answer.length);
    const std::vector<std::uint8_t> coded = Bytes(answer.coded, answer.length);
    KeyStream key;
    ASSERT_EQ(BuildKeyStream(answer.password, &key), CodingOk);

    std::vector<std::uint8_t> data = plain;
    std::uint8_t previous = answer.previous;
    EncodeRun(key, data.data(), data.size(), answer.start, &previous);
    ExpectSameBytes(data, coded, "EncodeRun");
    EXPECT_EQ(previous, coded.back());

    previous = answer.previous;
    DecodeRun(key, data.data(), data.size(), answer.start, &previous);
    ExpectSameBytes(data, plain, "DecodeRun");
    EXPECT_EQ(previous, coded.back());

    for (bool encoding : {true, false}) {
      StreamCoder coder;
      ASSERT_EQ(StartStreamCoder(&coder, answer.password, encoding), CodingOk);
      const CoderEnd end{&coder};
      coder.position = answer.start;
      coder.previous = answer.previous;
      data = encoding ? plain : coded;
      const std::size_t half = data.size() / 2;
      ASSERT_EQ(StreamCode(&coder, data.data(), half), CodingOk);
      ASSERT_EQ(StreamCode(&coder, data.data() + half, data.size() - half), CodingOk);
      ExpectSameBytes(data, encoding ? coded : plain, encoding ? "StreamCode encoding" : "StreamCode decoding");
      EXPECT_EQ(coder.position, answer.start + answer.length);
    }
  }
}

}  // namespace
