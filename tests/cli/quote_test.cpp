// QuotedName: every name comes out as a shell would read it back, and nothing a terminal
// acts on (a line break, an escape, a C1 control, a reordering mark, a byte that is not
// UTF-8) comes out as it is.
#include <gtest/gtest.h>

#include <string>

#include "quote.h"

namespace {

struct QuoteCase {
  const char* what;
  std::string name;
  std::string quoted;
};

const QuoteCase Cases[] = {
    {"plain", "report.pdf", "'report.pdf'"},
    {"empty", "", "''"},
    {"spaces and shell characters", "a b $HOME *`x`", "'a b $HOME *`x`'"},
    {"a line break", "a\nb", "'a'$'\\n''b'"},
    {"a line break first and last", "\nb\n", "$'\\n''b'$'\\n'"},
    {"an escape sequence", "x\x1b[2Jy", "'x'$'\\033''[2Jy'"},
    {"controls in a row", "\t\r\a\b\v\f\x01\x7f", "$'\\t\\r\\a\\b\\v\\f\\001\\177'"},
    {"a single quote", "it's", "'it'\\''s'"},
    {"only a single quote", "'", "\\'"},
    {"a quote after a control", "a\n'", "'a'$'\\n'\\'"},
    {"Cyrillic and Japanese stay", "отчёт 日本.txt", "'отчёт 日本.txt'"},
    {"a C1 control (CSI)", "a\xc2\x9b" "2Jb", "'a'$'\\302\\233''2Jb'"},
    {"a byte that is not UTF-8", "a\xff" "b", "'a'$'\\377''b'"},
    {"a sequence cut short", "a\xd0", "'a'$'\\320'"},
    {"an overlong slash", "a\xc0\xaf", "'a'$'\\300\\257'"},
    {"a surrogate", "\xed\xa0\x80", "$'\\355\\240\\200'"},
    {"a right-to-left override", "a\xe2\x80\xae" "fdp.exe", "'a'$'\\342\\200\\256''fdp.exe'"},
    {"a line separator", "a\xe2\x80\xa8" "b", "'a'$'\\342\\200\\250''b'"},
    {"a NUL inside", std::string("a\0b", 3), "'a'$'\\000''b'"},
};

TEST(QuotedName, QuotesEveryNameSoThatNothingActsOnTheTerminal) {
  for (const QuoteCase& c : Cases) {
    EXPECT_EQ(QuotedName(c.name), c.quoted) << c.what;
    // Whatever the name, no byte below the space, no DEL and no C1 control comes out.
    const std::string out = QuotedName(c.name);
    for (std::size_t i = 0; i < out.size(); ++i) {
      const unsigned char byte = static_cast<unsigned char>(out[i]);
      EXPECT_FALSE(byte < 0x20 || byte == 0x7f) << c.what << ": byte " << i;
      if (byte == 0xc2 && i + 1 < out.size()) {
        const unsigned char next = static_cast<unsigned char>(out[i + 1]);
        EXPECT_FALSE(next >= 0x80 && next <= 0x9f) << c.what << ": a C1 control at " << i;
      }
    }
  }
}

}  // namespace
