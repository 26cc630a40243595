// Wiping secrets (passwords, key streams, tables and buffers derived from them) so
// that they do not outlive their use in memory that is freed or reused.
#pragma once

#include <cstddef>

// Sets size bytes at data to zero through a volatile pointer, so the stores are kept
// even where nothing reads the memory afterwards.
inline void WipeBytes(void* data, std::size_t size) {
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) p[i] = 0;
}
