// The same password in the tool's other character sets, for the hint after a failed
// check: a file coded by the Windows program with a Russian password holds the
// Windows-1251 bytes, and the same word typed on Linux is UTF-8, another password.
#pragma once

#include <string>
#include <vector>

struct OtherSpelling {
  const char* charset;  // as --password-charset takes it: "CP1251", "CP866", "UTF-8"
  std::string bytes;    // the password in that character set
};

// The password's characters, read as UTF-8 where they are valid UTF-8 and as
// Windows-1251 otherwise (what each system types), spelled in each of the other
// character sets that can hold them all. Empty for an ASCII password: the same in all.
std::vector<OtherSpelling> OtherSpellings(const std::string& password);
