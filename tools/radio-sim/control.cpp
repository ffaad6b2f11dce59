/*
 * Turns one line of text into a call on a SimRadio and one line of answer. The line is split into
 * words; the first selects a counted fault, the word "at" or an entry of the command table, and
 * the rest are its arguments. For table entries the number of arguments is checked before the
 * handler runs, and the handler then parses them and calls the radio, which holds the state kept
 * between lines. Input that can't be parsed comes back as an "error" answer. The same two tables
 * feed the help text, so a new row is both usable and described.
 */
#include "control.hpp"

#include <array>
#include <algorithm>
#include <charconv>
#include <vector>

#include <fmt/format.h>

namespace radiosim {

// Empty data gives a bare "ok" with no trailing space, so "written" with nothing logged answers
// just "ok".
std::string ok(std::string_view data) { return data.empty() ? "ok" : fmt::format("ok {}", data); }
std::string failure(std::string_view reason) { return fmt::format("error {}", reason); }

// The words are views into `line`, so they are valid no longer than the text behind it. Runs of
// blanks count as one separator, and a line of blanks gives no words.
std::vector<std::string_view> splitWords(std::string_view line) {
  std::vector<std::string_view> words;
  constexpr std::string_view kSpace = " \t\r\n";
  std::size_t at = line.find_first_not_of(kSpace);
  while (at != std::string_view::npos) {
    std::size_t end = line.find_first_of(kSpace, at);
    // For a word that ends the line `end` is npos; the count is then far larger than what is left,
    // and substr cuts it to the end of the line.
    words.push_back(line.substr(at, end - at));
    at = end == std::string_view::npos ? end : line.find_first_not_of(kSpace, end);
  }
  return words;
}

namespace {

// Rows are flag, command, fault and help. Flag and command differ in three rows (drop,
// reject-credential, corrupt-credential), and control lines match the command, so "drop-replies 2"
// is an unknown command.
constexpr std::array<CountedFault, 12> kCountedFaults = {{
    {"drop-replies", "drop", Fault::DropReply, "send no reply"},
    {"corrupt-crc", "corrupt-crc", Fault::CorruptCrc, "send replies with a wrong CRC"},
    {"wrong-trailer", "wrong-trailer", Fault::WrongTrailer, "send replies with a wrong trailer"},
    {"garbage", "garbage", Fault::GarbageBefore, "send stray bytes before replies"},
    {"other-id", "other-id", Fault::OtherIdBefore, "send a frame with another identifier before replies"},
    {"late-reply", "late-reply", Fault::LateReply, "answer block requests with the reply to the block before"},
    {"locked-zeros", "locked-zeros", Fault::ZeroReads, "answer reads with zeros, as a locked radio does"},
    {"stuck-writes", "stuck-writes", Fault::StuckWrite, "acknowledge writes without storing them"},
    {"reject-credential-writes", "reject-credential", Fault::RejectCredentialWrite,
     "neither answer nor store credential block writes"},
    {"corrupt-credential-writes", "corrupt-credential", Fault::CorruptCredentialWrite,
     "acknowledge credential block writes but store them altered"},
    {"malformed-auth", "malformed-auth", Fault::MalformedAuthResult, "answer authentication with a 12-byte result"},
    {"reject-auth", "reject-auth", Fault::RejectAuthentication, "reject authentication whatever the response"},
}};

using Args = std::span<const std::string_view>;

// A command outside the fault table. Its handler may index args up to minArgs without a check,
// because runControl has compared the argument count with both limits first.
struct Command {
  std::string_view name;
  std::string_view usage;
  std::string_view help;
  std::size_t minArgs;
  std::size_t maxArgs;
  std::string (*run)(SimRadio&, Args);
};


// Two upper-case digits a byte with no prefix, which parseHex reads back, so the data of a "get"
// answer can be used in a "set".
std::string hexOf(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) text += fmt::format("{:02X}", b);
  return text;
}

std::string die(SimRadio& radio, Args args) {
  auto replies = args.empty() ? std::optional<std::uint32_t>(0) : parseNumber(args[0]);
  if (!replies) return failure("die wants a number of replies");
  radio.dieAfter(*replies);
  return ok();
}

std::string unplug(SimRadio& radio, Args) {
  radio.dieAfter(0);
  return ok();
}

std::string stuck(SimRadio& radio, Args args) {
  auto address = parseNumber(args[0]);
  if (!address) return failure("stuck wants an address");
  radio.stickAt(*address);
  return ok();
}

std::string mirror(SimRadio& radio, Args args) {
  auto from = parseNumber(args[0]);
  auto to = parseNumber(args[1]);
  if (!from || !to) return failure("mirror wants two addresses");
  radio.mirrorWrites(*from, *to);
  return ok();
}

std::string clear(SimRadio& radio, Args) {
  radio.clearFaults();
  return ok();
}

std::string set(SimRadio& radio, Args args) {
  auto address = parseNumber(args[0]);
  auto bytes = parseHex(args[1]);
  if (!address || !bytes) return failure("set wants an address and hexadecimal bytes");
  auto written = radio.poke(*address, *bytes);
  return written ? ok() : failure(written.error().text());
}

using ByteView = cps::Result<cps::Bytes> (SimRadio::*)(std::uint32_t, std::size_t) const;

// "ok HEX": the bytes that `view` gives for the line's ADDR LEN.
std::string answerBytes(const SimRadio& radio, Args args, ByteView view, std::string_view command) {
  auto address = parseNumber(args[0]);
  auto length = parseNumber(args[1]);
  if (!address || !length) return failure(fmt::format("{} wants an address and a length", command));
  auto bytes = (radio.*view)(*address, *length);
  return bytes ? ok(hexOf(*bytes)) : failure(bytes.error().text());
}

std::string get(SimRadio& radio, Args args) { return answerBytes(radio, args, &SimRadio::peek, "get"); }
std::string intended(SimRadio& radio, Args args) { return answerBytes(radio, args, &SimRadio::intended, "intended"); }

std::string stats(SimRadio& radio, Args) {
  Stats s = radio.stats();
  return ok(fmt::format("handshakes={} reads={} writes={} reboots={} refused={} malformed={}", s.handshakes, s.reads,
                        s.writes, s.reboots, s.refused, s.malformed));
}

std::string written(SimRadio& radio, Args) {
  std::string list;
  for (const WrittenBlock& block : radio.writeLog()) {
    // At least six hexadecimal digits with leading zeros: 0x14060 is listed as 0x014060. The
    // separator goes before every entry but the first.
    list += fmt::format("{}0x{:06X}:{}", list.empty() ? "" : " ", block.address, block.length);
  }
  return ok(list);
}

std::string faulted(SimRadio& radio, Args) { return ok(fmt::format("{}", radio.faulted())); }

std::string wireTime(SimRadio& radio, Args args) {
  if (args[0] != "on" && args[0] != "off") return failure("wire-time takes on or off");
  radio.setWireTime(args[0] == "on");
  return ok();
}

std::string forget(SimRadio& radio, Args) {
  radio.resetStats();
  return ok();
}

constexpr std::array<Command, 13> kCommands = {{
    {"die", "die [N]", "the link dies after N more replies (default 0: now)", 0, 1, die},
    {"unplug", "unplug", "the cable is pulled: the link dies now", 0, 0, unplug},
    {"stuck", "stuck ADDR", "writes covering ADDR are acknowledged but not stored", 1, 1, stuck},
    {"mirror", "mirror FROM TO", "a stored write to the block at FROM also lands at TO", 2, 2, mirror},
    {"clear", "clear", "every fault off", 0, 0, clear},
    {"set", "set ADDR HEX", "store bytes in the memory window", 2, 2, set},
    {"get", "get ADDR LEN", "answer \"ok HEX\" with the bytes at ADDR", 2, 2, get},
    {"intended", "intended ADDR LEN",
     "answer \"ok HEX\": the bytes at ADDR as the accepted writes since forget carried them, memory elsewhere", 2, 2,
     intended},
    {"stats", "stats", "answer the request counters", 0, 0, stats},
    {"written", "written", "answer the accepted writes as 0xADDRESS:LENGTH", 0, 0, written},
    {"faulted", "faulted", "answer how often a fault changed a reply, a write or the link since forget", 0, 0, faulted},
    {"forget", "forget", "zero the request counters, the faults taken effect and the accepted writes", 0, 0, forget},
    {"wire-time", "wire-time on|off", "replies take the time of their bytes at 38400 baud, or none", 1, 1, wireTime},
}};

// Serves all rows of kCountedFaults. It needs a Fault besides the arguments, so it doesn't fit the
// handler type of Command. No argument means a count of 1.
std::string arm(SimRadio& radio, Fault fault, Args args) {
  if (args.size() > 1) return failure("a fault takes at most a count");
  auto count = args.empty() ? std::optional<unsigned>(1) : parseCount(args[0]);
  if (!count) return failure("the count is a number or \"all\"");
  radio.inject(fault, *count);
  return ok();
}

// "at N FAULT [COUNT]": arms FAULT when the Nth request from now arrives.
std::string armAt(SimRadio& radio, Args args) {
  if (args.size() < 2 || args.size() > 3) return failure("usage: at N FAULT [COUNT]");
  auto request = parseNumber(args[0]);
  if (!request || *request == 0) return failure("at wants a request number from 1");
  // The search covers the counted faults alone: "at 3 die" answers "unknown fault die", since die
  // is in the other table.
  auto counted = std::ranges::find(kCountedFaults, args[1], &CountedFault::command);
  if (counted == kCountedFaults.end()) return failure(fmt::format("unknown fault {}", args[1]));
  auto count = args.size() == 3 ? parseCount(args[2]) : std::optional<unsigned>(1);
  if (!count) return failure("the count is a number or \"all\"");
  radio.injectAt(counted->fault, *request, *count);
  return ok();
}

}  // namespace

std::span<const CountedFault> countedFaults() { return kCountedFaults; }

std::optional<unsigned> parseCount(std::string_view text) {
  if (text == "all") return kAlways;
  return parseNumber(text);
}

// The whole text must be one number that fits 32 bits. "0x14060" gives 82016; "12z", a sign, a
// lone "0x" and 4294967296 all give nullopt.
std::optional<std::uint32_t> parseNumber(std::string_view text) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    base = 16;
  }
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<cps::Bytes> parseHex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  cps::Bytes bytes(text.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char* first = text.data() + 2 * i;
    auto [end, error] = std::from_chars(first, first + 2, bytes[i], 16);
    // With "4g" from_chars succeeds after one digit, so a pair counts only when both characters
    // were used. This also turns down a "0x" prefix, whose 'x' is no digit.
    if (error != std::errc() || end != first + 2) return std::nullopt;
  }
  return bytes;
}

std::string runControl(SimRadio& radio, std::string_view line) {
  auto words = splitWords(line);
  if (words.empty()) return failure("empty command");
  Args args = std::span(words).subspan(1);
  // Fault commands are tried first, then "at", then the table, so an entry of kCommands that
  // shared a name with one of these would never be reached.
  for (const CountedFault& counted : kCountedFaults) {
    if (counted.command == words[0]) return arm(radio, counted.fault, args);
  }
  if (words[0] == "at") return armAt(radio, args);
  for (const Command& command : kCommands) {
    if (command.name != words[0]) continue;
    if (args.size() < command.minArgs || args.size() > command.maxArgs) return failure(fmt::format("usage: {}", command.usage));
    return command.run(radio, args);
  }
  return failure(fmt::format("unknown command {}", words[0]));
}

std::string answerTagged(std::string_view line, const std::function<std::string(std::string_view)>& run) {
  const std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos || line[start] != '@') return run(line);
  // A line that is just a tag has no blank after it; min turns npos into the line's length, so
  // `run` gets an empty line and its answer still carries the tag.
  const std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
  const std::string_view tag = line.substr(start, end - start);
  // "@7 get 0x14060 4" keeps "@7" and passes " get 0x14060 4" on; the leading blank does no harm
  // to a `run` that splits words as runControl does.
  return fmt::format("{} {}", tag, run(line.substr(end)));
}

std::string controlHelp() {
  std::string help;
  for (const CountedFault& counted : kCountedFaults) {
    // The inner format joins the command and "[N]" first so that the padding covers both. The
    // longest, "corrupt-credential [N]", has 22 characters and still fits the 23-wide column.
    help += fmt::format("  {:<23} {}\n", fmt::format("{} [N]", counted.command), counted.help);
  }
  help += "  (a fault command arms its fault N times: default 1; \"all\": always; 0: off)\n";
  help += fmt::format("  {:<23} {}\n", "at N FAULT [COUNT]", "arm FAULT [COUNT] times when the Nth request from now arrives");
  for (const Command& command : kCommands) help += fmt::format("  {:<23} {}\n", command.usage, command.help);
  help += "  (\"@TAG COMMAND\" answers \"@TAG ANSWER\", in every mode)\n";
  return help;
}

}  // namespace radiosim
