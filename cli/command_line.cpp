// The command line of the tool, read with CLI11: the mode, the inputs, the output and
// password options, help with the exit codes, and the version. A usage error ends
// with its own exit code and a pointer to --help.
#include <CLI/CLI.hpp>

#include <cstring>
#include <string>
#include <vector>

#include "exit_codes_help.h"
#include "host.h"
#include "quote.h"
#include "tool.h"

namespace {

// Adjacent literals are joined at compile time, so VELTRAX_VERSION must expand to a string
// literal; this text is what -V and --version print.
constexpr char VersionText[] = "veltrax " VELTRAX_VERSION;

constexpr char Description[] =
    "Encodes or decodes files with a password, or checks that a password decodes them,\n"
    "or finds a forgotten password from a coded file alone.\n"
    "The coded format is an obfuscation, not encryption: it has no integrity check,\n"
    "and decoding with a wrong password gives other bytes without an error.\n";

// Passed through HelpFooter before CLI11 shows it under the options; VELTRAX_EXIT_CODES_HELP is
// spliced in by the same joining and must also be a string literal.
constexpr char Footer[] =
    "Modes:\n"
    "  encode, decode  code each INPUT into its output file\n"
    "  check           decode the first 64 KiB of each INPUT in memory, write nothing,\n"
    "                  and print INPUT: what the decoded start looks like\n"
    "  recover         find each INPUT's password from its coded bytes alone (known\n"
    "                  headers of its type, or text statistics) and print it as text\n"
    "                  and hex; the type comes from the name before _code, or --type\n"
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
    "INPUT only; --output-dir DIR puts any number of outputs in DIR. An output keeps\n"
    "INPUT's modification and access times. Two inputs that would write one output,\n"
    "or an output that is another input, are refused before anything is written.\n"
    "--rm removes each INPUT once its output and its folder are on disk: never\n"
    "standard input, an input that failed, nor a file that changed or took the\n"
    "input's name meanwhile (exit code 3). After decoding it removes a coded file\n"
    "only where the decoded start shows the password is right (a known type, or\n"
    "text of 512 bytes or more); otherwise the coded file is kept, a line says so,\n"
    "and the exit code stays 0, since everything asked was written and nothing is\n"
    "lost. A removed file with other hard links is named. With -r a folder's\n"
    "files are coded, in sorted order, without following symbolic links: encoding\n"
    "skips names that end in _code, decoding and check take only those; empty files\n"
    "are passed over (and counted), and --output-dir mirrors the folder's tree. A\n"
    "failed input is reported and the others are still coded.\n"
    "\n"
    "Pipes: INPUT - reads standard input and writes standard output unless -o is\n"
    "given; -o - writes standard output. Both stream in constant memory, and a stream\n"
    "is limited to 2147483647 bytes as a file is. Standard output has no temporary\n"
    "file: a run that fails midway leaves what it wrote there, and exits non-zero.\n"
    "A terminal is refused as standard input, and encoded bytes are not written to one.\n"
    "\n"
    "Decoding to a name whose extension names a common type (pdf, docx, jpg, zip,\n"
    "txt, ...) that the decoded start does not match writes nothing and exits with\n"
    "code 9 (a wrong password?); --no-check writes it anyway.\n"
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
    "  tar c docs | veltrax encode --password-file key.txt - > docs.tar_code\n"
    "  veltrax recover --password-out key.txt --decode report.pdf_code\n";

// An option that the tool does not have, or a flag given a value (-f=yes), named as it
// was typed; empty when every option is known. The option library's own words name
// what it parsed ("-=yes"), not what was typed.
std::string UnknownOption(CLI::App& app, int argc, char** argv) {
  // Starts at 1 to pass over the program name, and reads only enough to know which later arguments
  // are option values, so that a value such as '-x' after --password-env is not taken for an
  // option.
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // Everything after -- is positional, so the scan ends there.
    if (argument == "--") break;
    // A lone - (standard input) and words without a leading dash are positionals and are passed
    // over.
    if (argument.size() < 2 || argument[0] != '-') continue;
    if (argument[1] == '-') {
      const std::size_t equals = argument.find('=');
      const std::string name = argument.substr(0, equals);
      const CLI::Option* option = nullptr;
      // Any exception from the lookup is treated as an unknown name, so the scan itself never
      // throws.
      try {
        option = app.get_option_no_throw(name);
      } catch (...) {
        option = nullptr;
      }
      // Help and version are settled by name, whatever the lookup found, and are refused only when
      // given a value, as in '--help=all'.
      if (name == "--help" || name == "--version") {
        if (equals == std::string::npos) continue;
        return "the option " + name + " takes no value ('" + argument + "')";
      }
      if (option == nullptr) return "no such option: '" + argument + "'";
      // A flag, whose maximum item count is 0, given a value with =, such as '--force=yes', is
      // refused here, naming the whole argument as typed.
      if (equals != std::string::npos && option->get_items_expected_max() == 0) {
        return "the option " + name + " takes no value ('" + argument + "')";
      }
      // An option that takes a value and has no = consumes the next argument, so '--password-env
      // -x' does not report -x.
      if (equals == std::string::npos && option->get_items_expected_max() != 0) ++i;  // its value
      continue;
    }
    // A group of one-letter options: flags, then at most one that takes a value, which
    // is the rest of the group or the next argument.
    for (std::size_t at = 1; at < argument.size(); ++at) {
      // For example '-fo out': f is a flag and the scan goes on; o takes a value and is the last
      // letter, so out is skipped. In '-oout' the value is the rest of the group and the loop ends
      // at o.
      const char letter = argument[at];
      const std::string name = std::string("-") + letter;
      // The letters of -h and -V, help and version, are let through without a lookup.
      if (letter == 'h' || letter == 'V') continue;
      const CLI::Option* option = nullptr;
      // - and = are never looked up, so they always reach the unknown branch below.
      if (letter != '-' && letter != '=') option = app.get_option_no_throw(name);
      if (option == nullptr) {
        // An = after at least one letter can follow flags only, since a letter that takes a value
        // ends the group first: '-f=yes' reports that -f takes no value, while '-=yes' reports an
        // unknown '-='.
        if (letter == '=' && at > 1) {
          return "the option -" + argument.substr(at - 1, 1) + " takes no value ('" +
                 argument + "')";
        }
        // In a group longer than one letter the whole argument is shown too, so the bad letter can
        // be found in what was typed.
        return "no such option: '" + name + "'" +
               (argument.size() > 2 ? " (in '" + argument + "')" : std::string());
      }
      if (option->get_items_expected_max() != 0) {
        if (at + 1 == argument.size()) ++i;  // the value is the next argument
        break;
      }
    }
  }
  return std::string();
}

}  // namespace

// Returns -1 when the request is complete and the run should go on, otherwise the exit code to end
// with: ExitUsage for any usage error, or the code app.exit gives after printing help or the
// version. The request is reset first, so any option not given keeps its default.
int ParseCommandLine(int argc, char** argv, ToolRequest* request) {
  *request = ToolRequest{};
  std::string mode;

  CLI::App app(Description, "veltrax");
  // A leading / is a path, as on Unix, except where it names help (/? and /help).
  app.allow_windows_style_options(false);
  app.set_help_flag("-h,--help", "print this help and end");
  // CLI11 takes any word here; that it is one of the four modes is checked after parsing, with a
  // message naming the word.
  app.add_option("MODE", mode,
                 "encode, decode, check or recover")
      ->required()
      ->type_name("");
  // A vector option, so it takes every positional after MODE.
  app.add_option("INPUT", request->inputs, "the files (or with -r folders) to code; - is "
                                           "standard input")
      ->required()
      ->type_name("");
  app.add_option("-o,--output", request->outputPath,
                 "where the coded file goes (see below); - is standard output")
      ->type_name("FILE");
  // The option objects of these two are kept to ask count() later, which tells an option given
  // with an empty value from one not given.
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
               "write decoded data even when it does not look like its extension");
  app.add_flag("--rm", request->removeInputs,
               "remove each INPUT once its output is complete and on disk (after decoding, "
               "only where the data shows the password is right)");
  app.add_option("--output-dir", request->outputDir,
                 "write the outputs into DIR (with -r, the folders' trees below it)")
      ->type_name("DIR");
  app.add_flag("--hex", request->recoverHex,
               "recover: print INPUT<TAB>HEX of each password found, for scripts");
  // These recover-only options are kept as objects so that their count() can show below whether
  // they were given at all.
  CLI::Option* passwordOut =
      app.add_option("--password-out", request->passwordOut,
                     "recover: write the password found to FILE, for --password-file")
          ->type_name("FILE");
  CLI::Option* recoverType =
      app.add_option("--type", request->recoverType,
                     "recover: the plain type (pdf, docx, text, ...) if the name does not tell")
          ->type_name("TYPE");
  CLI::Option* known =
      app.add_option("--known", request->knownPath,
                     "recover: FILE holds a part of the plain file, from its start or --known-offset")
          ->type_name("FILE");
  CLI::Option* knownOffset =
      app.add_option("--known-offset", request->knownOffset, "recover: where --known's part starts in the file")
          ->type_name("N");
  CLI::Option* candidates =
      app.add_option("--candidates", request->candidatesPath,
                     "recover: try the passwords in FILE (one a line) before searching")
          ->type_name("FILE");
  app.add_flag("--decode", request->recoverDecode,
               "recover: also decode each INPUT with the password found, as decode does");
  app.set_version_flag("-V,--version", VersionText, "print the version and end");
  app.footer(HelpFooter(Footer));
  // The help's first column is 26 characters wide, and the REQUIRED label is dropped from MODE and
  // INPUT.
  app.get_formatter()->column_width(26);
  app.get_formatter()->label("REQUIRED", "");

  // `veltrax help` is `veltrax --help`.
  std::vector<char*> arguments(argv, argv + argc);
  // Only when 'help' is the sole argument.
  if (argc == 2 && std::strcmp(argv[1], "help") == 0) arguments[1] = const_cast<char*>("--help");
  for (char*& argument : arguments) {
    // Every argument that SpellsHelp accepts becomes --help, so the scan and CLI11 below both see
    // the one spelling.
    if (SpellsHelp(argument)) argument = const_cast<char*>("--help");
  }
  // The scan runs before CLI11, so an unknown option is reported as typed and ends the run even
  // when --help is also given.
  const std::string unknown =
      UnknownOption(app, static_cast<int>(arguments.size()), arguments.data());
  if (!unknown.empty()) {
    Complain("%s", EscapedText(unknown).c_str());
    Complain("run 'veltrax --help' for the usage");
    return ExitUsage;
  }

  try {
    app.parse(static_cast<int>(arguments.size()), arguments.data());
  } catch (const CLI::Success& e) {
    // CLI::Success is thrown for help and version; app.exit prints them and returns CLI11's
    // success code.
    return app.exit(e);  // help or version, on standard output
  } catch (const CLI::ParseError& e) {
    // Any other parse error, such as a missing MODE or INPUT, is shown escaped and ends with
    // ExitUsage.
    Complain("%s", EscapedText(e.what()).c_str());
    Complain("run 'veltrax --help' for the usage");
    return ExitUsage;
  }

  if (mode != "encode" && mode != "decode" && mode != "check" && mode != "recover") {
    Complain("MODE is encode, decode, check or recover, not %s", QuotedName(mode).c_str());
    Complain("run 'veltrax --help' for the usage");
    return ExitUsage;
  }
  // decode is the mode where none of the three flags is set.
  request->encoding = mode == "encode";
  request->checking = mode == "check";
  request->recovering = mode == "recover";
  // count() is used so that an option given with an empty value still counts as given.
  if (!request->recovering && (request->recoverHex || request->recoverDecode ||
                               passwordOut->count() > 0 || recoverType->count() > 0 ||
                               known->count() > 0 || knownOffset->count() > 0 || candidates->count() > 0)) {
    Complain("--hex, --password-out, --type, --known, --known-offset, --candidates and --decode "
             "belong to recover");
    return ExitUsage;
  }
  if (knownOffset->count() > 0 && known->count() == 0) {
    Complain("--known-offset tells where --known's part starts; give --known too");
    return ExitUsage;
  }
  if (request->recovering) {
    // --password-charset has no kept object, so it is counted through app.
    if (file->count() > 0 || variable->count() > 0 || app.count("--password-charset") > 0) {
      Complain("recover finds the password; it takes no --password-file, --password-env or "
               "--password-charset");
      return ExitUsage;
    }
    if (request->recursive || request->noCheck) {
      Complain("recover takes no -r or --no-check");
      return ExitUsage;
    }
    for (const std::string& input : request->inputs) {
      if (input == StandardStreamName) {
        Complain("recover reads named files (it reads a file's end too), not standard input");
        return ExitUsage;
      }
    }
    if (passwordOut->count() > 0 && request->passwordOut.empty()) {
      Complain("the --password-out name is empty");
      return ExitUsage;
    }
    if (passwordOut->count() > 0 && request->inputs.size() > 1) {
      Complain("--password-out names one file, so it takes one INPUT, not %u",
               static_cast<unsigned>(request->inputs.size()));
      return ExitUsage;
    }
    // -o is allowed in recover only with --decode, and then not as -, since the decoded file must
    // be named.
    if (app.count("--output") > 0 && !request->recoverDecode) {
      Complain("recover writes a file only with --decode, so it takes -o only with --decode");
      return ExitUsage;
    }
    if (app.count("--output") > 0 && request->outputPath == StandardStreamName) {
      Complain("recover --decode writes a named file, not standard output");
      return ExitUsage;
    }
  }
  // Both are taken from count(), not from the values, so an empty name is caught below rather than
  // read as absent.
  request->hasPasswordFile = file->count() > 0;
  request->hasPasswordVariable = variable->count() > 0;
  if (request->hasPasswordFile && request->hasPasswordVariable) {
    Complain("give only one of --password-file and --password-env");
    return ExitUsage;
  }
  // Counts - among the inputs: one is allowed, two would read standard input twice.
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
  // Standard input cannot carry both the password line and the data to code.
  if (fromStandardInput > 0 && request->hasPasswordFile &&
      request->passwordFile == StandardStreamName) {
    Complain("standard input cannot hold both the password (--password-file -) and the input (-)");
    return ExitUsage;
  }
  if (variable->count() > 0 && request->passwordVariable.empty()) {
    Complain("the environment variable name is empty");
    return ExitUsage;
  }
  // The -o checks use count() because an empty -o would otherwise look like no -o at all.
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
  // outputDir is tested by value here; an empty --output-dir given with -o passes this and is
  // refused as empty just below.
  if (!request->outputDir.empty() && app.count("--output") > 0) {
    Complain("give only one of -o and --output-dir");
    return ExitUsage;
  }
  if (app.count("--output-dir") > 0 && request->outputDir.empty()) {
    Complain("the output folder name is empty");
    return ExitUsage;
  }
  // When both are given, --rm is the one named.
  if (request->checking && (request->removeInputs || app.count("--output-dir") > 0)) {
    Complain("check writes nothing, so it takes no %s",
             request->removeInputs ? "--rm" : "--output-dir");
    return ExitUsage;
  }
  // --rm needs an output file on disk, which -o - never makes.
  if (request->removeInputs && request->outputPath == StandardStreamName) {
    Complain("--rm removes an input only once its output file is on disk, so it takes no -o -");
    return ExitUsage;
  }
  // -1 tells the caller the request is ready; every usage error has returned before this.
  return -1;
}
