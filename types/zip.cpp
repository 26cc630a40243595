// The zip family: a zip archive and what is built on it, told apart by the first
// member, which each of them puts first (an EPUB's and an OpenDocument's "mimetype",
// stored, naming the type; a JAR's or APK's META-INF/; an Office Open XML file's
// [Content_Types].xml or _rels/).
#include <cstring>

#include "families.h"

namespace {

// The first local header: its version and method are ones in use, and its name is of
// printable characters. An empty archive is its end record alone; a split one starts
// with the spanning marker.
struct Member {
  bool valid = false;
  std::string name;
  std::size_t data = 0;  // where the member's data starts
  std::uint32_t method = 0;
};

Member FirstMember(const Bytes& b) {
  Member member;
  std::size_t at = 0;
  if (b.has(0, "PK\x07\x08PK\x03\x04")) at = 4;
  if (!b.has(at, "PK\x03\x04")) return member;
  const std::uint32_t version = b.le16(at + 4) & 0xFF, method = b.le16(at + 8);
  const std::uint32_t nameLength = b.le16(at + 26);
  const bool knownMethod = method == 0 || method == 8 || method == 9 || method == 12 ||
                           method == 14 || method == 93 || method == 95 || method == 99;
  if (version > 63 || !knownMethod || nameLength == 0 || nameLength > 1024) return member;
  const std::size_t name = at + 30;
  const std::size_t shown = b.fits(name, nameLength) ? nameLength : b.length - name;
  for (std::size_t i = name; i < name + shown; ++i) {
    if (b.at(i) < 0x20 || b.at(i) == 0x7F) return member;
  }
  member.valid = true;
  member.name.assign(reinterpret_cast<const char*>(b.p) + name, shown);
  member.data = name + nameLength + b.le16(at + 28);
  member.method = method;
  return member;
}

// The stored "mimetype" member's text, or "".
std::string MimeType(const Bytes& b, const Member& member) {
  if (member.name != "mimetype" || member.method != 0) return std::string();
  std::string text;
  for (std::size_t i = member.data; i < b.length && i < member.data + 80; ++i) {
    const char c = static_cast<char>(b.p[i]);
    if (c < 0x21 || c > 0x7E || c == 'P') break;  // the next header's "PK"
    text += c;
  }
  return text;
}

}  // namespace

bool IsEpub(const Bytes& b, std::string*) {
  const Member member = FirstMember(b);
  return member.valid && MimeType(b, member) == "application/epub+zip";
}

bool IsOpenDocument(const Bytes& b, std::string* detail) {
  const Member member = FirstMember(b);
  if (!member.valid) return false;
  const std::string type = MimeType(b, member);
  const char prefix[] = "application/vnd.oasis.opendocument.";
  if (type.compare(0, sizeof prefix - 1, prefix) != 0) return false;
  *detail = type.substr(sizeof prefix - 1);
  return true;
}

bool IsOoxml(const Bytes& b, std::string*) {
  const Member member = FirstMember(b);
  return member.valid && (member.name == "[Content_Types].xml" ||
                          member.name.compare(0, 6, "_rels/") == 0 ||
                          member.name.compare(0, 9, "docProps/") == 0);
}

bool IsJar(const Bytes& b, std::string*) {
  const Member member = FirstMember(b);
  return member.valid && (member.name.compare(0, 9, "META-INF/") == 0 ||
                          member.name == "AndroidManifest.xml" || member.name == "classes.dex");
}

bool IsZip(const Bytes& b, std::string*) {
  if (FirstMember(b).valid) return true;
  // An empty archive: the end record with no entries and no comment past the sample.
  return b.has(0, "PK\x05\x06") && b.length == 22 && b.le16(8) == 0 && b.le16(10) == 0;
}
