// Key stream derivation: key byte 2i = S_i + 2ch + 2i + S, key byte 2i+1 = ch + 2i + 1 + S,
// where S_i is the running sum before character i and S the final sum (all mod 256).
#include "key_stream.h"

#include <cstring>

CodingStatus BuildKeyStream(const char* password, KeyStream* key) {
  const std::size_t n = std::strlen(password);
  if (n == 0) return CodingEmptyPassword;
  if (n > MaxPasswordLength) return CodingPasswordTooLong;

  std::memset(key, 0, sizeof *key);
  key->length = static_cast<std::uint32_t>(2 * n);

  std::uint8_t sum = KeySeed;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t ch = static_cast<std::uint8_t>(password[i]);
    sum = static_cast<std::uint8_t>(sum + ch);
    key->bytes[2 * i] = static_cast<std::uint8_t>(ch + 2 * i + sum);
    key->bytes[2 * i + 1] = static_cast<std::uint8_t>(ch + 2 * i + 1);
  }
  for (std::size_t i = 0; i < 2 * n; ++i) key->bytes[i] = static_cast<std::uint8_t>(key->bytes[i] + sum);

  key->keySum = sum;
  key->firstStep = static_cast<std::uint8_t>(static_cast<std::uint8_t>(password[0]) + sum);
  return CodingOk;
}

const char* CodingStatusText(CodingStatus status) {
  switch (status) {
    case CodingOk: return "success";
    case CodingEmptyPassword: return "the password is empty";
    case CodingPasswordTooLong: return "the password is longer than 255 bytes";
    case CodingInputTooLarge: return "the data are larger than 2147483647 bytes";
  }
  return "unknown coding status";
}
