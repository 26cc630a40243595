// The core against the corpus of coded-format vectors, which a separate reference
// coder made (testdata/vectors): every vector in both directions through CodeBuffer,
// the reference passes and a stream coded in uneven chunks.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "key_stream.h"
#include "code_buffer.h"
#include "format.h"
#include "stream_coder.h"
#include "test_support.h"
#include "vectors.h"

namespace {

// Copies each char of a vector's text as one byte, so coded bytes above 0x7F keep their value.
std::vector<std::uint8_t> Bytes(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

TEST(Vectors, CorpusIsThere) {
  const std::vector<test_vectors::Vector> vectors = test_vectors::LoadVectors();
  // A corpus that failed to load or came in short fails here, rather than letting the other tests
  // pass on no vectors.
  EXPECT_GE(vectors.size(), 20u);
  for (const test_vectors::Vector& v : vectors) {
    // Coding keeps the length: each byte is coded to exactly one byte.
    EXPECT_EQ(v.plain.size(), v.coded.size()) << v.name;
    EXPECT_FALSE(v.plain.empty()) << v.name;
  }
}

TEST(Vectors, CodeBufferInBothDirections) {
  for (const test_vectors::Vector& v : test_vectors::LoadVectors()) {
    SCOPED_TRACE(v.name);
    const auto length = static_cast<std::uint32_t>(v.plain.size());
    std::vector<std::uint8_t> data = Bytes(v.plain);
    // The last argument picks the direction: 1 encodes, 0 decodes.
    ASSERT_EQ(CodeBuffer(data.data(), length, v.password.c_str(), 1), CodingOk);
    ExpectSameBytes(data, Bytes(v.coded), "encoding");
    // Decoding starts again from the corpus's coded bytes, not from the encoding just done, so a
    // wrong encoding cannot hide a wrong decoding.
    data = Bytes(v.coded);
    ASSERT_EQ(CodeBuffer(data.data(), length, v.password.c_str(), 0), CodingOk);
    ExpectSameBytes(data, Bytes(v.plain), "decoding");
  }
}

TEST(Vectors, ReferencePassesInBothDirections) {
  for (const test_vectors::Vector& v : test_vectors::LoadVectors()) {
    SCOPED_TRACE(v.name);
    KeyStream key;
    // The reference passes take a built key stream, not the password.
    ASSERT_EQ(BuildKeyStream(v.password.c_str(), &key), CodingOk);
    std::vector<std::uint8_t> data = Bytes(v.plain);
    EncodeReference(key, data.data(), data.size());
    ExpectSameBytes(data, Bytes(v.coded), "EncodeReference");
    data = Bytes(v.coded);
    DecodeReference(key, data.data(), data.size());
    ExpectSameBytes(data, Bytes(v.plain), "DecodeReference");
  }
}

// Chunks of 1, 2, 3, ... bytes, so that the seams fall at every kind of position.
TEST(Vectors, StreamInChunksInBothDirections) {
  for (const test_vectors::Vector& v : test_vectors::LoadVectors()) {
    SCOPED_TRACE(v.name);
    for (bool encoding : {true, false}) {
      StreamCoder coder;
      // Each direction gets a fresh coder, and CoderEnd ends it even when an ASSERT leaves the
      // loop early.
      ASSERT_EQ(StartStreamCoder(&coder, v.password.c_str(), encoding), CodingOk);
      const CoderEnd end{&coder};
      std::vector<std::uint8_t> data = Bytes(encoding ? v.plain : v.coded);
      std::size_t done = 0;
      for (std::size_t chunk = 1; done < data.size(); ++chunk) {
        // The last chunk is cut to what is left: a 12-byte vector goes 1, 2, 3, 4, then 2.
        const std::size_t size = std::min(chunk, data.size() - done);
        ASSERT_EQ(StreamCode(&coder, data.data() + done, size), CodingOk);
        done += size;
      }
      // The whole buffer is compared only after the last chunk.
      ExpectSameBytes(data, Bytes(encoding ? v.coded : v.plain), encoding ? "encoding" : "decoding");
    }
  }
}

}  // namespace
