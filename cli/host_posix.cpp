// The tool on POSIX systems: the help reads as written, and paths are bytes.
#include "host.h"

std::string HelpFooter(const char* footer) { return footer; }

bool SpellsHelp(const char*) { return false; }

std::string NarrowPath(const std::filesystem::path& path) { return path.string(); }

std::filesystem::path PathOf(const std::string& text) { return std::filesystem::path(text); }
