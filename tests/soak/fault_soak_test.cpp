// A seeded soak against the radio-sim program: operations drawn at random through the
// program's --stdio commands while the radio injects a fault at a random request of each.
// After every operation the radio's memory is held against what the program said, and
// the program must still work. TALVEX_SOAK_SEED and TALVEX_SOAK_OPERATIONS choose the run.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "confirmations.hpp"
#include "cps/memory/memory_map.hpp"
#include "cps/core/digest.hpp"
#include "patterned_bytes.hpp"
#include "soak_edits.hpp"
#include "soak_outcomes.hpp"
#include "soak_radio.hpp"
#include "stdio_client.hpp"

namespace {

using testing_support::CpsProgram;
using testing_support::Json;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// What the soak watches of the memory window: the channel records and every
// configuration region it touches.
constexpr std::uint32_t kWatchFirst = 0;
constexpr std::uint32_t kWatchEnd = 0x32000;
constexpr std::uint32_t kWindow = 0x1FF000;

struct Span {
  std::uint32_t address;
  std::size_t size;
};

struct Region {
  std::string id;
  std::string name;
  std::uint32_t address;
  std::size_t size;
};
// The regions that transactions and reads draw from.
const std::vector<Region> kRegions = {
    {"general", "通用设置", 0x13000, 296},
    {"scan", "扫描列表", 0x16000, 4096},
    {"messages", "预置短消息", 0x2E000, 16384},
};


unsigned environmentNumber(const char* name, unsigned fallback) {
  const char* text = std::getenv(name);
  return text == nullptr || *text == '\0' ? fallback : static_cast<unsigned>(std::strtoul(text, nullptr, 10));
}

// A memory image of the watched range, as the radio holds it.
struct Snapshot {
  Bytes bytes;
  Bytes at(std::uint32_t address, std::size_t size) const {
    auto first = bytes.begin() + (address - kWatchFirst);
    return Bytes(first, first + static_cast<std::ptrdiff_t>(size));
  }
};

// A channel record: 64 bytes a slot from address 0, its name in 16 zero-padded bytes at 24.
constexpr std::size_t kRecordBytes = 64;
constexpr std::size_t kNameOffset = 24;
constexpr std::size_t kNameBytes = 16;
std::uint32_t recordAddress(int slot) { return static_cast<std::uint32_t>(slot - 1) * kRecordBytes; }

enum class Operation {
  Transaction,
  Read,
  Backup,
  Restore,
  GridEdit,
  Flash,
  StartupPassword,
  Export,
  Settings,
  Vfo,
  List,
  Resource,
  Picture
};
constexpr std::array<std::string_view, 13> kOperationNames = {
    "transaction", "read",     "backup", "restore", "grid-edit", "flash",  "startup-password",
    "export",      "settings", "vfo",    "list",    "resource",  "picture"};
constexpr std::uint32_t kStartupPassword = 0x17000;
// The start-up picture's container and the first sector of the resource window, outside
// the watched range.
constexpr Span kPicture = {0x45000, 1032};
constexpr Span kResource = {0x50000, 4096};
// The pictures a picture write alternates between.
const std::array<std::string_view, 2> kPictureFiles = {"magick-1bit-128x64.bmp", "magick-8bit-200x100.bmp"};

// A fault of the radio, armed at a request of the operation.
struct FaultKind {
  std::string_view name;
  // The control line arming it at request `at` (empty: no fault).
  std::string (*arm)(unsigned at);
  // The link dies, so the radio comes back as a new process.
  bool kills = false;
};
const std::vector<FaultKind> kFaults = {
    {"none", [](unsigned) { return std::string(); }},
    {"drop", [](unsigned at) { return fmt::format("at {} drop", at); }},
    {"corrupt-crc", [](unsigned at) { return fmt::format("at {} corrupt-crc", at); }},
    {"wrong-trailer", [](unsigned at) { return fmt::format("at {} wrong-trailer", at); }},
    {"garbage", [](unsigned at) { return fmt::format("at {} garbage", at); }},
    {"other-id", [](unsigned at) { return fmt::format("at {} other-id", at); }},
    {"late-reply", [](unsigned at) { return fmt::format("at {} late-reply", at); }},
    {"stuck-write", [](unsigned at) { return fmt::format("at {} stuck-writes", at); }},
    {"silent", [](unsigned at) { return fmt::format("at {} drop all", at); }},
    {"link-dies", [](unsigned at) { return fmt::format("die {}", at); }, true},
    {"credential-lost", [](unsigned at) { return fmt::format("at {} reject-credential", at); }},
    {"credential-altered", [](unsigned at) { return fmt::format("at {} corrupt-credential", at); }},
};

// The boot loader's faults, armed at a block of the flash.
constexpr std::size_t kBootBlock = 256;
const std::vector<FaultKind> kBootFaults = {
    {"none", [](unsigned) { return std::string(); }},
    {"boot-reject", [](unsigned block) { return fmt::format("reject {}", block); }},
    {"boot-no-ack", [](unsigned) { return std::string("no-ack"); }},
    {"boot-stale-ack", [](unsigned) { return std::string("stale-ack"); }},
    {"boot-dies", [](unsigned block) { return fmt::format("die {}", block + 1); }, true},
};

class FaultSoak : public testing_support::StdioProgramTest {
 protected:
  void SetUp() override {
    StdioProgramTest::SetUp();
    seed = environmentNumber("TALVEX_SOAK_SEED", 1);
    operations = environmentNumber("TALVEX_SOAK_OPERATIONS", 40);
    random.seed(seed);
    // The demonstration radio's channels, and patterned configuration regions.
    sim.emplace(std::vector<std::string>{"--demo"});
    unsigned patternSeed = 1;
    for (const Region& region : kRegions) {
      sim->setBytes(region.address, testing_support::patternedBytes(region.size, patternSeed++));
    }
    const Bytes attributes = radioBytes(cps::kAttributesAddress, 999);
    for (std::size_t slot = 1; slot <= attributes.size() && usedSlots.size() < 8; ++slot) {
      if (attributes[slot - 1] != 0xFF) usedSlots.push_back(static_cast<int>(slot));
    }
    ASSERT_FALSE(usedSlots.empty());
    program.emplace(cacheDir);
    connect();
  }

  void TearDown() override {
    program.reset();
    boot.reset();
    sim.reset();
    StdioProgramTest::TearDown();
  }

  void startRadio(const Bytes& image) {
    const fs::path file = cacheDir / "radio.bin";
    testing_support::writeBytes(file, image);
    sim.reset();
    sim.emplace(std::vector<std::string>{"--image", file.string()});
  }

  void connect() {
    Json reply = ask("connectRadio", {{"port", sim->ptyPath()}});
    if (!reply.contains("result")) throw soak::Lost("the program does not connect to the radio: " + reply.dump());
  }

  // The program's answer to one command; a call it never answers stops the soak.
  Json ask(const std::string& command, const Json& args = Json::object()) {
    Json reply = program->await(program->send(command, args));
    if (!reply.contains("result") && !reply.contains("error")) {
      throw soak::Lost(fmt::format("the program did not answer {}: {}", command, reply.dump()));
    }
    if (reply.contains("error")) lastError = reply["error"].value("message", reply["error"].dump());
    return reply;
  }

  // The answer to a command whose file dialogs are all answered with `path`.
  Json askWithFile(const std::string& command, const Json& args, const fs::path& path) {
    program->chooseFile(path);
    Json reply = ask(command, args);
    program->dialogAnswer = nullptr;
    return reply;
  }

  Bytes radioBytes(std::uint32_t address, std::size_t size) { return sim->bytes(address, size); }
  Snapshot snapshot() { return {radioBytes(kWatchFirst, kWatchEnd - kWatchFirst)}; }

  std::size_t draw(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random); }

  // Requests the radio saw since the last call.
  unsigned requestsSinceLast() {
    std::string stats = sim->control("stats");
    unsigned total = 0;
    for (const char* key : {"handshakes=", "reads=", "writes="}) {
      auto at = stats.find(key);
      if (at != std::string::npos) total += static_cast<unsigned>(std::stoul(stats.substr(at + std::strlen(key))));
    }
    sim->require("forget");
    return total;
  }

  // The region's bytes with a few of them changed.
  Bytes edited(const Region& region, const Snapshot& now) {
    Bytes bytes = now.at(region.address, region.size);
    const std::size_t edits = 1 + draw(4);
    for (std::size_t i = 0; i < edits; ++i) bytes[draw(bytes.size())] ^= static_cast<std::uint8_t>(1 + draw(255));
    return bytes;
  }

  // Runs one operation and returns its verdict; `before` is the memory when it started.
  soak::Verdict run(Operation operation, const Snapshot& before) {
    switch (operation) {
      case Operation::Transaction: return transaction(before);
      case Operation::Read: return read(before);
      case Operation::Backup: return backup(before);
      case Operation::Restore: return restore(before);
      case Operation::GridEdit: return gridEdit(before);
      case Operation::Flash: return flash(before);
      case Operation::StartupPassword: return startupPassword(before);
      case Operation::Export: return exportFile(before);
      case Operation::Settings: return edit(before, soak::settingsEdit(drawer()));
      case Operation::Vfo: return edit(before, soak::vfoEdit(drawer()));
      case Operation::List: return edit(before, soak::listEdit(drawer(), usedSlots));
      case Operation::Resource: return resource(before);
      case Operation::Picture: return picture(before);
    }
    return soak::Verdict::mismatch("unknown operation");
  }

  soak::Draw drawer() {
    return [this](std::size_t n) { return draw(n); };
  }

  // A region the operation writes: where, as it was and as the program previewed it
  // (its SHA-256; empty when the operation names none).
  struct Written {
    std::string name;
    Span span;
    Bytes before;
    std::string sha256;
  };

  Bytes heldAt(const Snapshot& snap, Span span) {
    const bool watched = span.address >= kWatchFirst && span.address + span.size <= kWatchEnd;
    return watched ? snap.at(span.address, span.size) : radioBytes(span.address, span.size);
  }

  // The regions of a transaction preview.
  std::vector<Written> previewed(const Json& staged, const Snapshot& before) {
    std::vector<Written> regions;
    if (!staged.contains("result")) return regions;
    for (const Json& region : staged["result"]["regions"]) {
      const Span span{region["region"]["address"].get<std::uint32_t>(), region["region"]["size"].get<std::size_t>()};
      regions.push_back({region["region"]["name"], span, heldAt(before, span), region["sha256"]});
    }
    return regions;
  }

  // Ends the operation and judges its answer: each region's target is what the program
  // sent the radio for it (its old bytes where it sent nothing), and a success must hold
  // exactly what was previewed.
  soak::Verdict judgeWritten(const Json& reply, const std::vector<Written>& regions, const Snapshot& before) {
    std::vector<Bytes> sent;
    for (const Written& region : regions) sent.push_back(sim->intended(region.span.address, region.span.size));
    settle();
    Snapshot after = snapshot();
    std::vector<soak::RegionState> states;
    std::vector<Span> spans;
    for (std::size_t i = 0; i < regions.size(); ++i) {
      const Written& region = regions[i];
      states.push_back({region.name, region.before, sent[i], heldAt(after, region.span)});
      if (region.span.address + region.span.size <= kWatchEnd) spans.push_back(region.span);
      if (reply.contains("result") && !region.sha256.empty() && cps::digestBytes(states.back().after) != region.sha256) {
        return soak::Verdict::mismatch(region.name + " does not hold what was previewed");
      }
    }
    return soak::judgeTransaction(reply, states, untouchedOutside(before, after, spans));
  }

  // Previews and writes a table edit; once written, the program's read of the table shows it.
  soak::Verdict edit(const Snapshot& before, const soak::Edit& change) {
    armFault();
    Json staged = ask(change.preview, change.previewArgs);
    const std::vector<Written> regions = previewed(staged, before);
    Json reply = staged.contains("result") ? ask("writeRegionTransaction", testing_support::confirmationsOf(staged["result"]))
                                           : staged;
    soak::Verdict verdict = judgeWritten(reply, regions, before);
    // A dead link is read again only after the radio comes back.
    if (verdict.outcome != soak::Outcome::Succeeded || fault->kills) return verdict;
    Json read = ask(change.read, change.readArgs);
    if (!read.contains("result")) return soak::Verdict::mismatch(change.read + " failed after the write: " + read.dump());
    if (auto wrong = change.shows(read["result"])) return soak::Verdict::mismatch(change.kind + ": " + *wrong);
    return verdict;
  }

  // Writes a resource file after the backup made for it; a write stopped partway names
  // that backup, which must be whole. Half the faults land anywhere from the choice on,
  // which mostly means in the backup's reads of the whole radio; the other half in the
  // write after the backup.
  soak::Verdict resource(const Snapshot& before) {
    const Bytes bytes = testing_support::patternedBytes(kResource.size, static_cast<unsigned>(100 + draw(1000)));
    const fs::path file = cacheDir / "soak.ZK";
    const fs::path backupFile = cacheDir / "before-resource.json";
    testing_support::writeBytes(file, bytes);
    fs::remove(backupFile);
    const std::vector<Written> regions = {
        {"资源", kResource, radioBytes(kResource.address, kResource.size), cps::digestBytes(bytes)}};
    const bool inWrite = draw(2) == 0;
    // Staged before any fault is armed, the file and its backup must be taken.
    fault = &kFaults[0];
    if (!inWrite) armFault();
    Json reply = askWithFile("chooseResource", Json::object(), file);
    const std::string confirmation = reply.contains("result") ? reply["result"].value("confirmation", "") : "";
    if (reply.contains("result")) reply = askWithFile("backupBeforeResource", Json::object(), backupFile);
    if (inWrite) armFault(kResourceWritePlace);
    if (reply.contains("result")) {
      reply = ask("writeResource", {{"backupDigest", reply["result"]["backup"]["sha256"]}, {"confirmation", confirmation}});
    }
    soak::Verdict verdict = judgeWritten(reply, regions, before);
    fs::remove(file);
    if (verdict.outcome != soak::Outcome::Partial) return verdict;
    const std::string message = reply["error"].value("message", "");
    if (message.find(backupFile.string()) == std::string::npos) {
      return soak::Verdict::mismatch("a stopped resource write does not name its backup: " + message);
    }
    Json saved = Json::parse(testing_support::readFile(backupFile), nullptr, false);
    if (saved.is_discarded() || !saved.contains("regions")) return soak::Verdict::mismatch("the backup a stopped resource write names is not whole");
    return verdict;
  }

  // Writes the start-up picture chosen from a file.
  soak::Verdict picture(const Snapshot& before) {
    const fs::path file = fs::path(TEST_FIXTURES_DIR) / "bmp" / kPictureFiles[pictures++ % kPictureFiles.size()];
    armFault();
    Json reply = askWithFile("choosePicture", Json::object(), file);
    std::vector<Written> regions;
    if (reply.contains("result")) {
      regions.push_back({"开机图", kPicture, radioBytes(kPicture.address, kPicture.size), reply["result"]["containerSha256"]});
      reply = ask("writePicture", {{"confirmation", reply["result"]["confirmation"]}});
    }
    return judgeWritten(reply, regions, before);
  }

  soak::Verdict transaction(const Snapshot& before) {
    std::vector<std::pair<const Region*, Bytes>> targets;
    for (const Region& region : kRegions) {
      if (draw(2) == 0) targets.emplace_back(&region, edited(region, before));
    }
    if (targets.empty()) targets.emplace_back(&kRegions[0], edited(kRegions[0], before));
    Json regions = Json::object();
    for (const auto& [region, bytes] : targets) regions[region->id] = cps::encodeBase64(bytes);

    armFault();
    Json staged = ask("previewRegionTransaction", {{"regions", regions}});
    Json reply = staged.contains("result")
                     ? ask("writeRegionTransaction", testing_support::transactionConfirmations(staged["result"]))
                     : staged;
    settle();
    Snapshot after = snapshot();
    std::vector<soak::RegionState> states;
    for (const auto& [region, bytes] : targets) {
      states.push_back({region->name, before.at(region->address, region->size), bytes,
                        after.at(region->address, region->size)});
    }
    std::vector<Span> spans;
    for (const auto& [region, bytes] : targets) spans.push_back({region->address, region->size});
    return soak::judgeTransaction(reply, states, untouchedOutside(before, after, spans));
  }

  // Renames a channel in the grid; only its record may change, and to exactly the renamed record.
  soak::Verdict gridEdit(const Snapshot& before) {
    const int slot = usedSlots[draw(usedSlots.size())];
    const std::string name = fmt::format("SOAK{}", draw(1000));
    const std::uint32_t address = recordAddress(slot);
    Bytes target = before.at(address, kRecordBytes);
    std::fill_n(target.begin() + kNameOffset, kNameBytes, 0);
    std::ranges::copy(name, target.begin() + kNameOffset);
    armFault();
    Json reply = ask("readChannelGrid");
    if (reply.contains("result")) {
      Json changes = Json::array({{{"number", slot}, {"source", slot}, {"fields", {{"name", name}}}}});
      reply = ask("previewChannelGrid", {{"token", reply["result"]["token"]}, {"changes", changes}});
    }
    std::string recordsName;
    if (reply.contains("result")) {
      for (const Json& region : reply["result"]["regions"]) {
        if (region["region"]["id"] == "channels") recordsName = region["region"].value("name", "");
      }
      reply = ask("writeRegionTransaction", testing_support::confirmationsOf(reply["result"]));
    }
    settle();
    Snapshot after = snapshot();
    std::vector<soak::RegionState> states = {
        {recordsName, before.at(address, target.size()), target, after.at(address, target.size())}};
    return soak::judgeTransaction(reply, states, untouchedOutside(before, after, {{address, target.size()}}));
  }

  // Flashes the test firmware through the boot loader while it rejects a block, leaves
  // blocks unacknowledged, acknowledges the block before or dies; a flash that stops
  // must leave the boot loader incomplete and keep the firmware for a repeat that works.
  soak::Verdict flash(const Snapshot& before) {
    // Every flash meets a radio just switched on into its boot loader: nothing an earlier
    // flash left there (a whole image, a fault it never reached, a dead link) carries over.
    startBootLoader();
    if (confirmation.empty()) confirmation = chooseFirmware();
    if (confirmation.empty()) return soak::Verdict::mismatch("the test firmware is not accepted");
    fault = &kBootFaults[draw(kBootFaults.size())];
    const std::string line = fault->arm(static_cast<unsigned>(draw(firmwareBlocks)));
    if (!line.empty()) boot->require(line);
    Json reply = ask("flashFirmware", {{"port", boot->ptyPath()}, {"confirmation", confirmation}});
    if (snapshot().bytes != before.bytes) return soak::Verdict::mismatch("a flash changed the radio's memory");
    const bool complete = boot->control("stats").find(" complete=1 ") != std::string::npos;
    if (reply.contains("result")) {
      confirmation.clear();
      if (!complete || !flashedAsFirmware()) return soak::Verdict::mismatch("a flash said done but the boot loader holds otherwise");
      return soak::Verdict::succeeded();
    }
    if (complete) return soak::Verdict::mismatch("a flash that failed had every block taken: " + reply.dump());
    // The stopped flash keeps the firmware: the repeat, after the radio is switched off
    // and on into its boot loader as the program asks, must finish.
    startBootLoader();
    Json again = ask("flashFirmware", {{"port", boot->ptyPath()}, {"confirmation", confirmation}});
    confirmation.clear();
    if (!again.contains("result") || !flashedAsFirmware()) {
      return soak::Verdict::mismatch("the repeat of a stopped flash did not finish: " + again.dump());
    }
    return soak::Verdict::failedUnchanged();
  }

  // Changes the start-up password: the credential block holds the new one, or the old
  // one when the failure says nothing changed.
  soak::Verdict startupPassword(const Snapshot& before) {
    const auto value = static_cast<std::uint32_t>(100000 + draw(900000));
    Bytes target(4);
    cps::LeView(target).setU32(0, value);
    armFault();
    Json reply = ask("changeStartupPassword", {{"password", std::to_string(value)}});
    settle();
    Snapshot after = snapshot();
    std::vector<soak::RegionState> states = {
        {"开机密码", before.at(kStartupPassword, 4), target, after.at(kStartupPassword, 4)}};
    return soak::judgeTransaction(reply, states, untouchedOutside(before, after, {{kStartupPassword, 4}}));
  }

  void startBootLoader() {
    boot.reset();
    boot.emplace(std::vector<std::string>{"--boot-loader"});
  }

  std::string chooseFirmware() {
    Json chosen = askWithFile("chooseFirmware", Json::object(), TEST_FIRMWARE_CONTAINER);
    return chosen.contains("result") ? chosen["result"].value("confirmation", "") : "";
  }

  // The boot loader took the firmware's bytes, padded to whole blocks.
  bool flashedAsFirmware() {
    const std::string stats = boot->control("stats");
    for (std::uint8_t pad : {0x00, 0xFF}) {
      Bytes padded = firmware;
      padded.resize(firmwareBlocks * kBootBlock, pad);
      if (stats.find(" complete=1 ") != std::string::npos &&
          stats.find("sha256=" + cps::digestBytes(padded)) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  soak::Verdict read(const Snapshot& before) {
    const Region& region = kRegions[draw(kRegions.size())];
    armFault();
    Json reply = ask("readRegion", {{"id", region.id}});
    settle();
    Snapshot after = snapshot();
    if (after.bytes != before.bytes) return soak::Verdict::mismatch("a read changed the radio's memory");
    if (!reply.contains("result")) return soak::Verdict::failedUnchanged();
    auto data = cps::decodeBase64("read", reply["result"].value("dataBase64", ""));
    if (!data || *data != before.at(region.address, region.size)) {
      return soak::Verdict::mismatch(fmt::format("a read of {} answered bytes the radio does not hold", region.id));
    }
    return soak::Verdict::succeeded();
  }

  soak::Verdict backup(const Snapshot& before) {
    const fs::path file = cacheDir / fmt::format("backup-{}.json", ++backups);
    const auto filesBefore = filesHere();
    armFault();
    Json reply = askWithFile("saveBackup", {{"includeChannels", false}, {"includeResources", false}}, file);
    settle();
    Snapshot after = snapshot();
    if (after.bytes != before.bytes) return soak::Verdict::mismatch("a backup changed the radio's memory");
    if (!reply.contains("result")) {
      if (filesHere() != filesBefore) return soak::Verdict::mismatch("a failed backup left a file behind");
      return soak::Verdict::failedUnchanged();
    }
    Json saved = Json::parse(testing_support::readFile(file), nullptr, false);
    if (saved.is_discarded() || !saved.contains("regions")) return soak::Verdict::mismatch("the saved backup does not parse");
    for (const Json& region : saved["regions"]) {
      const std::uint32_t address = region["address"];
      const std::size_t size = region["size"];
      auto data = cps::decodeBase64("backup", region["data"].get<std::string>());
      const Bytes held = address >= kWatchFirst && address + size <= kWatchEnd ? before.at(address, size)
                                                                              : radioBytes(address, size);
      if (!data || *data != held) return soak::Verdict::mismatch(fmt::format("the backup's {} is not the radio's", region["id"].get<std::string>()));
    }
    // Only the latest backup is restored: older ones would only fill the disk on a long run.
    if (!lastBackup.empty()) fs::remove(lastBackup);
    lastBackup = file;
    lastBackupRegions = saved["regions"];
    return soak::Verdict::succeeded();
  }

  // Exports the channels as CSV or the radio as DAT: a success leaves the whole file it
  // names, a failure no file at all. The CSV is of the common layout: the official one
  // refuses the demonstration radio's SSB channel whatever the radio does.
  soak::Verdict exportFile(const Snapshot& before) {
    const bool csv = draw(2) == 0;
    const fs::path file = cacheDir / (csv ? "export.csv" : "export.dat");
    fs::remove(file);
    const auto filesBefore = filesHere();
    armFault();
    // The export may fail before it asks for a file name.
    Json reply = askWithFile(csv ? "exportChannelCSV" : "exportDAT", csv ? Json{{"layout", "common"}} : Json::object(), file);
    settle();
    if (snapshot().bytes != before.bytes) return soak::Verdict::mismatch("an export changed the radio's memory");
    if (!reply.contains("result")) {
      if (filesHere() != filesBefore) return soak::Verdict::mismatch("a failed export left a file behind: " + reply.dump());
      return soak::Verdict::failedUnchanged();
    }
    std::error_code error;
    const auto size = fs::file_size(file, error);
    if (error || size == 0 || size != reply["result"].value("bytes", std::uintmax_t{0}) ||
        cps::digestBytes(testing_support::readBytes(file)) != reply["result"].value("sha256", "")) {
      return soak::Verdict::mismatch("an export said done but its file is not whole: " + reply.dump());
    }
    fs::remove(file);
    return soak::Verdict::succeeded();
  }

  soak::Verdict restore(const Snapshot& before) {
    Json chosen = askWithFile("chooseBackup", Json::object(), lastBackup);
    if (!chosen.contains("result")) return soak::Verdict::mismatch("a backup the program saved is not accepted back");
    const std::string confirmation = chosen["result"]["restoreConfirmation"];
    armFault();
    Json reply = ask("restoreBackup", {{"confirmation", confirmation}});
    settle();
    Snapshot after = snapshot();
    std::vector<soak::RegionState> states;
    std::vector<Span> spans;
    for (const Json& region : lastBackupRegions) {
      const std::uint32_t address = region["address"];
      const std::size_t size = region["size"];
      if (address < kWatchFirst || address + size > kWatchEnd) continue;
      spans.push_back({address, size});
      states.push_back({region["id"], before.at(address, size),
                        cps::decodeBase64("backup", region["data"].get<std::string>()).value_or(Bytes{}),
                        after.at(address, size)});
    }
    soak::Verdict verdict = soak::judgeRestore(reply, states, untouchedOutside(before, after, spans));
    if (verdict.outcome != soak::Outcome::Partial) return verdict;
    // The message says the backup is still chosen: restoring again must finish the job.
    sim->require("clear");
    reviveIfDead();
    Json again = ask("restoreBackup", {{"confirmation", confirmation}});
    if (!again.contains("result")) return soak::Verdict::mismatch("restoring again after an interrupted restore failed: " + again.dump());
    Snapshot finished = snapshot();
    for (const soak::RegionState& state : states) {
      const Span& span = spans[static_cast<std::size_t>(&state - states.data())];
      if (finished.at(span.address, span.size) != state.target) {
        return soak::Verdict::mismatch("a repeated restore did not put the backup back in " + state.name);
      }
    }
    return verdict;
  }

  std::set<fs::path> filesHere() const {
    std::set<fs::path> files;
    for (const auto& entry : fs::directory_iterator(cacheDir)) files.insert(entry.path().filename());
    return files;
  }

  // True when the watched memory outside `spans` is as before.
  static bool untouchedOutside(const Snapshot& before, const Snapshot& after, const std::vector<Span>& spans) {
    Bytes a = before.bytes;
    Bytes b = after.bytes;
    for (const Span& span : spans) {
      std::fill_n(a.begin() + (span.address - kWatchFirst), span.size, 0);
      std::fill_n(b.begin() + (span.address - kWatchFirst), span.size, 0);
    }
    return a == b;
  }

  // Arms a fault drawn at random at a request of the operation; `place` is where in
  // `longest` the operation's length is kept, by default its kind's.
  void armFault(std::optional<std::size_t> place = std::nullopt) {
    fault = &kFaults[draw(kFaults.size())];
    faultPlace = place.value_or(static_cast<std::size_t>(current));
    requestsSinceLast();
    const unsigned span = std::max(1u, longest[faultPlace]);
    const std::string line = fault->arm(1 + static_cast<unsigned>(draw(span)));
    if (!line.empty()) sim->require(line);
  }

  // Ends the operation's fault: nothing armed is left for the next one.
  void settle() {
    sim->require("clear");
    stray = strayWrites();
    reached = sim->control("faulted") != "ok 0";
    const unsigned requests = requestsSinceLast();
    if (fault->name == "none") {
      auto& known = longest[faultPlace];
      known = std::max(known, requests);
    }
  }

  // The writes the radio took since the last "forget" outside the watched range and the
  // picture and resource spans, which no operation writes, as "0xADDRESS:LENGTH" words.
  std::string strayWrites() {
    const std::string written = sim->control("written");
    std::string found;
    for (std::size_t at = written.find(" 0x"); at != std::string::npos; at = written.find(" 0x", at + 1)) {
      const std::string word = written.substr(at + 1, written.find(' ', at + 1) - at - 1);
      const auto address = static_cast<std::uint32_t>(std::stoul(word, nullptr, 16));
      const std::size_t length = std::stoul(word.substr(word.find(':') + 1));
      const auto inside = [&](Span span) { return address >= span.address && address + length <= span.address + span.size; };
      if (!inside({kWatchFirst, kWatchEnd - kWatchFirst}) && !inside(kPicture) && !inside(kResource)) found += " " + word;
    }
    return found;
  }

  // A dead link ends the radio's terminal: the radio comes back, memory kept, on a new one.
  void reviveIfDead() {
    if (!fault->kills || current == Operation::Flash) return;
    Bytes image = radioBytes(0, kWindow);
    startRadio(image);
    ask("disconnectRadio");
    connect();
  }

  // The program still works: the next read answers what the radio holds, after at most
  // one reconnection.
  std::optional<std::string> stillUsable() {
    reviveIfDead();
    const Region& region = kRegions[0];
    const Bytes held = radioBytes(region.address, region.size);
    for (int attempt = 0; attempt < 2; ++attempt) {
      Json reply = ask("readRegion", {{"id", region.id}});
      if (reply.contains("result") &&
          cps::decodeBase64("read", reply["result"].value("dataBase64", "")).value_or(Bytes{}) == held) {
        return std::nullopt;
      }
      ask("disconnectRadio");
      connect();
    }
    return "the program does not read the radio again after the fault";
  }

  unsigned seed = 1;
  unsigned operations = 40;
  std::mt19937_64 random;
  std::optional<soak::Radio> sim;
  std::optional<CpsProgram> program;
  const FaultKind* fault = &kFaults[0];
  Operation current = Operation::Read;
  // The most requests an operation of each kind took without a fault, and a resource
  // write after its backup: where faults land.
  static constexpr std::size_t kResourceWritePlace = kOperationNames.size();
  std::array<unsigned, kOperationNames.size() + 1> longest = [] {
    std::array<unsigned, kOperationNames.size() + 1> start{};
    start.fill(8);
    return start;
  }();
  std::size_t faultPlace = 0;
  unsigned pictures = 0;
  unsigned backups = 0;
  std::vector<int> usedSlots;
  std::optional<soak::Radio> boot;
  std::string confirmation;
  const Bytes firmware = testing_support::readBytes(TEST_FIRMWARE_RAW);
  const std::size_t firmwareBlocks = (firmware.size() + kBootBlock - 1) / kBootBlock;
  fs::path lastBackup;
  Json lastBackupRegions;
  // The message of the last failure the program answered.
  std::string lastError;
  // Writes of the last operation where none may land.
  std::string stray;
  // The last operation's fault took effect.
  bool reached = false;
};

TEST_F(FaultSoak, EveryOutcomeMatchesTheRadiosMemory) {
  soak::Table table;
  std::vector<std::string> mismatches;
  // TALVEX_SOAK_TRACE names a file that gets one line an operation: its outcome and what the program said.
  std::optional<std::ofstream> trace;
  if (const char* path = std::getenv("TALVEX_SOAK_TRACE"); path != nullptr && *path != '\0') trace.emplace(path);
  for (unsigned n = 0; n < operations; ++n) {
    current = static_cast<Operation>(draw(kOperationNames.size()));
    if (current == Operation::Restore && lastBackup.empty()) current = Operation::Backup;
    const Snapshot before = snapshot();
    lastError.clear();
    stray.clear();
    reached = false;
    soak::Verdict verdict = run(current, before);
    if (!stray.empty() && verdict.outcome != soak::Outcome::Mismatch) {
      verdict = soak::Verdict::mismatch("the radio took writes outside every region the soak knows:" + stray);
    }
    const std::string said = lastError;
    // The boot loader's faults always meet a block of the flash.
    if (current == Operation::Flash) reached = fault->name != "none";
    if (!reached && (verdict.outcome == soak::Outcome::FailedUnchanged || verdict.outcome == soak::Outcome::Partial)) {
      verdict = soak::Verdict::mismatch("it failed though no fault took effect: " + said);
    }
    if (auto broken = stillUsable(); broken && verdict.outcome != soak::Outcome::Mismatch) {
      verdict = soak::Verdict::mismatch(*broken);
    }
    if (trace) {
      *trace << fmt::format("#{} {} × {}: {} {}\n", n, kOperationNames[static_cast<std::size_t>(current)], fault->name,
                            soak::outcomeName(verdict.outcome), verdict.detail.empty() ? said : verdict.detail);
    }
    table.add(kOperationNames[static_cast<std::size_t>(current)], fault->name, verdict.outcome,
              fault->name != "none" && !reached);
    if (verdict.outcome == soak::Outcome::Mismatch) {
      mismatches.push_back(fmt::format("#{} {} × {}: {}", n, kOperationNames[static_cast<std::size_t>(current)],
                                       fault->name, verdict.detail));
    }
  }
  std::cout << fmt::format("fault soak: seed {}, {} operations\n", seed, operations) << table.render();
  for (const std::string& mismatch : mismatches) ADD_FAILURE() << mismatch;
}

}  // namespace
