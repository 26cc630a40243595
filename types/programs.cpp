// Programs and compiled code.
#include "families.h"

// "MZ" alone is two bytes: a Windows program has "PE\0\0" where the DOS header points;
// a DOS one, a relocation table after the header's fixed part and a last page of less
// than 512 bytes.
bool IsWindowsProgram(const Bytes& b, std::string* detail) {
  if (!b.has(0, "MZ") || !b.fits(0, 64)) return false;
  const std::uint32_t pe = b.le32(0x3C);
  if (pe >= 64 && b.has(pe, "PE\0\0", 4)) {
    const bool plus = b.le16(pe + 24) == 0x20B;
    const bool dll = (b.le16(pe + 22) & 0x2000) != 0;
    *detail = std::string(plus ? "PE32+" : "PE32") + (dll ? " (DLL)" : "") + ", for MS Windows";
    return true;
  }
  if (b.le16(2) < 512 && b.le16(4) > 0 && b.le16(0x18) >= 0x1C && b.le16(0x18) < 0x400) {
    *detail = "MS-DOS";
    return true;
  }
  return false;
}

// The magic, a class (32 or 64 bits), a byte order, version 1, and a file type that
// is relocatable, executable, shared or core.
bool IsElf(const Bytes& b, std::string* detail) {
  if (!b.has(0, "\x7F" "ELF") || b.at(4) < 1 || b.at(4) > 2 || b.at(5) < 1 || b.at(5) > 2 ||
      b.at(6) != 1) {
    return false;
  }
  const std::uint32_t type = b.at(5) == 1 ? b.le16(16) : b.be16(16);
  static const char* const Types[] = {nullptr, "relocatable", "executable", "shared object", "core file"};
  if (type < 1 || type > 4) return false;
  *detail = std::string(b.at(4) == 1 ? "32-bit " : "64-bit ") + Types[type];
  return true;
}

// CAFEBABE and a class file's major version (45 onwards): Mach-O's universal binaries
// share the magic with a small count of architectures there.
bool IsJavaClass(const Bytes& b, std::string* detail) {
  if (!b.has(0, "\xCA\xFE\xBA\xBE") || b.be16(6) < 45 || b.be16(6) > 80) return false;
  *detail = "version " + std::to_string(b.be16(6)) + "." + std::to_string(b.be16(4));
  return true;
}

// The magic of a Python version's bytecode: two bytes of a number in the range of
// Python 3 (3000 to 3700 and on), then CR LF; from 3.7 on, the flags field after it
// holds 0 to 3.
bool IsPythonBytecode(const Bytes& b, std::string*) {
  if (!b.fits(0, 16) || b.at(2) != '\r' || b.at(3) != '\n') return false;
  const std::uint32_t magic = b.le16(0);
  // Python 1.5 to 2.2, and 2.3 to 2.7.
  if (magic == 20121 || magic == 50428 || magic == 50823 || magic == 60202 || magic == 60717 ||
      (magic >= 62011 && magic <= 62211)) {
    return true;
  }
  if (magic < 3000 || magic > 4000) return false;
  // The header (8, 12 or 16 bytes by version), then the module's code object.
  const std::size_t header = magic >= 3390 ? 16 : magic >= 3210 ? 12 : 8;
  if (magic >= 3390 && b.le32(4) > 3) return false;
  return b.at(header) == 0xE3 || b.at(header) == 0x63;
}
