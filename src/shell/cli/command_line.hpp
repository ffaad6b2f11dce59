#pragma once

#include <optional>
#include <string>

#include "cps/core/error.hpp"

namespace shell::cli {

// How the program reaches the radio for a verb; at most one of the three is set.
struct RadioChoice {
  std::string port;  // serial device path
  std::string ble;   // Bluetooth address
  std::string dat;   // an offline project file instead of a radio
};

// One verb and its arguments as the command line gave them.
struct Invocation {
  std::string verb;  // "backup", "channels export", …
  RadioChoice radio;
  std::string file;      // the verb's positional file
  std::string output;    // -o
  std::string regionId;  // region read / write
  std::string layout;    // channels export --layout
  std::string passwordFile;
  bool full = false;
  bool noChannels = false;
  bool noResources = false;
  bool yes = false;
  bool json = false;
  bool quiet = false;
};

// The options of the program without a verb (its window and the other shells).
struct WindowChoice {
  bool stdio = false;
  bool browser = false;
  bool openBrowser = true;
  bool demo = false;
};

// What the command line asks for: a text printed at once (help, version, a usage error)
// with its exit status, a verb, or a shell.
struct CommandLine {
  std::optional<Invocation> verb;
  WindowChoice window;
  std::optional<std::string> printNow;
  bool printToError = false;
  int exitStatus = 0;
};

CommandLine parseCommandLine(int argc, char** argv, const std::string& version);

}  // namespace shell::cli
