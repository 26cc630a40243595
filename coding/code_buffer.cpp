// A whole buffer coded in one call, on the fast runs.
#include "code_buffer.h"

#include "key_stream.h"
#include "runs.h"
#include "wipe.h"

CodingStatus CodeBuffer(std::uint8_t* buffer, std::uint32_t length, const char* password,
                        std::uint8_t direction) {
  KeyStream key;
  const CodingStatus status = BuildKeyStream(password, &key);
  if (status != CodingOk || length > MaxCodedLength) {
    WipeBytes(&key, sizeof key);
    return status != CodingOk ? status : CodingInputTooLarge;
  }

  // Nothing derived from the password outlives the call: the tables are the call's own
  // and wiped with the key.
  std::uint8_t previous = 0;
  if (direction != 0) {
    EncodeRun(key, buffer, length, 0, &previous);
  } else {
    DecodeRun(key, buffer, length, 0, &previous);
  }
  WipeBytes(&key, sizeof key);
  return CodingOk;
}
