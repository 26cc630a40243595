// The text judge: whether a decoded start is text as the right password gives it, in
// any script and form, or bytes that a wrong password gave.
//
// What a wrong password does to text: a random one gives bytes with no pattern, about
// one in eight of them a control character; one a character off adds a small amount
// (mostly 1 to 4, either way) to most bytes, which leaves letters letters but moves
// every line end to a control character (LF + 1 is VT, LF - 2 is BS) and every space to
// a sign. Text in every script and form (prose, tables, code, hashes) keeps its line
// ends, or, written on one line, is of a form with a strict alphabet (base64, hex) or
// structure (JSON, XML); that is what the judge holds it to, rather than to letters or
// spaces, which scripts without spaces (Chinese, Japanese, Thai) and tables lack.
#include <cstdint>

#include "bytes.h"
#include "file_types.h"
#include "utf8.h"

namespace {

// Control characters that text does not hold, as opposed to tab, line ends and escape
// (colours in logs). Form feed and vertical tab are page and line breaks of old texts,
// rare there, but exactly what a line end becomes one or two steps up.
bool IsOddByte(std::uint8_t b) {
  return (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != 0x1B) || b == 0x7F;
}

// What counts of one reading of the data (bytes or UTF-16 units) tell.
struct Counts {
  std::size_t characters = 0;
  std::size_t lineEnds = 0;     // LF (a CR LF counts once)
  std::size_t loneReturns = 0;  // CR not followed by LF: old Mac line ends, or LF + 3
  std::size_t spaces = 0;       // space, tab, ideographic space
  std::size_t odd = 0;          // controls text does not hold (IsOddByte)
  std::size_t nonAscii = 0;     // characters past U+007F
  std::size_t nearWhite = 0;    // odd ones a small shift away from LF or space
  std::size_t oddByValue[33] = {};  // odd ones by value (0x00 to 0x1F, and 0x7F)
  std::size_t printable = 0;    // printable ASCII, whitespace and valid non-ASCII
};

void CountCharacter(Counts* counts, std::uint32_t c, std::uint32_t next) {
  ++counts->characters;
  if (c == '\n') {
    ++counts->lineEnds;
    ++counts->printable;
  } else if (c == '\r') {
    if (next != '\n') ++counts->loneReturns;
    ++counts->printable;
  } else if (c == ' ' || c == '\t' || c == 0x3000) {
    ++counts->spaces;
    ++counts->printable;
  } else if (c < 0x80 && IsOddByte(static_cast<std::uint8_t>(c))) {
    ++counts->odd;
    if ((c >= 0x06 && c <= 0x0E) || c >= 0x18) ++counts->nearWhite;
    ++counts->oddByValue[c < 0x20 ? c : 32];
  } else if (c >= 0x80 && c < 0xA0) {
    ++counts->odd;  // C1 controls, in a reading where characters are code points
  } else {
    ++counts->printable;
    if (c >= 0x80) ++counts->nonAscii;
  }
}

// Whether a reading with these counts is text, or text shifted by a wrong password.
// strictStructure: the data is not bracketed (JSON, XML), so one line without spaces
// is not text; wideScripts: the reading is UTF-8 or UTF-16, where scripts written
// without spaces may fill a line.
TextJudgement Judge(Counts c, bool strictStructure, bool wideScripts) {
  if (c.characters < 16) return TextCannotTell;
  // Lone CRs are line ends only in a file with no LF that has the spaces of text: LF + 3
  // is CR, and a shift of 3 takes the spaces too.
  if (c.lineEnds == 0 && c.spaces * 100 >= c.characters) {
    c.lineEnds = c.loneReturns;
  } else {
    c.odd += c.loneReturns;
    c.nearWhite += c.loneReturns;
  }
  // Shifted text: most of it printable, its controls where line ends and spaces went,
  // few values taking most of them (the shifted line end and space), and enough of them
  // to tell from the controls of a few random bytes.
  std::size_t first = 0, second = 0;
  for (std::size_t count : c.oddByValue) {
    if (count > first) second = first, first = count;
    else if (count > second) second = count;
  }
  const bool shifted = c.nearWhite * 10 >= c.odd * 8 && c.printable * 100 >= c.characters * 85 &&
                       c.odd >= 8 && (first + second + c.loneReturns) * 4 >= c.odd * 3;
  // Random bytes: controls everywhere.
  if (c.odd * 50 > c.characters) return shifted ? TextShifted : TextUnlikely;
  // Line ends moved to controls: more odd controls than a text's page breaks.
  if (c.odd * 4 > c.lineEnds + 4) return shifted ? TextShifted : TextUnlikely;
  // One line without spaces: only special forms, bracketed data, and scripts written
  // without spaces (with no lone CR, which a shifted line end would be).
  if (strictStructure && c.lineEnds == 0 && c.spaces * 100 < c.characters &&
      !(wideScripts && c.loneReturns == 0 && c.nonAscii * 10 >= c.characters * 3)) {
    return TextUnlikely;
  }
  return TextLikely;
}

// UTF-8 (a byte-order mark aside); false when a sequence is invalid. A sequence cut off
// by the end of the sample is let go.
bool CountUtf8(const Bytes& b, std::size_t start, Counts* counts) {
  std::size_t i = start;
  while (i < b.length) {
    std::uint32_t code = 0;
    const std::size_t length = Utf8Length(b.p + i, b.length - i, &code);
    if (length == 0) {
      const std::size_t expected = Utf8ExpectedLength(b.p[i]);
      if (expected > 1 && b.length - i < expected) {
        bool prefix = true;
        for (std::size_t k = i + 1; k < b.length; ++k) prefix = prefix && (b.p[k] & 0xC0) == 0x80;
        if (prefix) return true;
      }
      return false;
    }
    CountCharacter(counts, code, i + length < b.length ? b.p[i + length] : 0);
    i += length;
  }
  return true;
}

// Bytes as one of the 8-bit code pages (Windows-1251, CP866, Latin-1): every byte from
// 0x80 up is a letter or sign in one of them.
void CountBytes(const Bytes& b, Counts* counts) {
  for (std::size_t i = 0; i < b.length; ++i) {
    const std::uint8_t c = b.p[i];
    if (c >= 0x80) {
      ++counts->characters;
      ++counts->printable;
      ++counts->nonAscii;
    } else {
      CountCharacter(counts, c, i + 1 < b.length ? b.p[i + 1] : 0);
    }
  }
}

// Whether a UTF-16 unit is in a block that text is written in: Latin, Greek, Cyrillic,
// Armenian, Hebrew, Arabic, the Indic scripts, Thai, Lao, Georgian, Hangul, general
// punctuation and symbols, CJK, kana, the full-width forms, and surrogates (checked for
// pairing by the caller).
bool InTextBlock(std::uint32_t u) {
  return u < 0x0250 || (u >= 0x0370 && u < 0x0700) || (u >= 0x0900 && u < 0x0E80) ||
         (u >= 0x10A0 && u < 0x1200) || (u >= 0x1E00 && u < 0x2400) ||
         (u >= 0x2460 && u < 0x27C0) || (u >= 0x3000 && u < 0x3100) ||
         (u >= 0x3400 && u < 0x4DC0) || (u >= 0x4E00 && u < 0xA000) ||
         (u >= 0xAC00 && u < 0xD7A4) || (u >= 0xD800 && u < 0xE000) ||
         (u >= 0xFE30 && u < 0xFFF0);
}

// UTF-16 in one byte order: the counts, and whether the units are all in text blocks,
// with surrogates paired.
bool CountUtf16(const Bytes& b, std::size_t start, bool little, Counts* counts) {
  std::size_t outside = 0;
  auto unit = [&](std::size_t i) -> std::uint32_t {
    return little ? b.le16(i) : b.be16(i);
  };
  for (std::size_t i = start; i + 1 < b.length; i += 2) {
    const std::uint32_t u = unit(i);
    if (u >= 0xD800 && u < 0xDC00) {
      if (i + 3 >= b.length) break;  // cut off by the end of the sample
      const std::uint32_t low = unit(i + 2);
      if (low < 0xDC00 || low >= 0xE000) return false;
      CountCharacter(counts, 0x10000, 0);
      i += 2;
      continue;
    }
    if (u >= 0xDC00 && u < 0xE000) return false;
    if (!InTextBlock(u)) ++outside;
    CountCharacter(counts, u, i + 3 < b.length ? unit(i + 2) : 0);
  }
  return outside * 100 <= counts->characters;
}

// Special forms written without line ends or spaces. Each has a strict alphabet that a
// shifted copy leaves: hexadecimal digits, base64, numbers with their separators.
const char* SpecialForm(const Bytes& b) {
  bool hex = true, base64 = true, numbers = true;
  std::size_t padding = 0, digits = 0;
  for (std::size_t i = 0; i < b.length; ++i) {
    const std::uint8_t c = b.p[i];
    const bool space = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    const bool digit = c >= '0' && c <= '9';
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (digit) ++digits;
    hex = hex && (space || digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
    if (c == '=') {
      ++padding;
    } else {
      // Base64 is written in lines with no spaces in them (prose of letters, digits and
      // spaces is not base64). Padding ends a block; only line ends and a new block
      // follow it.
      const bool lineEnd = c == '\r' || c == '\n';
      base64 = base64 && (lineEnd || digit || letter || c == '+' || c == '/' || c == '-' ||
                          c == '_') &&
               (padding == 0 || lineEnd || padding <= 2);
      if (!space && padding > 0) padding = 0;
    }
    numbers = numbers && (space || digit || c == '.' || c == ',' || c == ';' || c == '-' ||
                          c == '+' || c == 'e' || c == 'E' || c == '|' || c == ':');
  }
  if (hex) return "hexadecimal text";
  if (numbers && digits * 2 >= b.length) return "table of numbers";
  if (base64) return "base64 text";
  return nullptr;
}

// JSON, XML and HTML may be written on one line; they start with their bracket.
bool Bracketed(const Bytes& b, std::size_t start) {
  std::size_t i = start;
  while (i < b.length && (b.p[i] == ' ' || b.p[i] == '\t' || b.p[i] == '\r' || b.p[i] == '\n')) {
    ++i;
  }
  return i < b.length && (b.p[i] == '{' || b.p[i] == '[' || b.p[i] == '<');
}

// The existing check for a uniform shift: the signs that spaces and line ends become
// under one shift outnumber the spaces and line ends that are left.
bool LooksUniformlyShifted(const Bytes& b, std::size_t start) {
  std::size_t seen[256] = {};
  for (std::size_t i = start; i < b.length; ++i) ++seen[b.p[i]];
  for (int shift = 1; shift <= 15; ++shift) {
    const std::size_t spaces = seen[0x20 + shift], lines = seen[0x0A + shift];
    if (lines >= 4 && spaces > 2 * seen[0x20] && lines > 2 * seen[0x0A] &&
        IsOddByte(static_cast<std::uint8_t>(0x0A + shift))) {
      return true;
    }
  }
  return false;
}

// Mostly ASCII text shifted by any amount: moving its bytes back by that amount gives
// far more of the signs that structure text (line ends, tabs, spaces, quotes,
// brackets) than the data has. Text as written already has the most of them that any
// shift of it has. (Commas and full stops are left out: digits are a small shift from
// them, and tables are full of digits.)
bool GainsStructureUnshifted(const Bytes& b) {
  if (b.length < 256) return false;  // too few bytes to tell a shift from chance
  std::size_t seen[256] = {};
  for (std::size_t i = 0; i < b.length; ++i) ++seen[b.p[i]];
  static const std::uint8_t Signs[] = {'\n', '\t', ' ', '"', '{', '}', '[', ']', '<', '>'};
  auto structure = [&seen](int d) {
    std::size_t count = 0;
    for (std::uint8_t sign : Signs) count += seen[static_cast<std::uint8_t>(sign + d)];
    return count;
  };
  auto printable = [&seen](int d) {
    std::size_t count = seen[static_cast<std::uint8_t>('\t' + d)] +
                        seen[static_cast<std::uint8_t>('\n' + d)] +
                        seen[static_cast<std::uint8_t>('\r' + d)];
    for (int c = 0x20; c < 0x7F; ++c) count += seen[static_cast<std::uint8_t>(c + d)];
    return count;
  };
  const std::size_t own = structure(0), ownPrintable = printable(0);
  for (int d = 1; d < 256; ++d) {
    // Moved back, shifted text is text again: no fewer printable characters.
    if (printable(d) < ownPrintable) continue;
    // Moved back, the text keeps at least the line ends and spaces it has.
    if (seen[static_cast<std::uint8_t>('\n' + d)] < seen[0x0A] ||
        seen[static_cast<std::uint8_t>(' ' + d)] < seen[0x20]) {
      continue;
    }
    if (structure(d) > 3 * own + b.length / 50) return true;
  }
  return false;
}

// Text whose bytes a wrong password shifted by one amount d at many places (more at
// some, the rest elsewhere): under that d, spaces and line ends stand where the data
// has two other byte values, and letters where most of the rest is. The fill bytes of
// binary data (0x00, 0xFF) are not taken for shifted spaces.
bool LooksShiftedBy(const Bytes& b) {
  std::size_t seen[256] = {};
  for (std::size_t i = 0; i < b.length; ++i) ++seen[b.p[i]];
  const std::size_t n = b.length;
  if (n < 256) return false;  // too few bytes to tell a shift from chance
  for (int d = 1; d < 256; ++d) {
    const std::uint8_t space = static_cast<std::uint8_t>(0x20 + d);
    const std::uint8_t line = static_cast<std::uint8_t>(0x0A + d);
    if (space == 0x00 || space == 0xFF || line == 0x00 || line == 0xFF) continue;
    if (seen[space] * 50 < n || seen[line] * 300 < n) continue;
    // No one sign but the space makes up more than a sixth of a text.
    bool dominated = false;
    for (int c = 0; c < 256 && !dominated; ++c) {
      dominated = c != space && seen[c] * 6 > n;
    }
    if (dominated) continue;
    std::size_t letters = 0, printable = 0;
    for (int c = 0x20; c < 0x7F; ++c) {
      const std::size_t count = seen[static_cast<std::uint8_t>(c + d)];
      printable += count;
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) letters += count;
    }
    printable += seen[line] + seen[static_cast<std::uint8_t>('\t' + d)];
    if (letters * 100 >= n * 35 && printable * 100 >= n * 65) return true;
  }
  return false;
}

// Binary data with structure: many zero bytes, which neither a random password (one
// byte in 256) nor a shifted text (whose zeros would be its spaces, with its line ends
// shifted alike) gives.
bool LooksBinary(const Bytes& b) {
  std::size_t zeros = 0, shiftedLines = 0;
  for (std::size_t i = 0; i < b.length; ++i) {
    zeros += b.p[i] == 0;
    shiftedLines += b.p[i] == 0xEA;  // LF where a shift took space to 0
  }
  return zeros * 10 >= b.length && shiftedLines * 300 < b.length;
}

TextFacts Facts(TextJudgement judgement, const char* form) {
  TextFacts facts;
  facts.judgement = judgement;
  facts.form = form;
  return facts;
}

// UTF-16 without a byte-order mark: tried in the order its zero bytes suggest.
TextFacts JudgeUtf16(const Bytes& b, std::size_t start, bool bom, bool little) {
  Counts counts;
  if (!CountUtf16(b, start, little, &counts)) return Facts(TextUnlikely, "");
  TextJudgement judgement = Judge(counts, !bom, true);
  // Without a mark, ASCII read in pairs looks like CJK: the units must hold line ends or
  // spaces, which pairs of ASCII bytes never give.
  if (!bom && counts.lineEnds + counts.spaces == 0) judgement = TextUnlikely;
  return Facts(judgement, little ? "UTF-16 text (little-endian)" : "UTF-16 text (big-endian)");
}

}  // namespace

namespace {
TextFacts JudgeTextOf(const Bytes& b);
}  // namespace

TextFacts JudgeText(const void* data, std::size_t length) {
  TextFacts facts = JudgeTextOf(Bytes{static_cast<const std::uint8_t*>(data), length});
  // A few hundred bytes are too few to tell a shift from chance: not text, but not
  // shifted text either.
  if (facts.judgement == TextShifted && length < 256) facts.judgement = TextUnlikely;
  return facts;
}

namespace {

TextFacts JudgeTextOf(const Bytes& b) {
  const std::size_t length = b.length;
  if (length < 16) return Facts(TextCannotTell, "");
  if (b.has(0, "\xFF\xFE") || b.has(0, "\xFE\xFF")) {
    const TextFacts facts = JudgeUtf16(b, 2, true, b.at(0) == 0xFF);
    if (facts.judgement == TextLikely) return facts;
  }
  const std::size_t start = b.has(0, "\xEF\xBB\xBF") ? 3 : 0;
  if (const char* form = SpecialForm(Bytes{b.p + start, length - start})) {
    return Facts(TextLikely, form);
  }
  const bool bracketed = Bracketed(b, start);
  Counts utf8;
  if (CountUtf8(b, start, &utf8)) {
    TextJudgement judgement = Judge(utf8, !bracketed, true);
    if (judgement == TextLikely && LooksUniformlyShifted(b, start)) judgement = TextShifted;
    if (judgement == TextLikely && utf8.nonAscii * 10 < utf8.characters &&
        GainsStructureUnshifted(b)) {
      judgement = TextShifted;
    }
    if (judgement == TextLikely || utf8.odd == 0) {
      return Facts(judgement, utf8.nonAscii ? "UTF-8 text" : "ASCII text");
    }
    // Zero bytes: UTF-16 without a mark is tried below.
    if (judgement == TextShifted) return Facts(judgement, "");
  }
  // UTF-16 without a mark: zero bytes at one parity say which order to try first.
  std::size_t zerosEven = 0, zerosOdd = 0;
  for (std::size_t i = 0; i + 1 < length; i += 2) {
    zerosEven += b.p[i] == 0;
    zerosOdd += b.p[i + 1] == 0;
  }
  const TextFacts little = JudgeUtf16(b, 0, false, true);
  if (little.judgement == TextLikely && zerosEven <= zerosOdd) return little;
  const TextFacts big = JudgeUtf16(b, 0, false, false);
  if (big.judgement == TextLikely) return big;
  if (little.judgement == TextLikely) return little;
  Counts bytes;
  CountBytes(b, &bytes);
  TextJudgement judgement = Judge(bytes, !bracketed, false);
  if (judgement == TextLikely && LooksUniformlyShifted(b, 0)) judgement = TextShifted;
  if (judgement == TextLikely && bytes.nonAscii * 10 < bytes.characters &&
      GainsStructureUnshifted(b)) {
    judgement = TextShifted;
  }
  if (judgement != TextLikely && LooksBinary(b)) {
    TextFacts facts = Facts(TextUnlikely, "");
    facts.binary = true;
    return facts;
  }
  if (judgement == TextUnlikely && LooksShiftedBy(b)) judgement = TextShifted;
  return Facts(judgement, judgement == TextLikely ? "8-bit text (Windows-1251, CP866 or Latin-1)" : "");
}

}  // namespace

namespace {

// Formats that are text: markup, data, configuration, source code of many languages,
// subtitles, catalogues and documentation.
const char* const TextExtensions[] = {
    "txt", "text", "md", "markdown", "rst", "adoc", "asciidoc", "org", "tex", "latex", "sty",
    "cls", "bib", "bst", "dtx", "ins", "ltx", "texi", "texinfo", "man", "me", "ms", "roff",
    "1", "2", "3", "4", "5", "6", "7", "8", "9", "n", "json", "jsonl", "geojson", "yaml", "yml",
    "toml", "ini", "conf", "cfg", "cnf", "config", "properties", "prefs", "env", "desktop",
    "service", "socket", "timer", "target", "mount", "rules", "list", "sources", "log", "csv",
    "tsv", "tab", "xml", "xsd", "xsl", "xslt", "dtd", "rng", "rnc", "rss", "atom", "wsdl",
    "xhtml", "html", "htm", "shtml", "svg", "kml", "gpx", "plist", "xbel", "ui", "glade",
    "policy", "metainfo", "appdata", "its", "loc", "page", "docbook", "sgml", "ent", "mod",
    "css", "scss", "sass", "less", "js", "mjs", "cjs", "ts", "tsx", "jsx", "map", "vue",
    "py", "pyi", "pyx", "pxd", "pth", "sh", "bash", "zsh", "ksh", "csh", "fish", "bat", "cmd",
    "ps1", "c", "h", "cc", "cpp", "cxx", "c++", "hh", "hpp", "hxx", "h++", "inl", "tcc", "ipp",
    "m", "mm", "s", "asm", "inc", "java", "kt", "kts", "scala", "groovy", "gradle", "go", "rs",
    "swift", "cs", "fs", "vb", "pl", "pm", "pod", "t", "rb", "erb", "rake", "gemspec", "php",
    "lua", "tcl", "tk", "itcl", "vim", "el", "lisp", "lsp", "scm", "ss", "rkt", "clj", "hs",
    "lhs", "ml", "mli", "erl", "hrl", "ex", "exs", "r", "jl", "f", "f90", "f95", "for", "pas",
    "pp", "ada", "adb", "ads", "d", "awk", "sed", "sql", "cmake", "mk", "mak", "make", "am",
    "in", "ac", "m4", "pc", "spec", "diff", "patch", "srt", "vtt", "ass", "ssa", "po",
    "pot", "strings", "ts", "qml", "pro", "pri", "def", "sym", "ld", "lds", "map", "kbd",
    "xkb", "keymap", "theme", "rc", "nfo", "diz", "eml", "mbox", "ics", "vcf", "vcard", "ldif",
    "pem", "crt", "csr", "pub", "asc", "ppd", "afm", "bdf", "pfa",
    "bak", "old", "orig", "rej", "license", "readme", "changes", "changelog", "news",
    "authors", "copying", "install", "todo", "lst", "dic", "aff", "hyph", "pat", "tmpl", "tpl",
    "template", "j2", "jinja", "mustache", "hbs", "ejs", "haml", "slim", "liquid", "twig",
    "gv", "dot", "pgn", "reg", "inf", "vbs", "ahk", "au3", "nsi", "nsh", "iss", "ovpn",
    "lock", "sum", "gitignore", "editorconfig", "npmignore", "ninja",
    "bzl", "bazel", "build", "meson", "gn", "gni", "proto", "thrift", "avsc", "graphql", "gql",
    "tf", "hcl", "nix", "dhall", "cue", "jsonnet", "libsonnet", "rego", "sieve", "muttrc",
    "zone", "hosts", "csl", "ris", "enw", "nbib", "xliff", "xlf", "tmx", "resx", "rdf", "owl",
    "ttl", "nt", "nq", "n3", "trig", "sparql", "rq", "feature", "story", "robot", "cucumber",
    "tmac", "debian", "al", "ph", "pom", "rexx", "sample", "cocci", "cgi", "perl", "lang",
    "outlang", "style", "mirrors", "td", "x", "xpm", "xbm", "bashrc", "profile", "example",
    "examples", "dlg", "nlf", "fpc", "cpy", "tag", "devhelp2", "euc", "cp1250", "cp1251",
    "utf-8", "utf8", "latin1", "linux", "output", "arrows", "rh", "stop", "tm", "b", "info",
    "dir", "pas", "pp", "lpr", "lpi", "lfm", "dpr", "dpk", "ppd", "mim", "pyw", "rake",
    "jsm", "xul", "dtml", "zcml", "kid", "mako", "cfm", "asp", "aspx", "jsp", "wxs", "vala",
    "vapi", "gir", "gresource", "xsession", "menu", "directory", "types", "magic", "cnf",
    "crontab", "logrotate", "tmpfiles", "sysusers", "preset", "network", "netdev", "link",
    "conffiles", "md5sums", "shlibs", "symbols", "triggers", "postinst", "preinst", "postrm",
    "prerm", "templates", "config", "copyright", "changelog", "control", "dsc", "buildinfo",
    "md5", "sha1", "sha256", "sha512", "sha1sum", "sha256sum", "sha512sum", "md5sum",
};

}  // namespace

bool IsTextExtension(const std::string& extension) {
  for (const char* text : TextExtensions) {
    if (extension == text) return true;
  }
  return false;
}
