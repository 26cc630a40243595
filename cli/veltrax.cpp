// veltrax: encodes or decodes one file with a password from the command line.
#include <cstdio>

int main() {
  std::fputs("usage: veltrax encode|decode [options] INPUT\n", stderr);
  return 2;
}
