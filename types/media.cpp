// Audio and video.
#include "families.h"

namespace {

// One MPEG audio frame header: its length in bytes (0 where it is no header), and what
// the next one must repeat (version, layer and sampling rate).
struct MpegFrame {
  std::size_t length = 0;
  std::uint32_t key = 0;
  int layer = 0;
};

MpegFrame ReadMpegFrame(const Bytes& b, std::size_t i) {
  static const std::uint16_t Rates[3][3] = {
      {44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
  static const std::uint16_t Bitrates[2][3][15] = {
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
  MpegFrame frame;
  if (!b.fits(i, 4) || b.at(i) != 0xFF || (b.at(i + 1) & 0xE0) != 0xE0) return frame;
  const int version = (b.at(i + 1) >> 3) & 3;      // 0: 2.5, 1: reserved, 2: 2, 3: 1
  const int layer = 4 - ((b.at(i + 1) >> 1) & 3);  // 4: reserved
  const int bitrate = b.at(i + 2) >> 4;            // 0: free format, 15: invalid
  const int rate = (b.at(i + 2) >> 2) & 3;         // 3: reserved
  const int padding = (b.at(i + 2) >> 1) & 1;
  if (version == 1 || layer == 4 || bitrate == 0 || bitrate == 15 || rate == 3 ||
      (b.at(i + 3) & 3) == 2) {
    return frame;
  }
  const int row = version == 3 ? 0 : version == 2 ? 1 : 2;
  const std::uint32_t hertz = Rates[row][rate];
  const std::uint32_t bits = Bitrates[version == 3 ? 0 : 1][layer - 1][bitrate] * 1000u;
  if (layer == 1) {
    frame.length = (12 * bits / hertz + padding) * 4;
  } else {
    const std::uint32_t factor = layer == 3 && version != 3 ? 72 : 144;
    frame.length = factor * bits / hertz + padding;
  }
  frame.key = (b.at(i + 1) & 0xFE) << 8 | (b.at(i + 2) & 0x0C);
  frame.layer = layer;
  return frame;
}

}  // namespace

// An ID3v2 tag (version 2 to 4, its size in 7-bit bytes), or MPEG audio frames: the
// first and, where the sample holds them, the two that follow, of the same stream.
bool IsMp3(const Bytes& b, std::string* detail) {
  if (b.has(0, "ID3") && b.at(3) >= 2 && b.at(3) <= 4 && b.at(4) != 0xFF && b.fits(6, 4) &&
      ((b.at(6) | b.at(7) | b.at(8) | b.at(9)) & 0x80) == 0) {
    *detail = "ID3 version 2." + std::to_string(b.at(3));
    return true;
  }
  const MpegFrame first = ReadMpegFrame(b, 0);
  if (first.length == 0) return false;
  std::size_t at = first.length;
  for (int k = 0; k < 2 && b.fits(at, 4); ++k) {
    const MpegFrame next = ReadMpegFrame(b, at);
    if (next.length == 0 || next.key != first.key) return false;
    at += next.length;
  }
  *detail = "layer " + std::string(first.layer == 1 ? "I" : first.layer == 2 ? "II" : "III");
  return true;
}

// The first box "ftyp" with a brand of four printable characters (any brand: isom,
// mp42, M4A, M4V, f4v, qt, 3gp5 ...).
bool IsIsoMedia(const Bytes& b, std::string* detail) {
  const std::uint32_t size = b.be32(0);
  if (!b.has(4, "ftyp") || size < 12 || size > 4096 || !b.printable(8, 4)) return false;
  *detail = "brand '" + std::string(reinterpret_cast<const char*>(b.p + 8), 4) + "'";
  return true;
}

// A QuickTime movie without "ftyp": a first atom of a known type and sane size, and,
// where the sample holds it, a second atom of printable type.
bool IsQuickTime(const Bytes& b, std::string*) {
  if (!b.fits(0, 8)) return false;
  const std::uint32_t size = b.be32(0);
  for (const char* atom : {"moov", "mdat", "wide", "free", "skip", "pnot"}) {
    if (!b.has(4, atom, 4)) continue;
    if (size == 1) return b.fits(8, 8);  // a 64-bit size follows
    if (size < 8) return size == 0;
    return !b.fits(size, 8) || b.printable(size + 4, 4);
  }
  return false;
}

// RIFF WAVE: the form, then chunks of printable names; the format chunk, where it is
// first, of a known size.
bool IsWave(const Bytes& b, std::string*) {
  if (!b.has(0, "RIFF") || !b.has(8, "WAVE") || !b.printable(12, 4)) return false;
  if (b.has(12, "fmt ")) {
    const std::uint32_t size = b.le32(16);
    return size == 16 || size == 18 || size == 20 || size == 40;
  }
  return true;
}

bool IsAvi(const Bytes& b, std::string*) {
  return b.has(0, "RIFF") && b.has(8, "AVI ") && (b.has(12, "LIST") || b.has(12, "JUNK"));
}

// An Ogg page: version 0, flags of a first page, and 1 to 255 segments.
bool IsOgg(const Bytes& b, std::string* detail) {
  if (!b.has(0, "OggS") || b.at(4) != 0 || (b.at(5) & 0xF8) != 0 || b.at(26) == 0) return false;
  const std::size_t packet = 27 + b.at(26);
  if (b.has(packet, "\x01vorbis")) *detail = "Vorbis audio";
  else if (b.has(packet, "OpusHead")) *detail = "Opus audio";
  else if (b.has(packet, "\x7F" "FLAC")) *detail = "FLAC audio";
  else if (b.has(packet, "\x80theora")) *detail = "Theora video";
  else if (b.has(packet, "Speex   ")) *detail = "Speex audio";
  return true;
}

// "fLaC" and its first metadata block, which is always STREAMINFO of 34 bytes.
bool IsFlac(const Bytes& b, std::string*) {
  return b.has(0, "fLaC") && (b.at(4) & 0x7F) == 0 && b.at(5) == 0 && b.at(6) == 0 &&
         b.at(7) == 34;
}

// The EBML header, and its document type (matroska or webm) within it.
bool IsMatroska(const Bytes& b, std::string* detail) {
  if (!b.has(0, "\x1A\x45\xDF\xA3")) return false;
  for (std::size_t i = 4; i < 64 && b.fits(i, 8); ++i) {
    if (b.has(i, "\x42\x82")) {
      if (b.has(i + 3, "matroska")) {
        *detail = "Matroska";
        return true;
      }
      if (b.has(i + 3, "webm")) {
        *detail = "WebM";
        return true;
      }
    }
  }
  return false;
}
