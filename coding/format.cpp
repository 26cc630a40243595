// The step and the plain per-byte passes, written to read like the format's formulas.
#include "format.h"

namespace {

// Sums wrap modulo 2^32 (only the low 8 bits matter); comparisons and quotients use
// the signed 32-bit values.
inline std::uint32_t U(std::int32_t v) { return static_cast<std::uint32_t>(v); }
inline std::int32_t Min(std::int32_t a, std::int32_t b) { return a < b ? a : b; }
inline std::int32_t Max(std::int32_t a, std::int32_t b) { return a > b ? a : b; }

}  // namespace

// The tests run in order and the first that holds wins. Example: e = 30, q0 = 0, q1 = 0 fails case
// 1 (e > -55), case 2 (e < 71) and case 3 (q1 < 120 and e > 9), then takes case 4 because e <= 49.
int StepCase(std::int8_t e, std::int8_t q0, std::int8_t q1) {
  if (e <= -55 && q0 <= -60) return 1;
  if (e >= 71) return 2;
  if (q1 >= 120 || e <= 9) return 3;
  if (e <= 49 || q1 <= -3) return 4;
  return 5;
}

std::uint8_t StepOffset(std::int32_t j, std::int32_t k, std::int8_t e8, std::int8_t p8,
                        std::int8_t q0, std::int8_t q1) {
  const std::int32_t e = e8;
  const std::int32_t p = p8;
  const bool pOdd = (p & 1) != 0;
  std::uint32_t v;

  // Each formula's sum wraps modulo 2^32, and only its low byte is kept at the end. k + 1 and k +
  // 3 are at least 1, so no quotient divides by zero.
  switch (StepCase(e8, q0, q1)) {
    case 1:
      v = U(j / (k + 1)) + U(j / 3) + U(7 * k) + U(j) + U(p) - U(e);
      break;
    case 2:
      v = pOdd ? U(j / (k + 1)) + U(j) + U(k) + U(p) - U(e)
               : U(j / (k + 1)) + U(j / 3) + U(p) - U(e);
      break;
    case 3:
      v = pOdd ? U(j / (k + 1)) + U(j / 3) + U(k) + U(p) - U(e)
               : U(j / (k + 3)) + U(j / 2) + U(j) + U(k) + U(p) - U(e);
      break;
    case 4:
      v = pOdd ? U(j / 3) + U(j) + U(k) + U(p) - U(e)
               : U(j / (k + 1)) + U(j / 3) + U(j) + U(p) - U(e) + 7u;
      break;
    default:
      if (pOdd) {
        v = 2u * U(e) - U(j / 3) - U(j) - U(k) - U(p);
      } else {
        // Example: j = 200, even k = 4, e = 60. The bound is max(60, 200) = 200, so m = min(p,
        // 200) = p for every signed byte p.
        const std::int32_t bound = (k & 1) ? Min(e, j) : Max(e, j);
        // k == j holds only while j is still below the key length.
        const std::int32_t m = (k == j) ? Max(p, bound) : Min(p, bound);
        const std::int32_t t = j > k * k ? j : k * k;
        v = U(t) + U(j) - U(j / 3) - U(j / (k + 1)) - U(m) - 7u;
      }
      break;
  }
  return static_cast<std::uint8_t>(v);
}

void EncodeReference(const KeyStream& key, std::uint8_t* buffer, std::size_t length) {
  if (length == 0) return;
  const std::int8_t q0 = static_cast<std::int8_t>(key.bytes[0]);
  const std::int8_t q1 = static_cast<std::int8_t>(key.bytes[1]);
  // Position 0 has no byte before it, so it takes the fixed firstStep instead of a step offset.
  buffer[0] = static_cast<std::uint8_t>(buffer[0] + key.firstStep);
  for (std::size_t pos = 1; pos < length; ++pos) {
    const std::int32_t j = static_cast<std::int32_t>(pos);
    const std::int32_t k = j % static_cast<std::int32_t>(key.length);
    const std::int8_t e = static_cast<std::int8_t>(key.bytes[k]);
    // The byte before j has already been encoded by the forward walk, which is the p the step
    // needs.
    const std::int8_t p = static_cast<std::int8_t>(buffer[j - 1]);
    buffer[j] = static_cast<std::uint8_t>(buffer[j] + StepOffset(j, k, e, p, q0, q1));
  }
}

void DecodeReference(const KeyStream& key, std::uint8_t* buffer, std::size_t length) {
  if (length == 0) return;
  const std::int8_t q0 = static_cast<std::int8_t>(key.bytes[0]);
  const std::int8_t q1 = static_cast<std::int8_t>(key.bytes[1]);
  // The walk goes backwards so that buffer[j - 1] still holds its coded byte when position j is
  // restored. A forward walk would already have decoded p. With length 1 the loop does not run.
  for (std::size_t pos = length - 1; pos >= 1; --pos) {
    const std::int32_t j = static_cast<std::int32_t>(pos);
    const std::int32_t k = j % static_cast<std::int32_t>(key.length);
    const std::int8_t e = static_cast<std::int8_t>(key.bytes[k]);
    const std::int8_t p = static_cast<std::int8_t>(buffer[j - 1]);
    buffer[j] = static_cast<std::uint8_t>(buffer[j] - StepOffset(j, k, e, p, q0, q1));
  }
  // Byte 0 is restored last, after its coded value has served as p for position 1.
  buffer[0] = static_cast<std::uint8_t>(buffer[0] - key.firstStep);
}
