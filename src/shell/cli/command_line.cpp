/*
 * Turns argv into a CommandLine by describing options and verbs to CLI11, which writes what it
 * parses straight into one Invocation and one WindowChoice. parseCommandLine builds the whole
 * tree, parses once and then settles the outcome in order: a parse error or help text, the
 * version, a conflict between choices, and last a verb or none. Helpers such as withFile return
 * the verb they were given, so that addVerbs can nest them around a new verb. The bound variables
 * are locals of parseCommandLine and have to outlive the parse.
 */
#include "shell/cli/command_line.hpp"

#include <sstream>

#include <CLI/CLI.hpp>

namespace shell::cli {

namespace {

constexpr const char* kDescription =
    "Programming software for the Talvex radio. Without a verb it opens its window, or serves\n"
    "the page to the browser when no display can be opened. With a verb it does one job on the\n"
    "radio from the shell and ends; `talvex-cps VERB --help` describes each verb.";

// Written by hand: a verb or option changed in addVerbs shows up here only when this text is
// changed too.
constexpr const char* kVerbList =
    "Verbs:\n"
    "  talvex-cps ports\n"
    "  talvex-cps info     --port P\n"
    "  talvex-cps backup   --port P -o FILE [--full] [--no-channels] [--no-resources]\n"
    "  talvex-cps restore  --port P FILE [--yes]\n"
    "  talvex-cps channels export --port P FILE.csv [--layout common] | import --port P FILE.csv [--yes]\n"
    "  talvex-cps region   read --port P ID [-o FILE] | write --port P ID FILE [--yes]\n"
    "  talvex-cps dat      export --port P FILE | open FILE\n"
    "  talvex-cps picture  write --port P FILE.bmp [--yes] | read --port P -o FILE.png\n"
    "  talvex-cps firmware flash --port P FILE [--yes]\n"
    "  talvex-cps demo\n"
    "--ble ADDRESS reaches the radio over Bluetooth instead of --port; --dat FILE works on a\n"
    "DAT project offline (info, channels, region, dat export).\n\n";

// The numbers repeat the ExitStatus enum, so the two have to change together.
constexpr const char* kFooter =
    "Exit status: 0 success; 1 failed, the radio was not changed; 2 bad usage or the write was\n"
    "not confirmed; 3 failed after the radio may have been changed; 130 cancelled (Ctrl+C).\n"
    "A password is read from the terminal without echo, or from --password-file.";

// The options every verb has.
void addOutputOptions(CLI::App& verb, Invocation& to) {
  verb.add_flag("--json", to.json, "print the result as one JSON document on standard output");
  verb.add_flag("--quiet", to.quiet, "print nothing but errors");
}

// The options of a verb that talks to a radio.
void addRadioOptions(CLI::App& verb, Invocation& to, bool offline) {
  // The parser accepts --port, --ble and --dat side by side; conflict() refuses more than one of
  // them after the parse.
  verb.add_option("--port", to.radio.port, "the radio's serial port (see `talvex-cps ports`)");
  verb.add_option("--ble", to.radio.ble, "the radio's Bluetooth address instead of a port");
  // A verb that needs a real radio does not declare --dat at all, so `backup --dat FILE` already
  // fails in the parse as an unknown option.
  if (offline) verb.add_option("--dat", to.radio.dat, "work on this DAT project file instead of a radio");
  verb.add_option("--password-file", to.passwordFile, "read the programming password from this file");
  addOutputOptions(verb, to);
}

// Where a verb gets its radio from.
enum class Reach { None, Radio, RadioOrProject };

// A verb whose selection names the invocation ("backup", "channels export", …).
CLI::App& verb(CLI::App& parent, Invocation& to, const std::string& name, const std::string& help, Reach reach) {
  // Only the program's own App has no parent, so "backup" stays "backup", while "export" below the
  // channels group becomes "channels export". The verb tables are keyed by these full names.
  const std::string fullName = parent.get_parent() == nullptr ? name : parent.get_name() + " " + name;
  auto* sub = parent.add_subcommand(name, help);
  // The callback runs during the parse, long after this function has returned, so the name is
  // captured by copy; the invocation belongs to the caller and is captured by reference. If no
  // verb is selected no callback runs and to.verb stays empty.
  sub->callback([&to, fullName] { to.verb = fullName; });
  if (reach == Reach::None) addOutputOptions(*sub, to);
  else addRadioOptions(*sub, to, reach == Reach::RadioOrProject);
  return *sub;
}

// Returns the verb and not the new option, so that calls can be nested and further options added
// to the result.
CLI::App& withFile(CLI::App& verb, Invocation& to, const std::string& help) {
  verb.add_option("FILE", to.file, help)->required();
  return verb;
}

// For verbs that cannot do without an output file; region read declares its own optional -o
// instead.
CLI::App& withOutput(CLI::App& verb, Invocation& to, const std::string& help) {
  verb.add_option("-o,--output", to.output, help)->required();
  return verb;
}

CLI::App& withRegion(CLI::App& verb, Invocation& to) {
  verb.add_option("ID", to.regionId, "the region's id")->required();
  return verb;
}

CLI::App& confirming(CLI::App& verb, Invocation& to) {
  verb.add_flag("-y,--yes", to.yes, "write without asking");
  return verb;
}

// A group sets no verb name of its own. Requiring exactly one subcommand makes `talvex-cps
// channels` alone a usage error; otherwise it would pass for a run without a verb.
CLI::App& group(CLI::App& app, const std::string& name, const std::string& help) {
  auto* sub = app.add_subcommand(name, help);
  sub->require_subcommand(1);
  return *sub;
}

// The verbs share the fields of one Invocation: the FILE of restore and that of dat open both land
// in to.file. This works because a run accepts at most one verb, and one subcommand within a
// group.
void addVerbs(CLI::App& app, Invocation& to) {
  constexpr Reach radio = Reach::Radio;
  constexpr Reach anySession = Reach::RadioOrProject;
  verb(app, to, "ports", "list the serial ports and which of them look like a radio", Reach::None);
  verb(app, to, "info", "show the radio's version, lock state and parameters", anySession);

  auto& backup = withOutput(verb(app, to, "backup", "save a backup of the radio to a file", radio), to,
                            "the backup file to write");
  backup.add_flag("--full", to.full, "capture the whole memory window, not just the known regions");
  backup.add_flag("--no-channels", to.noChannels, "leave the channel records out");
  backup.add_flag("--no-resources", to.noResources, "leave the font and resource area out");
  confirming(withFile(verb(app, to, "restore", "write a backup file back to the radio, after showing what changes", radio),
                      to, "the backup file"),
             to);

  auto& channels = group(app, "channels", "export or import the channel list as CSV");
  // The option is added to the verb that withFile returns, and the check applies to that option. A
  // layout other than "common" fails the parse; without the option the field stays empty.
  withFile(verb(channels, to, "export", "write the channel list to a CSV file", anySession), to, "the CSV file to write")
      .add_option("--layout", to.layout, "the CSV layout (common)")
      ->check(CLI::IsMember({"common"}));
  confirming(withFile(verb(channels, to, "import", "write the channels of a CSV file to the radio", anySession), to,
                      "the CSV file to read"),
             to);

  auto& region = group(app, "region", "read or write one configuration region");
  withRegion(verb(region, to, "read", "read a region (to a file with -o, else as Base64)", anySession), to)
      .add_option("-o,--output", to.output, "the file to write the region's bytes to");
  confirming(withFile(withRegion(verb(region, to, "write", "write a file's bytes to a region", anySession), to), to,
                      "the file holding the region's new bytes"),
             to);

  auto& dat = group(app, "dat", "the offline DAT project");
  withFile(verb(dat, to, "export", "save the radio's programming as a DAT file", anySession), to, "the DAT file to write");
  // Reach::None because FILE is itself the project; there is no radio or --dat to choose.
  withFile(verb(dat, to, "open", "open a DAT file and show what it holds", Reach::None), to, "the DAT file");

  auto& picture = group(app, "picture", "the start-up picture");
  confirming(withFile(verb(picture, to, "write", "write a BMP picture as the start-up picture", radio), to,
                      "the picture (BMP)"),
             to);
  withOutput(verb(picture, to, "read", "save the start-up picture as PNG", radio), to, "the PNG file to write");

  // Flashing talks to the boot loader on a serial port, never over Bluetooth.
  auto& firmware = group(app, "firmware", "the radio's firmware");
  // Reach::None keeps --ble, --dat and --password-file away from flashing. The port is then added
  // by itself, and required, unlike the optional --port of addRadioOptions.
  confirming(withFile(verb(firmware, to, "flash", "flash a firmware file through the boot loader", Reach::None), to,
                      "the firmware file"),
             to)
      .add_option("--port", to.radio.port, "the serial port of the radio in boot mode")
      ->required();

  verb(app, to, "demo", "serve the demo radio on a pseudo-terminal and print its path", Reach::None);
}

void addWindowOptions(CLI::App& app, WindowChoice& to) {
  app.add_flag("--stdio", to.stdio, "JSON lines on standard input and output, no window (automation)");
  app.add_flag("--browser", to.browser, "serve the page on 127.0.0.1 and open it in the browser");
  // openBrowser starts out true and the flag has to clear it, which takes a function instead of a
  // bound bool.
  app.add_flag_function(
      "--no-open", [&to](std::int64_t) { to.openBrowser = false; },
      "with the browser page: print its address without opening a browser");
  app.add_flag("--demo", to.demo, "connect to a simulated radio instead of a real one");
}

// Choices CLI11 would print clumsily in the help when declared there.
std::optional<std::string> conflict(const WindowChoice& window, const std::optional<Invocation>& verb) {
  // Tested before the verb is looked at, since this pair also excludes each other when no verb is
  // given.
  if (window.stdio && window.browser) return "--stdio 与 --browser 只能选一个";
  if (!verb) return std::nullopt;
  if (window.stdio || window.browser || window.demo) return "--stdio、--browser 与 --demo 不能与操作一起使用";
  const RadioChoice& radio = verb->radio;
  // Counts the choices that are not empty: `--port P --dat FILE` gives 2 and is refused. None at
  // all gives 0 and passes here.
  if (int(!radio.port.empty()) + int(!radio.ble.empty()) + int(!radio.dat.empty()) > 1) {
    return "--port、--ble 与 --dat 只能选一个";
  }
  return std::nullopt;
}

}  // namespace

CommandLine parseCommandLine(int argc, char** argv, const std::string& version) {
  CommandLine line;
  Invocation invocation;
  bool showVersion = false;
  CLI::App app(kDescription, "talvex-cps");
  // Options are "--name" on every system: on Windows too, a file name may begin with '/'.
  // The verbs inherit this, so it comes before them.
  app.allow_windows_style_options(false);
  app.footer(kFooter);
  app.add_flag("--version", showVersion, "print the program's version");
  addWindowOptions(app, line.window);
  addVerbs(app, invocation);
  // The verbs took the footer as it was; only the program's own help lists them.
  app.footer(std::string(kVerbList) + kFooter);
  // Zero verbs is a valid command line, as the program then runs one of its shells; a second verb
  // is not accepted.
  app.require_subcommand(0, 1);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    std::ostringstream out;
    std::ostringstream err;
    // CLI11 throws for --help too. Its exit() returns 0 for that and writes to out; for a real
    // error it writes to err and returns a code of its own. Those codes are folded into 2, so that
    // they cannot be mistaken for the other statuses a verb ends with.
    line.exitStatus = app.exit(e, out, err) == 0 ? 0 : 2;
    line.printToError = line.exitStatus != 0;
    line.printNow = line.printToError ? err.str() : out.str();
    return line;
  }
  // The version wins over a verb and over conflicting choices: line.verb is still empty here, so
  // `--version info` only prints. A parse error has already returned above.
  if (showVersion) {
    line.printNow = "talvex-cps " + version + "\n";
    return line;
  }
  // The app still refers to the invocation's fields, but nothing is parsed after this, so its
  // contents can be moved out.
  if (!invocation.verb.empty()) line.verb = std::move(invocation);
  if (auto why = conflict(line.window, line.verb)) {
    line.printNow = "talvex-cps: " + *why + "\nRun with --help for more information.\n";
    line.printToError = true;
    line.exitStatus = 2;
    // The refused verb is dropped, so that a caller who looks at line.verb finds nothing to run.
    line.verb.reset();
  }
  return line;
}

}  // namespace shell::cli
