// The command line of the tool, read with CLI11: the mode, the inputs, the output and
// password options, help with the exit codes, and the version. A usage error ends
// with its own exit code and a pointer to --help.
#include <CLI/CLI.hpp>

#include "exit_codes_help.h"
#include "file_type.h"
#include "tool.h"

namespace {

constexpr char VersionText[] = "veltrax " VELTRAX_VERSION;

constexpr char Description[] =
    "Encodes or decodes files with a password, or checks that a password decodes them.\n"
    "The coded format is an obfuscation, not encryption: it has no integrity check,\n"
    "and decoding with a wrong password gives other bytes without an error.\n";

constexpr char Footer[] =
    "Modes:\n"
    "  encode, decode  code each INPUT into its output file\n"
    "  check           decode the first 64 KiB of each INPUT in memory, write nothing,\n"
    "                  and print INPUT: what the decoded start looks like\n"
    "\n"
    "The password is never taken from the command line. It is the first line of\n"
    "--password-file FILE (without its LF or CRLF; - reads standard input, with echo\n"
    "off when that is a terminal), the value of the environment variable named by\n"
    "--password-env, or else asked on the terminal with echo off, twice when\n"
    "encoding; it is asked once for all inputs. It has 1 to 255 bytes, after\n"
    "--password-charset has converted it. A password file that is one of the inputs,\n"
    "under any name (a link, /dev/stdin), is refused.\n"
    "\n"
    "Without -o, encoding writes INPUT_code, and decoding needs INPUT to end in _code\n"
    "and writes the name without it. Everything is checked before the password is\n"
    "asked: INPUT must be a regular file, and an existing output is replaced only with\n"
    "-f and only when it is a regular file (or a link). The output appears only once it\n"
    "is complete and on disk, with INPUT's permissions less the umask; a failed, stopped\n"
    "or killed run leaves no partial file. The input is never written. -o takes one\n"
    "INPUT only. With -r a folder's files are coded, in sorted order, without following\n"
    "symbolic links: encoding skips names that end in _code, decoding and check take\n"
    "only those. A failed input is reported and the others are still coded.\n"
    "\n"
    "Pipes: INPUT - reads standard input and writes standard output unless -o is\n"
    "given; -o - writes standard output. Both stream in constant memory, and a stream\n"
    "is limited to 2147483647 bytes as a file is. Standard output has no temporary\n"
    "file: a run that fails midway leaves what it wrote there, and exits non-zero.\n"
    "A terminal is refused as standard input, and encoded bytes are not written to one.\n"
    "\n"
    "After decoding, an output whose extension names a common type (pdf, docx, jpg,\n"
    "zip, txt, ...) that the decoded start does not match gets a warning and exit\n"
    "code 9; the output is kept. --no-check turns this off.\n"
    "\n"
    "With several inputs the exit code is that of the first input that failed, or 130\n"
    "when the run was interrupted.\n"
    "\n"
    "Exit codes:\n"
    VELTRAX_EXIT_CODES_HELP
    "\n"
    "Examples:\n"
    "  veltrax encode report.pdf                        (asks twice, writes report.pdf_code)\n"
    "  veltrax decode --password-file key.txt report.pdf_code\n"
    "  veltrax decode -r --password-charset CP1251 archive/\n"
    "  veltrax check --password-env VELTRAX_PASSWORD *.pdf_code\n"
    "  tar c docs | veltrax encode --password-file key.txt - > docs.tar_code\n";

}  // namespace

int ParseCommandLine(int argc, char** argv, ToolRequest* request) {
  *request = ToolRequest{};
  std::string mode;

  CLI::App app(Description, "veltrax");
  app.set_help_flag("-h,--help", "print this help and end");
  app.add_option("MODE", mode, "encode, decode or check")->required()->type_name("");
  app.add_option("INPUT", request->inputs, "the files (or with -r folders) to code; - is "
                                           "standard input")
      ->required()
      ->type_name("");
  app.add_option("-o,--output", request->outputPath,
                 "where the coded file goes (see below); - is standard output")
      ->type_name("FILE");
  CLI::Option* file = app.add_option("--password-file", request->passwordFile,
                                     "read the password from the first line of FILE (- is "
                                     "standard input)");
  CLI::Option* variable = app.add_option("--password-env", request->passwordVariable,
                                         "read the password from the environment variable NAME");
  app.add_option("--password-charset", request->passwordCharset,
                 "convert the password to the charset NAME (such as CP1251)")
      ->type_name("NAME");
  file->type_name("FILE");
  variable->type_name("NAME");
  app.add_flag("-f,--force", request->force, "replace an existing output");
  app.add_flag("-r,--recursive", request->recursive, "code the files in folders given as INPUT");
  app.add_flag("-v,--verbose", request->verbose, "print a line for each file coded or skipped");
  app.add_flag("-q,--quiet", request->quiet, "show no progress line");
  app.add_flag("--no-check", request->noCheck,
               "no warning when decoded data does not look like its extension");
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

  if (mode != "encode" && mode != "decode" && mode != "check") {
    Complain("MODE is encode, decode or check, not '%s'", mode.c_str());
    Complain("run 'veltrax --help' for the usage");
    return ExitUsage;
  }
  request->encoding = mode == "encode";
  request->checking = mode == "check";
  request->hasPasswordFile = file->count() > 0;
  request->hasPasswordVariable = variable->count() > 0;
  if (request->hasPasswordFile && request->hasPasswordVariable) {
    Complain("give only one of --password-file and --password-env");
    return ExitUsage;
  }
  unsigned fromStandardInput = 0;
  for (const std::string& input : request->inputs) {
    if (input.empty()) {
      Complain("an input name is empty");
      return ExitUsage;
    }
    if (input == StandardStreamName) ++fromStandardInput;
  }
  if (fromStandardInput > 1) {
    Complain("standard input (-) can be read only once");
    return ExitUsage;
  }
  if (file->count() > 0 && request->passwordFile.empty()) {
    Complain("the password file name is empty");
    return ExitUsage;
  }
  if (fromStandardInput > 0 && request->hasPasswordFile &&
      request->passwordFile == StandardStreamName) {
    Complain("standard input cannot hold both the password (--password-file -) and the input (-)");
    return ExitUsage;
  }
  if (variable->count() > 0 && request->passwordVariable.empty()) {
    Complain("the environment variable name is empty");
    return ExitUsage;
  }
  if (app.count("--output") > 0) {
    if (request->outputPath.empty()) {
      Complain("the output name is empty");
      return ExitUsage;
    }
    if (request->checking) {
      Complain("check writes nothing, so it takes no -o");
      return ExitUsage;
    }
    if (request->inputs.size() > 1) {
      Complain("-o names one output, so it takes one INPUT, not %u",
               static_cast<unsigned>(request->inputs.size()));
      return ExitUsage;
    }
  }
  if (request->checking && !FileTypesAvailable()) {
    Complain("check is not available in this build (it has no libmagic to tell file types)");
    return ExitUsage;
  }
  return -1;
}
