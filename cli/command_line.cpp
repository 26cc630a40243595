// The command line of the tool, read with CLI11: the mode, the input, the output and
// password options, help with the exit codes, and the version. A usage error ends
// with its own exit code and a pointer to --help.
#include <CLI/CLI.hpp>

#include "tool.h"

namespace {

constexpr char VersionText[] = "veltrax 1.0";

constexpr char Description[] =
    "Encodes or decodes one file with a password.\n"
    "The coded format is an obfuscation, not encryption: it has no integrity check,\n"
    "and decoding with a wrong password gives other bytes without an error.\n";

constexpr char Footer[] =
    "The password is never taken from the command line. It is the first line of\n"
    "--password-file FILE (without its LF or CRLF; - reads standard input), the value\n"
    "of the environment variable named by --password-env, or else asked on the\n"
    "terminal with echo off, twice when encoding. It has 1 to 255 bytes.\n"
    "\n"
    "Without -o, encoding writes INPUT_code, and decoding needs INPUT to end in _code\n"
    "and writes the name without it. Everything is checked before the password is\n"
    "asked: INPUT must be a regular file, and an existing output is replaced only with\n"
    "-f and only when it is a regular file (or a link). The output appears only once it\n"
    "is complete and on disk, with INPUT's permissions less the umask; a failed, stopped\n"
    "or killed run leaves no partial file. The input is never written.\n"
    "\n"
    "Exit codes:\n"
    "  0  success\n"
    "  1  another failure (out of memory)\n"
    "  2  the command line is wrong\n"
    "  3  the input cannot be opened or read, is not a regular file, is empty, is over\n"
    "     2147483647 bytes, or changed while it was read\n"
    "  4  the output cannot be created, written or put in place, or the existing output\n"
    "     is not a regular file\n"
    "  5  the output exists (-f replaces it)\n"
    "  6  the password is refused: empty, over 255 bytes, holding a NUL byte, or the\n"
    "     two entries on the terminal differ\n"
    "  7  no password: no terminal to ask on, or the password file or environment\n"
    "     variable cannot be read\n"
    "  8  the output name is refused: decoding an INPUT not ending in _code without -o,\n"
    "     or the output is the input itself\n"
    "  130  interrupted (Ctrl+C, SIGTERM, SIGHUP, SIGQUIT) while coding; the output was\n"
    "       not written\n"
    "\n"
    "Examples:\n"
    "  veltrax encode report.pdf                        (asks twice, writes report.pdf_code)\n"
    "  veltrax decode --password-file key.txt report.pdf_code\n"
    "  VELTRAX_PASSWORD=... veltrax encode --password-env VELTRAX_PASSWORD -o out.bin in.bin\n";

}  // namespace

int ParseCommandLine(int argc, char** argv, ToolRequest* request) {
  *request = ToolRequest{};
  std::string mode;

  CLI::App app(Description, "veltrax");
  app.set_help_flag("-h,--help", "print this help and end");
  app.add_option("MODE", mode, "encode or decode")->required()->type_name("");
  app.add_option("INPUT", request->inputPath, "the file to code")->required()->type_name("");
  app.add_option("-o,--output", request->outputPath, "where the coded file goes (see below)")
      ->type_name("FILE");
  CLI::Option* file = app.add_option("--password-file", request->passwordFile,
                                     "read the password from the first line of FILE (- is "
                                     "standard input)");
  CLI::Option* variable = app.add_option("--password-env", request->passwordVariable,
                                         "read the password from the environment variable NAME");
  file->type_name("FILE");
  variable->type_name("NAME");
  app.add_flag("-f,--force", request->force, "replace an existing output");
  app.add_flag("-q,--quiet", request->quiet, "show no progress line");
  app.set_version_flag("--version", VersionText, "print the version and end");
  app.footer(Footer);
  app.get_formatter()->column_width(26);
  app.get_formatter()->label("REQUIRED", "");

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);  // help or version, on standard output
  } catch (const CLI::ParseError& e) {
    Complain("%s", e.what());
    Complain("run 'veltrax --help' for the usage");
    return ExitUsage;
  }

  if (mode != "encode" && mode != "decode") {
    Complain("MODE is encode or decode, not '%s'", mode.c_str());
    Complain("run 'veltrax --help' for the usage");
    return ExitUsage;
  }
  request->encoding = mode == "encode";
  request->hasPasswordFile = file->count() > 0;
  request->hasPasswordVariable = variable->count() > 0;
  if (request->hasPasswordFile && request->hasPasswordVariable) {
    Complain("give only one of --password-file and --password-env");
    return ExitUsage;
  }
  if (request->inputPath.empty()) {
    Complain("the input name is empty");
    return ExitUsage;
  }
  if (file->count() > 0 && request->passwordFile.empty()) {
    Complain("the password file name is empty");
    return ExitUsage;
  }
  if (variable->count() > 0 && request->passwordVariable.empty()) {
    Complain("the environment variable name is empty");
    return ExitUsage;
  }
  if (app.count("--output") > 0 && request->outputPath.empty()) {
    Complain("the output name is empty");
    return ExitUsage;
  }
  return -1;
}
