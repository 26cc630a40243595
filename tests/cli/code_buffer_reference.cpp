// Codes a whole file in memory with CodeBuffer, the core's one-call entry, for the
// end-to-end tests to compare the command-line tool's output with.
//   code_buffer_reference encode|decode INPUT OUTPUT PASSWORD
#include <cstdio>
#include <cstring>
#include <vector>

#include "code_buffer.h"

int main(int argc, char** argv) {
  if (argc != 5 || (std::strcmp(argv[1], "encode") != 0 && std::strcmp(argv[1], "decode") != 0)) {
    std::fputs("usage: code_buffer_reference encode|decode INPUT OUTPUT PASSWORD\n", stderr);
    return 2;
  }
  std::FILE* in = std::fopen(argv[2], "rb");
  if (!in) {
    std::perror(argv[2]);
    return 1;
  }
  std::vector<std::uint8_t> data;
  std::uint8_t chunk[65536];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) data.insert(data.end(), chunk, chunk + n);
  std::fclose(in);

  const std::uint8_t direction = std::strcmp(argv[1], "encode") == 0 ? 1 : 0;
  const CodingStatus status = CodeBuffer(data.data(), static_cast<std::uint32_t>(data.size()),
                                         argv[4], direction);
  if (status != CodingOk) {
    std::fprintf(stderr, "CodeBuffer refused: %s\n", CodingStatusText(status));
    return 1;
  }
  std::FILE* out = std::fopen(argv[3], "wb");
  if (!out || std::fwrite(data.data(), 1, data.size(), out) != data.size() || std::fclose(out) != 0) {
    std::perror(argv[3]);
    return 1;
  }
  return 0;
}
