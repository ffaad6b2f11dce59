#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "cps/channels/channel_codec.hpp"
#include "cps/channels/channel_storage.hpp"
#include "sim_link.hpp"
#include "sim_radio.hpp"
#include "ui/commands/bindings.hpp"
#include "ui/core/app.hpp"

namespace {

using ui::Json;

constexpr std::uint32_t kAttributes = 0x11000;
constexpr std::size_t kAttributeBytes = 1024;
constexpr double kBaud = 38400;
constexpr double kBitsPerByte = 10;
// A read request is a 16-byte payload in an 8-byte frame; its reply carries the data
// behind a 12-byte header in the same frame.
constexpr std::size_t kReadRequestBytes = 16 + 8;
constexpr std::size_t kReadReplyOverhead = 12 + 8;

double wireSeconds(std::size_t length) {
  return static_cast<double>(kReadRequestBytes + length + kReadReplyOverhead) * kBitsPerByte / kBaud;
}

// The least time a full grid read can take on the wire: the attribute region in
// 128-byte reads, then every channel block.
double gridReadBound() {
  double seconds = 0;
  for (std::size_t offset = 0; offset < kAttributeBytes; offset += cps::kMaxBlock) seconds += wireSeconds(cps::kMaxBlock);
  for (std::uint32_t address = 0; address < cps::kChannelAreaBytes; address += cps::kMaxBlock) {
    seconds += wireSeconds(cps::channelBlockSize(address));
  }
  return seconds;
}

// Records and attributes of 999 used channels, from address 0 up to the attribute table.
cps::Bytes fullTableImage() {
  cps::Bytes image(kAttributes + kAttributeBytes, 0xFF);
  auto edit = cps::NewChannelTemplate();
  edit.Name = "REPEATER";
  auto record = *cps::applyChannelFields(cps::Bytes(cps::kChannelRecordBytes, 0), nullptr, edit);
  for (int slot = 0; slot < cps::kChannelCount; ++slot) {
    std::ranges::copy(record, image.begin() + slot * cps::kChannelRecordBytes);
    image[kAttributes + slot] = 0x02;
  }
  return image;
}

// Ten renames spread over the table, one per 100 slots.
Json spreadRenames() {
  Json changes = Json::array();
  for (int slot = 1; slot <= cps::kChannelCount; slot += 100) {
    changes.push_back({{"number", slot}, {"source", slot}, {"fields", {{"name", "EDIT" + std::to_string(slot)}}}});
  }
  return changes;
}

Json confirmationsOf(const Json& preview) {
  Json regions = Json::array();
  for (const Json& region : preview["regions"]) {
    regions.push_back(
        {{"id", region["region"]["id"]}, {"token", region["token"]}, {"confirmation", region["confirmation"]}});
  }
  return {{"token", preview["token"]}, {"regions", regions}};
}

// readChannelGrid of a full table at 38400 baud against the bound of the reads it must
// make, then a grid write of ten spread renames counted in blocks written.
void fullGridOverTheWire(benchmark::State& state) {
  auto sim = std::make_shared<radiosim::SimRadio>(radiosim::Options{.wireTime = true});
  if (auto loaded = sim->loadImage(fullTableImage()); !loaded) {
    state.SkipWithError(loaded.error().text().c_str());
    return;
  }
  ui::App app("bench");
  app.configure([&](ui::Dependencies& uses) {
    uses.openSerial = [sim](std::string_view) -> cps::Result<cps::OpenedSerial> {
      return cps::OpenedSerial{radiosim::SimLink::plugInto(sim), []() -> cps::Result<void> { return {}; }};
    };
  });
  app.configure([&](ui::Dependencies& uses) {
    uses.events = [](std::string_view, const Json&) -> cps::Result<void> { return {}; };
  });
  ui::CommandTable commands = ui::Bindings(app);
  auto call = [&](const std::string& command, const Json& args) {
    auto result = commands.at(command)(cps::Context::background(), args);
    if (!result) state.SkipWithError((command + ": " + result.error().text()).c_str());
    return result ? *result : Json();
  };
  if (call("connectRadio", {{"port", "/dev/ttyACM0"}}).is_null()) return;

  Json grid;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    grid = call("readChannelGrid", Json::object());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    state.SetIterationTime(took.count());
    state.counters["readToWireBound"] = took.count() / gridReadBound();
  }
  if (grid.is_null() || grid["channels"].size() != static_cast<std::size_t>(cps::kChannelCount)) {
    state.SkipWithError("the grid read did not return 999 channels");
    return;
  }

  Json preview = call("previewChannelGrid", {{"token", grid["token"]}, {"changes", spreadRenames()}});
  if (preview.is_null()) return;
  sim->resetStats();
  if (call("writeRegionTransaction", confirmationsOf(preview)).is_null()) return;
  double channelBlocks = 0;
  for (const auto& block : sim->writeLog()) channelBlocks += block.address < cps::kChannelAreaBytes ? 1 : 0;
  state.counters["blocksWritten"] = static_cast<double>(sim->writeLog().size());
  state.counters["channelBlocksWritten"] = channelBlocks;
  state.counters["wireBoundSeconds"] = gridReadBound();
}

BENCHMARK(fullGridOverTheWire)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
