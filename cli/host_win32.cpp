// The tool on Windows: a help that names no Unix examples, names or signals, says what
// becomes of an unfinished output and which events stop a run there, and that the
// program expands wildcards itself; "/?" and "/help" ask for it; paths are UTF-8.
#include "host.h"

#include <cstring>
#include <initializer_list>

namespace {

// Puts with in place of part, an exact copy of a piece of text.
void Replace(std::string* text, const std::string& part, const char* with) {
  const std::size_t at = text->find(part);
  if (at != std::string::npos) text->replace(at, part.size(), with);
}

// Takes out of text each of the parts (exact copies of pieces of it).
std::string Without(std::string text, std::initializer_list<const char*> parts) {
  for (const char* part : parts) {
    const std::size_t at = text.find(part);
    if (at != std::string::npos) text.erase(at, std::strlen(part));
  }
  return text;
}

}  // namespace

std::string HelpFooter(const char* footer) {
  std::string text = Without(footer, {
      "  tar c docs | veltrax encode --password-file key.txt - > docs.tar_code\n",
      " (a link, /dev/stdin)",
  });
  // What the Windows build does with its output, its access and a run that is stopped.
  Replace(&text,
          "The output appears only once it\n"
          "is complete and on disk, with INPUT's permissions less the umask; a failed, stopped\n"
          "or killed run leaves no partial file. The input is never written. -o takes one\n",
          "Until the output is\n"
          "complete and on disk it is a temporary file beside it that only its owner can\n"
          "open and that Windows deletes when the run fails or the process ends before,\n"
          "however it ends (Ctrl+C, the console closed, the session ended, killed); then\n"
          "it takes the output's name, with the access any new file gets in its folder.\n"
          "The input is never written. -o takes one\n");
  Replace(&text, "(Ctrl+C, SIGTERM, SIGHUP, SIGQUIT)",
          "(Ctrl+C, Ctrl+Break, the console closed, logoff or shutdown)");
  return text + "  veltrax encode *.pdf                             (the program expands * and ?)\n";
}

bool SpellsHelp(const char* argument) {
  return std::strcmp(argument, "/?") == 0 || _stricmp(argument, "/help") == 0;
}

std::string NarrowPath(const std::filesystem::path& path) { return path.u8string(); }

std::filesystem::path PathOf(const std::string& text) { return std::filesystem::u8path(text); }
