/*
 * Turns one line of text into a call on the simulated boot loader and returns the reply as text.
 * runBootControl splits the line, finds the first word in kBootCommands and checks the argument
 * count; the handler then parses the values and answers through ok or failure. The same table
 * feeds bootControlHelp, so a command added there is both runnable and documented.
 */
#include "boot_control.hpp"

#include <array>
#include <optional>

#include <fmt/format.h>

#include "control.hpp"
#include "cps/core/digest.hpp"

namespace radiosim {
namespace {

using Args = std::span<const std::string_view>;

struct BootCommand {
  std::string_view name;
  std::string_view usage;
  std::string_view help;
  // Both bounds count the words after the command name.
  std::size_t minArgs;
  std::size_t maxArgs;
  std::string (*run)(SimBootloader&, Args);
};

// No argument means one; an argument that is not a number gives an empty result, which arm reports
// as a failure.
std::optional<unsigned> countOf(Args args) { return args.empty() ? std::optional<unsigned>(1) : parseNumber(args[0]); }

std::string reject(SimBootloader& boot, Args args) {
  auto index = parseNumber(args[0]);
  auto status = args.size() > 1 ? parseNumber(args[1]) : std::optional<std::uint32_t>(SimBootloader::kStatusRejected);
  // The upper bound keeps the cast to one byte exact: 256 would otherwise turn into 0.
  if (!index || !status || *status == 0 || *status > 0xFF) return failure("reject wants a block index and a status 1..255");
  boot.rejectBlock(*index, static_cast<std::uint8_t>(*status));
  return ok();
}

std::string arm(SimBootloader& boot, BootFault fault, Args args) {
  auto count = countOf(args);
  if (!count) return failure("the count is a number");
  boot.inject(fault, *count);
  return ok();
}

std::string noAck(SimBootloader& boot, Args args) { return arm(boot, BootFault::NoAck, args); }
std::string staleAck(SimBootloader& boot, Args args) { return arm(boot, BootFault::StaleAck, args); }

std::string die(SimBootloader& boot, Args args) {
  auto acks = args.empty() ? std::optional<std::uint32_t>(0) : parseNumber(args[0]);
  if (!acks) return failure("die wants a number of acknowledgements");
  boot.dieAfter(*acks);
  return ok();
}

std::string restart(SimBootloader& boot, Args) {
  boot.restart();
  return ok();
}

std::string stats(SimBootloader& boot, Args) {
  BootStats s = boot.stats();
  cps::Bytes image = boot.image();
  return ok(fmt::format("ready={} connects={} blocks={} acks={} rejected={} ignored={} complete={} version={} "
                        "bytes={} sha256={}",
                        s.readyFrames, s.connects, s.blocks, s.acks, s.rejected, s.ignored, s.complete ? 1 : 0,
                        s.connectedVersion.empty() ? "-" : s.connectedVersion, image.size(), cps::digestBytes(image)));
}

// The size is written out and must follow the entries: too many do not compile, too few leave
// blank ones that show up in the help.
constexpr std::array<BootCommand, 6> kBootCommands = {{
    {"reject", "reject INDEX [STATUS]", "answer block INDEX once with STATUS (default 1) instead of taking it", 1, 2,
     reject},
    {"no-ack", "no-ack [N]", "take the next N blocks without acknowledging them", 0, 1, noAck},
    {"stale-ack", "stale-ack [N]", "acknowledge the next N blocks as the block before", 0, 1, staleAck},
    {"die", "die [N]", "the link dies after N more acknowledgements (default 0: now)", 0, 1, die},
    {"restart", "restart", "back to the boot loader after a complete flash", 0, 0, restart},
    {"stats", "stats", "answer the counters and the SHA-256 of the blocks taken", 0, 0, stats},
}};

}  // namespace

std::string runBootControl(SimBootloader& boot, std::string_view line) {
  auto words = splitWords(line);
  if (words.empty()) return failure("empty command");
  // A view into words, which therefore has to live until the handler returns.
  Args args = std::span(words).subspan(1);
  for (const BootCommand& command : kBootCommands) {
    if (command.name != words[0]) continue;
    // Handlers rely on this check: reject reads args[0] without looking, as its minimum is 1.
    if (args.size() < command.minArgs || args.size() > command.maxArgs) return failure(fmt::format("usage: {}", command.usage));
    return command.run(boot, args);
  }
  return failure(fmt::format("unknown command {}", words[0]));
}

std::string bootControlHelp() {
  std::string help;
  // The column of 23 fits the longest usage, "reject INDEX [STATUS]" with 21 characters, so the
  // help texts line up.
  for (const BootCommand& command : kBootCommands) help += fmt::format("  {:<23} {}\n", command.usage, command.help);
  return help;
}

}  // namespace radiosim
