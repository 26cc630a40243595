// What the tool does differently on each system it is built for, behind one small
// interface: host_posix.cpp and host_win32.cpp implement it, and the build links the
// one for its system, so the rest of the tool has no system's conditions in it.
#pragma once

#include <filesystem>
#include <string>

// The help's closing text (the modes, the examples, what becomes of an output) as it
// reads on this system, made from the POSIX wording in footer.
std::string HelpFooter(const char* footer);

// Whether an argument is this system's own spelling of --help ("/?" on Windows).
bool SpellsHelp(const char* argument);

// Paths between the tool's text (UTF-8 on Windows, where the command line is read as
// wide text; bytes elsewhere) and the library's paths.
std::string NarrowPath(const std::filesystem::path& path);
std::filesystem::path PathOf(const std::string& text);
