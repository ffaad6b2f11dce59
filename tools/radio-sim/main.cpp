// radio-sim: a simulated radio on a pseudo-terminal, for tests and demonstrations.

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <functional>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <fmt/format.h>

#include "bluez_server.hpp"
#include "boot_control.hpp"
#include "control.hpp"
#include "demo_image.hpp"
#include "pty_server.hpp"
#include "sim_bootloader.hpp"
#include "sim_credentials.hpp"
#include "sim_radio.hpp"

namespace {

using radiosim::parseNumber;

// Everything the command line can set. parseArguments fills it without touching a radio, so main
// can apply the parts in its own order whatever order they were given in.
struct Setup {
  radiosim::Options options;
  std::string image;
  // Start from the programmed demonstration image instead of an erased radio.
  bool demo = false;
  // Unset leaves the memory as loaded. Every 32-bit number, 0xFFFFFFFF included, is a value the
  // user may ask for, so none could stand for "not given".
  std::optional<std::uint32_t> startupPassword;
  // Shared by --programming-key and --programming-password; whichever comes later on the command
  // line wins.
  std::optional<radiosim::ProgrammingKey> programmingKey;
  // Faults to arm once the port is open, as control lines.
  std::vector<std::string> faults;
  // Serve the boot loader instead of the application.
  bool bootLoader = false;
  radiosim::BootOptions boot;
  // Serve the application over a BlueZ-shaped Bluetooth service instead.
  bool bluez = false;
  radiosim::BluezOptions ble;
};

// Reads whole milliseconds up to 10000 into a microsecond field: "250" stores 250000 us. On a bad
// value the field keeps what it had.
bool setMilliseconds(std::chrono::microseconds& field, std::string_view text) {
  auto value = parseNumber(text);
  if (!value || *value > 10000) return false;
  field = std::chrono::milliseconds(*value);
  return true;
}

// The range check comes before the cast, which would otherwise wrap: 255 is stored, while 256 is
// refused instead of becoming 0.
bool setByte(std::uint8_t& field, std::string_view text) {
  auto value = parseNumber(text);
  if (!value || *value > 0xFF) return false;
  field = static_cast<std::uint8_t>(*value);
  return true;
}

// One option that needs a value. `name` has no leading dashes, because parseArguments strips them
// before comparing. `apply` is a plain function pointer, so its lambdas can't capture and reach
// the settings only through Setup; returning false makes the parser print `usage` as a bad value
// and stop.
struct ValueOption {
  std::string_view name;
  std::string_view usage;
  std::string_view help;
  bool (*apply)(Setup&, std::string_view);
};

// The size must equal the number of entries. A spare element would have an empty name and a null
// `apply`, and the bare argument "--" would match it.
constexpr std::array<ValueOption, 19> kValueOptions = {{
    {"version", "--version TEXT", "application version in the handshake (default 8.01.49)",
     [](Setup& s, std::string_view v) {
       s.options.Version = v;
       return v.size() <= 16;
     }},
    {"password-valid", "--password-valid N",
     "PasswordValid in the handshake (default: 1 while a programming key is stored, else 0); non-zero locks the "
     "session until it authenticates",
     [](Setup& s, std::string_view v) {
       std::uint8_t value = 0;
       if (!setByte(value, v)) return false;
       // Assigned only after a good parse; while it is left alone, the default follows the stored
       // key as the help text says.
       s.options.PasswordValid = value;
       return true;
     }},
    {"start-lock", "--start-lock N", "StartLockFlag in the handshake (default 0)",
     [](Setup& s, std::string_view v) { return setByte(s.options.StartLockFlag, v); }},
    {"params-version", "--params-version N", "ParamsVersion in the handshake (default 0)",
     [](Setup& s, std::string_view v) { return setByte(s.options.ParamsVersion, v); }},
    {"image", "--image FILE", "load FILE into the memory window from address 0 (default: all 0xFF)",
     [](Setup& s, std::string_view v) {
       // Only the name is kept here. main reads the file after parsing, so a file that can't be
       // loaded is reported there and not as a bad value.
       s.image = v;
       return !v.empty();
     }},
    {"startup-password", "--startup-password N", "store N at 0x17000 (0xFFFFFFFF: none)",
     [](Setup& s, std::string_view v) {
       // The parse result serves as both value and verdict: a number that doesn't parse leaves the
       // optional empty, which is then returned as false.
       s.startupPassword = parseNumber(v);
       return s.startupPassword.has_value();
     }},
    {"programming-key", "--programming-key HEX", "store the 16-byte programming password key at 0x18000",
     [](Setup& s, std::string_view v) {
       auto bytes = radiosim::parseHex(v);
       // The exact length matters because the copy below writes into a fixed-size key without
       // checking bounds.
       if (!bytes || bytes->size() != radiosim::kProgrammingKeySize) return false;
       // Creates the key inside the optional first, so that the copy has storage to write to.
       s.programmingKey.emplace();
       std::copy(bytes->begin(), bytes->end(), s.programmingKey->begin());
       return true;
     }},
    {"programming-password", "--programming-password TEXT",
     "store the key the program derives from TEXT at 0x18000 (empty: no password)",
     [](Setup& s, std::string_view v) {
       auto key = radiosim::programmingKeyFor(v);
       if (!key) return false;
       s.programmingKey = *key;
       return true;
     }},
    {"die-after", "--die-after N", "the link dies after N replies",
     [](Setup& s, std::string_view v) {
       // Kept as a control line, "--die-after 3" becoming "die 3", because there is no port to act
       // on yet. The number is checked at once so that a typo is reported against its option.
       s.faults.push_back(fmt::format("die {}", v));
       return parseNumber(v).has_value();
     }},
    {"boot-version", "--boot-version TEXT", "boot loader mode: the version of the ready frames (default BL8.01.10)",
     [](Setup& s, std::string_view v) {
       s.boot.Version = v;
       // Sixteen bytes is the width of the version field in the ready frame.
       return v.size() <= 16;
     }},
    {"stuck-write", "--stuck-write ADDR", "writes covering ADDR are acknowledged but not stored",
     [](Setup& s, std::string_view v) {
       s.faults.push_back(fmt::format("stuck {}", v));
       return parseNumber(v).has_value();
     }},
    {"ble-address", "--ble-address ADDR", "Bluetooth mode: the radio's address (default C0:FF:EE:00:00:01)",
     [](Setup& s, std::string_view v) {
       s.ble.radio.address = v;
       // Borrows the parser of --ble-device to check the address: the name "x" is filler and the
       // RSSI is left empty, which that format permits.
       return radiosim::parseAdvertisedDevice(fmt::format("{},x,", v)).has_value();
     }},
    {"ble-name", "--ble-name TEXT", "Bluetooth mode: the radio's advertised name (default Talvex-UV; empty: none)",
     [](Setup& s, std::string_view v) {
       s.ble.radio.name = v;
       return true;
     }},
    {"ble-rssi", "--ble-rssi N", "Bluetooth mode: the radio's signal strength in dBm (default -48)",
     [](Setup& s, std::string_view v) {
       // The same parser checks the signal strength. It needs an address in front, so the current
       // one is used, and only the parsed RSSI is taken from the result.
       auto device = radiosim::parseAdvertisedDevice(fmt::format("{},x,{}", s.ble.radio.address, v));
       if (!device) return false;
       s.ble.radio.rssi = device->rssi;
       return true;
     }},
    {"ble-latency", "--ble-latency MS", "Bluetooth mode: from a reply to its notification (default 0)",
     [](Setup& s, std::string_view v) { return setMilliseconds(s.ble.gatt.latency, v); }},
    {"ble-chunk", "--ble-chunk N", "Bluetooth mode: bytes per notification (default 20)",
     [](Setup& s, std::string_view v) {
       auto value = parseNumber(v);
       // Accepts 1 to 512 bytes; a chunk of zero is refused.
       if (!value || *value == 0 || *value > 512) return false;
       s.ble.gatt.notifyChunk = *value;
       return true;
     }},
    {"battery", "--battery N", "Bluetooth mode: the battery level (default 80; \"none\": no Battery Service)",
     [](Setup& s, std::string_view v) {
       if (v == "none") {
         // An empty optional means no Battery Service at all, which differs from a service that
         // reports level 0.
         s.ble.gatt.battery.reset();
         return true;
       }
       auto value = parseNumber(v);
       // The whole byte range is accepted, not just 0 to 100, so a level that is no valid
       // percentage can be simulated too.
       if (!value || *value > 255) return false;
       s.ble.gatt.battery = static_cast<std::uint8_t>(*value);
       return true;
     }},
    {"ble-device", "--ble-device ADDR,NAME,RSSI[,service]",
     "Bluetooth mode: another device the adapter finds (repeatable; NAME may be empty; without RSSI the adapter "
     "knows it from before, but it does not advertise)",
     [](Setup& s, std::string_view v) {
       auto device = radiosim::parseAdvertisedDevice(v);
       if (!device) return false;
       // Appends rather than replaces, which is what makes the option repeatable.
       s.ble.others.push_back(*device);
       return true;
     }},
    {"ble-adapter", "--ble-adapter STATE",
     "Bluetooth mode: \"on\" (default), \"off\" (not powered) or \"none\" (BlueZ without an adapter)",
     [](Setup& s, std::string_view v) {
       constexpr std::array<std::pair<std::string_view, radiosim::AdapterState>, 3> kStates{
           {{"on", radiosim::AdapterState::On}, {"off", radiosim::AdapterState::Off}, {"none", radiosim::AdapterState::None}}};
       // The projection compares only the word of each pair, so the iterator found also gives the
       // matching state.
       auto state = std::ranges::find(kStates, v, &std::pair<std::string_view, radiosim::AdapterState>::first);
       if (state == kStates.end()) return false;
       s.ble.adapter = state->second;
       return true;
     }},
}};

// Builds the text from the same tables that parseArguments searches, so an entry added to them
// appears here by itself. The plain switches are in no table and need a line here as well as a
// branch in the parser.
void printHelp() {
  std::string text =
      "Usage: radio-sim [OPTION]...\n"
      "Serves a simulated radio on a new pseudo-terminal. The first line of standard output\n"
      "is the terminal's path; open it as the radio's serial port. Runs until SIGTERM or SIGINT.\n"
      "Values may follow their option or be joined to it with '='. Numbers are decimal or 0x hexadecimal.\n\n"
      "Radio:\n";
  // The width of 33 is a minimum: a longer usage such as that of --ble-device isn't cut, it only
  // pushes its help text to the right.
  for (const ValueOption& option : kValueOptions) text += fmt::format("  {:<33} {}\n", option.usage, option.help);
  text += fmt::format("  {:<33} {}\n", "--wire-time", "take as long as the bytes need at 38400 baud");
  text += fmt::format("  {:<33} {}\n", "--demo", "start programmed like the demonstration radio (before --image)");
  text += fmt::format("  {:<33} {}\n", "--boot-loader", "serve the boot loader instead of the application");
  text += fmt::format("  {:<33} {}\n", "--bluez",
                      "serve the radio as a Bluetooth LE device of a BlueZ-shaped service on the system bus");
  text += fmt::format("  {:<33} {}\n", "", "(DBUS_SYSTEM_BUS_ADDRESS); the first output line is then \"bluez ready\"");
  text += fmt::format("  {:<33} {}\n", "--ble-paired", "Bluetooth mode: the radio is paired, so BlueZ knows it before any scan");
  text += "\nFaults (N is a count or \"all\"; without =N every reply is affected):\n";
  for (const radiosim::CountedFault& fault : radiosim::countedFaults()) {
    text += fmt::format("  {:<33} {}\n", fmt::format("--{}[=N]", fault.flag), fault.help);
  }
  text +=
      "\nControl input: standard input takes one command a line and answers each on standard\n"
      "output with \"ok\", \"ok DATA\" or \"error REASON\":\n";
  text += radiosim::controlHelp();
  text += "In boot loader mode:\n";
  text += radiosim::bootControlHelp();
  std::cout << text;
}

// What main does next: serve, print the help and exit with 0, or exit with 2 after a message that
// has already been printed.
enum class Parsed { Run, Help, Invalid };

// Works from left to right and stops at the first problem or at --help, so a bad option before
// --help is still reported. Switches are compared with the whole argument, so "--demo=1" matches
// no switch and ends as an unknown option. Repeated value options overwrite or append as their
// `apply` decides, and faults pile up in the order given.
Parsed parseArguments(int argc, char** argv, Setup& setup) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") return Parsed::Help;
    if (arg == "--wire-time") {
      setup.options.wireTime = true;
      // Set for both modes, since --boot-loader may still follow later on the line.
      setup.boot.wireTime = true;
      continue;
    }
    if (arg == "--demo") {
      setup.demo = true;
      continue;
    }
    if (arg == "--boot-loader") {
      setup.bootLoader = true;
      continue;
    }
    if (arg == "--bluez") {
      setup.bluez = true;
      // The radio itself is told as well, because it is built from `options` alone and never sees
      // `setup.bluez`.
      setup.options.bluetooth = true;
      continue;
    }
    if (arg == "--ble-paired") {
      setup.ble.radioPaired = true;
      continue;
    }
    if (!arg.starts_with("--")) {
      std::cerr << "radio-sim: unexpected argument " << arg << "\n";
      return Parsed::Invalid;
    }
    std::string_view name = arg.substr(2);
    std::optional<std::string_view> joined;
    // Splits at the first '=' only, so a value may contain more of them: "--ble-name=a=b" gives
    // the name "ble-name" and the value "a=b".
    if (auto eq = name.find('='); eq != std::string_view::npos) {
      joined = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    bool known = false;
    for (const radiosim::CountedFault& fault : radiosim::countedFaults()) {
      if (fault.flag != name) continue;
      // A count must be joined with '='. In "--flag 3" the fault is armed for all replies and the
      // 3 is then refused as an unexpected argument.
      setup.faults.push_back(fmt::format("{} {}", fault.command, joined.value_or("all")));
      known = true;
    }
    for (const ValueOption& option : kValueOptions) {
      if (option.name != name) continue;
      known = true;
      // Takes the next argument as the value, even if it begins with dashes, and moves `i` past
      // it. A joined value has priority, and an empty one such as "--ble-name=" counts as given.
      if (!joined && i + 1 < args.size()) joined = args[++i];
      if (!joined || !option.apply(setup, *joined)) {
        std::cerr << "radio-sim: bad value for " << option.usage << "\n";
        return Parsed::Invalid;
      }
    }
    if (!known) {
      std::cerr << "radio-sim: unknown option " << arg << " (see --help)\n";
      return Parsed::Invalid;
    }
  }
  return Parsed::Run;
}

// Read end first, write end second. It is global because a signal handler receives no context of
// its own.
int gSignalPipe[2] = {-1, -1};

// Does nothing but write one byte, since write is among the few calls permitted in a signal
// handler. The byte makes the poll in serveControl return, and the normal exit path then runs the
// destructors.
void onSignal(int) {
  char byte = 1;
  [[maybe_unused]] auto ignored = ::write(gSignalPipe[1], &byte, 1);
}

bool installSignals() {
  // The pipe must exist before the handlers are set, or an early signal would write to descriptor
  // -1 and be lost. Non-blocking mode keeps the handler from hanging on a full pipe, where a
  // wake-up is waiting anyway.
  if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction action{};
  action.sa_handler = onSignal;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  // Without this, writing to an output pipe whose reader has gone would end the process before the
  // servers are shut down.
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}

// Answers control lines from standard input until a termination signal arrives. The end
// of standard input stops the commands, not the radio.
void serveControl(const std::function<std::string(std::string_view)>& run) {
  // Holds input that has no newline yet, since one read may end in the middle of a command or
  // bring several.
  std::string pending;
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {gSignalPipe[0], POLLIN, 0}};
  while (true) {
    if (::poll(fds, 2, -1) < 0) {
      // The signal itself interrupts poll. Going round again finds its byte in the pipe and leaves
      // through the check below.
      if (errno == EINTR) continue;
      return;
    }
    // Checked before the input, so a termination signal wins over commands that are still waiting
    // to be read.
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    char chunk[4096];
    ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      // poll skips negative descriptors, so from here on the loop sleeps until a signal. Kept
      // open, the ended input would be reported as ready each time and the loop would spin.
      fds[0].fd = -1;
      continue;
    }
    pending.append(chunk, static_cast<std::size_t>(n));
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      // std::endl flushes, so a test that reads through a pipe gets each answer before it sends
      // the next command.
      std::cout << radiosim::answerTagged(line, run) << std::endl;
    }
  }
}

}  // namespace

// Serves `peer` on a new pseudo-terminal, arms the start-up faults and answers control lines.
int serve(std::shared_ptr<radiosim::Peer> peer, const std::vector<std::string>& faults,
          const std::function<std::string(std::string_view)>& run) {
  // The server lives as long as this function: returning after the signal destroys it, which stops
  // its thread and closes the line.
  auto server = radiosim::PtyServer::open(peer);
  if (!server) {
    std::cerr << "radio-sim: " << server.error().text() << "\n";
    return 1;
  }
  for (const std::string& fault : faults) {
    // Start-up faults take the same route as typed commands, and anything but a bare "ok" stops
    // the start with code 2. Code 1 is kept for a server that couldn't be opened.
    if (auto answer = run(fault); answer != "ok") {
      std::cerr << "radio-sim: " << fault << ": " << answer << "\n";
      return 2;
    }
  }
  // Printed last, so whoever waits for the path finds the faults already armed.
  std::cout << (*server)->slavePath() << std::endl;
  serveControl(run);
  return 0;
}

// Serves `radio` as a Bluetooth LE device; control lines also take "ble-off" and "ble-flood N".
int serveBluez(const std::shared_ptr<radiosim::SimRadio>& radio, const Setup& setup) {
  auto server = radiosim::BluezServer::start(radio, setup.ble);
  if (!server) {
    std::cerr << "radio-sim: " << server.error().text() << "\n";
    return 1;
  }
  // Takes the two commands that concern the Bluetooth link and hands all others to the radio. With
  // the wrong number of words, such as "ble-flood" alone, a line falls through to runControl too.
  auto run = [&](std::string_view line) -> std::string {
    auto words = radiosim::splitWords(line);
    if (!words.empty() && words[0] == "ble-off" && words.size() == 1) {
      (*server)->dropConnection();
      return radiosim::ok();
    }
    if (!words.empty() && words[0] == "ble-flood" && words.size() == 2) {
      auto count = parseNumber(words[1]);
      if (!count) return radiosim::failure("bad count");
      (*server)->flood(*count);
      return radiosim::ok();
    }
    return radiosim::runControl(*radio, line);
  };
  for (const std::string& fault : setup.faults) {
    if (auto answer = run(fault); answer != "ok") {
      std::cerr << "radio-sim: " << fault << ": " << answer << "\n";
      return 2;
    }
  }
  std::cout << "bluez ready" << std::endl;
  serveControl(run);
  return 0;
}

// Exits with 0 after a normal stop or the help, with 1 when the system refuses something, and with
// 2 for bad arguments, images or faults.
int main(int argc, char** argv) {
  Setup setup;
  switch (parseArguments(argc, argv, setup)) {
    case Parsed::Help:
      printHelp();
      return 0;
    case Parsed::Invalid:
      return 2;
    case Parsed::Run:
      break;
  }

  if (!installSignals()) {
    std::perror("radio-sim: pipe2");
    return 1;
  }
  // This mode is decided first and wins over --bluez. It returns before a radio exists, so the
  // image, demo and password settings have no effect in it.
  if (setup.bootLoader) {
    auto boot = std::make_shared<radiosim::SimBootloader>(setup.boot);
    return serve(boot, setup.faults, [&boot](std::string_view line) { return radiosim::runBootControl(*boot, line); });
  }

  auto radio = std::make_shared<radiosim::SimRadio>(setup.options);
  if (setup.demo) {
    auto image = radiosim::demoImage();
    // If building the image failed, the || stops before *image is read; the message below makes
    // the same distinction.
    if (!image || !radio->loadImage(*image)) {
      std::cerr << "radio-sim: " << (image ? "演示镜像超出内存窗口" : image.error().text()) << "\n";
      return 2;
    }
  }
  // The layers go from general to specific: demonstration image, then the file over it, then the
  // single password values. Another order would let an image overwrite what was asked for
  // explicitly.
  if (!setup.image.empty()) {
    if (auto loaded = radio->loadImageFile(setup.image); !loaded) {
      std::cerr << "radio-sim: " << loaded.error().text() << "\n";
      return 2;
    }
  }
  if (setup.startupPassword) radio->setStartupPassword(*setup.startupPassword);
  if (setup.programmingKey) radio->setProgrammingKey(*setup.programmingKey);

  if (setup.bluez) return serveBluez(radio, setup);
  return serve(radio, setup.faults, [&radio](std::string_view line) { return radiosim::runControl(*radio, line); });
}
