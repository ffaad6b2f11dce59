// Channel CSV import and export through the program over --stdio, against the
// radio-sim program; files are chosen through the stdio shell's dialog lines.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "channel_record.hpp"
#include "confirmations.hpp"
#include "cps/memory/memory_map.hpp"
#include "cps/text/iconv_codec.hpp"
#include "stdio_client.hpp"

namespace {

using testing_support::channelRecord;
using testing_support::confirmationsOf;
using testing_support::CpsProgram;
using testing_support::hexOf;
using testing_support::RadioSim;
using testing_support::writeBytes;
using ::testing::Contains;
using ::testing::ElementsAre;
using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;


// The 22 columns of the official layout. It ends with CRLF, so a test can append data rows to it
// directly.
const std::string kHeader =
    "序号,名称,接收频率[MHZ],发射频率[MHZ],亚音编码类型,亚音编码,亚音解码类型,亚音解码,带宽,功率,繁忙禁发,扫描列表,"
    "Demode,倒频,静噪,加密,信令解码,PTTID,信令系统,信标源,APRS PTT控制,APRS发射信道\r\n";

// The string literals here are UTF-8. The codec takes the target encoding first and the source
// encoding second.
std::string gb18030(const std::string& text) {
  return cps::IconvCodec::open("GB18030", "UTF-8").value().convert(text).value();
}

// Output of a command line, or nothing when it fails.
std::optional<std::string> commandOutput(const std::string& command) {
  // popen captures standard output only. The deleter closes the pipe if an exception leaves the
  // function early.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return std::nullopt;
  std::string out;
  char chunk[4096];
  while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe.get())) out.append(chunk, n);
  // The pipe is released from the pointer first, so that pclose runs once and its status can be
  // checked. A non-zero status, such as the shell's 127 for a missing command, discards whatever
  // was read.
  if (::pclose(pipe.release()) != 0) return std::nullopt;
  return out;
}

// Runs a Python program with the csv module on `path`.
std::optional<std::string> python(const std::string& program, const fs::path& path) {
  // The shell sees the program in single quotes and the path without quotes. A program passed here
  // therefore must not contain a single quote, nor the path a space. The scripts use double
  // quotes, and find the path in sys.argv[1].
  return commandOutput("python3 -c '" + program + "' " + path.string());
}

// The file's rows as Python's csv module reads them (`reader`: csv.reader or csv.DictReader).
std::optional<Json> pythonRows(const fs::path& path, const std::string& reader = "csv.reader") {
  // "utf-8-sig" drops a byte-order mark when there is one and also reads a file without one, so
  // both layouts can go through here. newline="" leaves the line ends to the csv module. With
  // csv.reader the header is row 0; with csv.DictReader it becomes the keys and is not counted as
  // a row.
  auto out = python("import csv, json, sys\n"
                    "rows = list(" + reader + "(open(sys.argv[1], encoding=\"utf-8-sig\", newline=\"\")))\n"
                    "print(json.dumps(rows, ensure_ascii=False))\n",
                    path);
  if (!out) return std::nullopt;
  return Json::parse(*out);
}

// Shared start state and helpers for the CSV tests. Slots 1 to 3 hold channels named OLD, so a
// test can tell a slot that was replaced, deleted or left alone by its name and frequency.
class ChannelCSVStdioTest : public testing_support::StdioProgramTest {
 protected:
  // Slots 1..3 in use, and the program connected.
  void start(RadioSim& sim, CpsProgram& program) {
    // A record takes 64 bytes, so slot n starts at (n - 1) * 64, and its attribute is one byte at
    // index n - 1. The frequency tells the slots apart: slot 2 gets 145500000 + 2 * 12500 Hz,
    // shown later as 145.52500. Attribute 02 goes with these 145 MHz channels; the 438.5 MHz ones
    // below have 05.
    for (int slot = 1; slot <= 3; ++slot) {
      sim.setBytes(static_cast<std::uint32_t>(slot - 1) * 64, hexOf(channelRecord(145500000 + slot * 12500, "OLD")));
      sim.setBytes(cps::kAttributesAddress + slot - 1, "02");
    }
    ASSERT_TRUE(program.call("connectRadio", {{"port", sim.ptyPath()}})["status"]["canWrite"]);
  }


  // One string for each channel in the grid, as number:name:frequency:receive tone, for example
  // "1:中继台:438.50000:88.5 Hz". Without a receive tone the string ends in a colon.
  static std::vector<std::string> channelsOf(const Json& grid) {
    std::vector<std::string> out;
    for (const Json& c : grid["channels"]) {
      out.push_back(std::to_string(c["number"].get<int>()) + ":" + c["name"].get<std::string>() + ":" +
                    c["frequency"].get<std::string>() + ":" + c["rxTone"]["display"].get<std::string>());
    }
    return out;
  }

  // Imports `path` again, expects no slot to change and returns the import's result.
  static Json expectImportChangesNothing(CpsProgram& program, const fs::path& path) {
    // The answer to the file dialog has to be set before the call that opens the dialog.
    program.chooseFile(path);
    Json again = program.call("importChannelCSV");
    // Both counts are checked: the first is the import's own count of slots, the second the bytes
    // that the prepared write would alter.
    EXPECT_EQ(again["csv"]["changed"], 0);
    EXPECT_EQ(again["transaction"]["changedBytes"], 0);
    return again;
  }
};

// Row 1 fills slot 1 with a channel that transmits 5 MHz below its receive frequency, which earns
// a warning. Row 2 has a number and nothing else, which empties slot 2. Slot 3 is in use on the
// radio but has no row here.
const std::string kTwoRows =
    kHeader +
    "1,中继台,438.50000,433.50000,Null,,Ctcss,88.5,25K,HighPower,OFF,Null,FM,OFF,1,OFF,OFF,OFF,DTMF,OFF,Null,"
    "Current Channel\r\n"
    "2,,,,,,,,,,,,,,,,,,,,,\r\n";

// The same text is imported in two encodings and must give the same plan. The second plan is then
// written and read back from the radio.
TEST_F(ChannelCSVStdioTest, GB18030AndBomFilesImportAlikeAndWriteThroughTheTransaction) {
  RadioSim sim;
  CpsProgram program(cacheDir);
  start(sim, program);
  writeBytes(file("gb.csv"), gb18030(kTwoRows));
  // The three bytes in front are the UTF-8 byte-order mark.
  writeBytes(file("bom.csv"), "\xEF\xBB\xBF" + kTwoRows);

  program.chooseFile(file("gb.csv"));
  Json gb = program.call("importChannelCSV");
  EXPECT_EQ(program.dialogs().back()["title"], "选择信道 CSV（官方 CPS 0.56 或通用多机型）");
  EXPECT_EQ(program.dialogs().back()["filterName"], "官方 CPS 0.56 或通用多机型信道表 (*.csv)");
  EXPECT_EQ(program.dialogs().back()["patterns"], "*.csv;*.CSV");
  const Json& summary = gb["csv"];
  // Both data rows count, the empty one included. Three slots change: row 1 rewrites slot 1, row 2
  // empties slot 2, and slot 3 is deleted because the file has no row for it. Slot 1 was already
  // in use, so nothing counts as created.
  EXPECT_EQ(summary["rows"], 2);
  EXPECT_EQ(summary["emptyRows"], 1);
  EXPECT_EQ(summary["changed"], 3);
  EXPECT_EQ(summary["deleted"], 2);
  EXPECT_EQ(summary["created"], 0);
  EXPECT_EQ(summary["fileName"], "gb.csv");
  EXPECT_EQ(summary["headerSeen"], true);
  // The plan has an entry for each of the 999 slots, although the file names two.
  EXPECT_EQ(summary["updates"].size(), 999u);
  EXPECT_THAT(summary["warnings"], ElementsAre("第 1 行发射频率低于接收频率，将写成负差频",
                                               "CSV 未提供 CH003；该槽将按空行删除"));
  // Slot 1 alters the channel records and all three slots alter the attribute bytes, so two
  // regions take part.
  EXPECT_EQ(gb["transaction"]["regions"].size(), 2u);
  EXPECT_THAT(program.events(), Contains(testing_support::JournalLine("info", "CSV 预检：gb.csv，2 行，3 项变化")));

  program.chooseFile(file("bom.csv"));
  Json bom = program.call("importChannelCSV");
  // The decoded content is equal, while the hash differs because the bytes of the two files do.
  EXPECT_EQ(bom["csv"]["updates"], summary["updates"]);
  EXPECT_EQ(bom["csv"]["warnings"], summary["warnings"]);
  EXPECT_NE(bom["csv"]["sha256"], summary["sha256"]);
  // The simulator lists written blocks after "ok", so a bare "ok" means that no block has been
  // written.
  EXPECT_EQ(sim.control("written"), "ok") << "an import writes nothing by itself";

  Json written = program.call("writeRegionTransaction", confirmationsOf(bom["transaction"]));
  EXPECT_EQ(written["regions"], Json({"channels", "attributes"}));
  EXPECT_THAT(channelsOf(program.call("readChannelGrid")), ElementsAre("1:中继台:438.50000:88.5 Hz"));
  // Slot 1 moved from 145 MHz to 438.5 MHz, so its attribute went from 02 to 05. FF marks slots 2
  // and 3 as empty.
  EXPECT_EQ(sim.control("get " + std::to_string(cps::kAttributesAddress) + " 3"), "ok 05FFFF");
}

// Walks the events that the write produced and checks the order of its two stages, and that the
// check counts from 0 up to the number of blocks.
TEST_F(ChannelCSVStdioTest, TheWriteShowsItsReReadOfTheRadioAsProgressBeforeItWrites) {
  RadioSim sim;
  CpsProgram program(cacheDir);
  start(sim, program);
  writeBytes(file("two.csv"), kTwoRows);
  program.chooseFile(file("two.csv"));
  Json imported = program.call("importChannelCSV");
  // Events pile up over the life of the program. The write's own events start at this index.
  const std::size_t before = program.events().size();
  Json written = program.call("writeRegionTransaction", confirmationsOf(imported["transaction"]));
  const std::int64_t blocks = written["blocks"];

  std::vector<std::int64_t> checked;
  bool writing = false;
  for (std::size_t i = before; i < program.events().size(); ++i) {
    const Json& e = program.events()[i];
    if (e["event"] != "progress") continue;
    const Json& p = e["payload"];
    // Set by the first write event and not cleared again, so a check event that comes after it
    // fails the expectation below.
    if (p["stage"] == "transaction-write") writing = true;
    if (p["stage"] != "transaction-check") continue;
    EXPECT_FALSE(writing) << "the check comes before the first block is written";
    EXPECT_EQ(p["total"], blocks);
    EXPECT_EQ(p["message"], "核对电台当前内容 " + std::to_string(p["done"].get<std::int64_t>()) + "/" +
                                std::to_string(blocks));
    checked.push_back(p["done"]);
  }
  // More than two values means that progress moved between its first and last value. The assertion
  // also guarantees that front() and back() have an element to read.
  ASSERT_GT(checked.size(), 2u);
  EXPECT_EQ(checked.front(), 0);
  EXPECT_EQ(checked.back(), blocks);
  // Sorted allows equal neighbours, so a repeated count is accepted but a step back is not.
  EXPECT_TRUE(std::ranges::is_sorted(checked));
  // Without a write event the order check in the loop would pass without having tested anything.
  EXPECT_TRUE(writing);
}

// Three imports end without a plan: one with a bad cell, one with an oversized file and one with a
// cancelled dialog. The simulator's write log must still be empty after the last.
TEST_F(ChannelCSVStdioTest, ABadFileStagesNothingAndCancellingIsSilent) {
  RadioSim sim;
  CpsProgram program(cacheDir);
  start(sim, program);
  writeBytes(file("bad.csv"), kHeader + "1,X,145.5,145.5,Null,,Null,,25K,HighPower,OFF,Null,USB,OFF,1,OFF,OFF,OFF,DTMF,"
                                        "OFF,Null,0\r\n");
  program.chooseFile(file("bad.csv"));
  Json error = program.callError("importChannelCSV");
  EXPECT_EQ(error["message"], "第 1 行 Demode \"USB\" 不是 FM/AM/CW");
  // The message of the failed call is also kept in the status, where a later call can read it.
  EXPECT_EQ(program.call("status")["lastError"], "第 1 行 Demode \"USB\" 不是 FM/AM/CW");

  // One byte more than 8 MiB: 8 * 1024 * 1024 = 8388608.
  writeBytes(file("big.csv"), std::string(8388609, ','));
  program.chooseFile(file("big.csv"));
  EXPECT_EQ(program.callError("importChannelCSV")["code"], "operation_failed");

  program.cancelDialogs();
  EXPECT_EQ(program.callError("importChannelCSV")["code"], "canceled");
  EXPECT_EQ(sim.control("written"), "ok");
}

// Exports a channel that is awkward for CSV, has an independent parser read the file, then imports
// the file again to show that nothing was lost on the way.
TEST_F(ChannelCSVStdioTest, ExportOpensInPythonsCsvModuleAndReimportsUnchanged) {
  RadioSim sim;
  CpsProgram program(cacheDir);
  start(sim, program);
  // The comma forces quotes around the name, and the quotes inside it have to be doubled. A parser
  // must give back A,"B".
  Bytes named = channelRecord(438500000, "A,\"B\"");
  named[10] = 2;  // DCS-N 023 on receive
  // DCS codes are written in octal, so 023 is stored as 2 * 8 + 3 = 19.
  named[40] = 19;
  sim.setBytes(0, hexOf(named));
  sim.setBytes(cps::kAttributesAddress, "05");

  program.chooseFile(file("out.csv"));
  Json exported = program.call("exportChannelCSV");
  EXPECT_EQ(program.dialogs().back()["defaultName"], "talvex-channels.csv");
  EXPECT_EQ(exported["name"], "out.csv");
  EXPECT_EQ(exported["path"], file("out.csv").string());
  const std::string text = testing_support::readFile(file("out.csv"));
  // Bytes are compared, not characters; the header's Chinese text takes several bytes per
  // character.
  EXPECT_EQ(exported["bytes"], text.size());
  // The file is readable and writable by its owner and closed to everyone else. The mask leaves
  // the special mode bits out of the comparison.
  EXPECT_EQ(fs::status(file("out.csv")).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  auto read = pythonRows(file("out.csv"));
  ASSERT_TRUE(read) << "python3 with its csv module is needed";
  const Json& rows = *read;
  // The header and one row for each of the 999 slots, in use or not.
  ASSERT_EQ(rows.size(), 1000u);
  EXPECT_EQ(rows[0][0], "序号");
  // The transmit tone is not set, which gives "Null" and an empty cell. The receive tone shows as
  // NDCS 023. Every cell is text, so the leading zero and the trailing zeros of the frequency must
  // survive.
  EXPECT_EQ(rows[1], Json({"1", "A,\"B\"", "438.50000", "438.50000", "Null", "", "NDCS", "023", "25K", "HighPower",
                           "OFF", "Null", "FM", "OFF", "1", "OFF", "OFF", "OFF", "DTMF", "OFF", "Null",
                           "Current Channel"}));
  EXPECT_EQ(rows[2][1], "OLD");
  // An unused slot keeps its number with 21 empty cells, because the official layout is imported
  // by row position.
  EXPECT_EQ(rows[999], Json({"999", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", ""}));

  // This covers the unused slots too: an empty row for a slot that is already empty counts as no
  // change.
  expectImportChangesNothing(program, file("out.csv"));
}

// Without a review, a single channel that the official layout cannot hold stops the whole export.
TEST_F(ChannelCSVStdioTest, ExportRefusesAnSsbChannelAndWritesNoFile) {
  RadioSim sim;
  CpsProgram program(cacheDir);
  start(sim, program);
  // Slot 2's record starts at 64, and 02 in its byte 21 makes the channel SSB.
  sim.setBytes(64 + 21, "02");
  // An answer is ready, yet it must not be used: the refusal comes before the dialog opens.
  program.chooseFile(file("never.csv"));
  EXPECT_EQ(program.callError("exportChannelCSV")["message"], "CH002 是固件 SSB；官方 CPS 的 Demode 枚举不一致，拒绝导出");
  EXPECT_TRUE(program.dialogs().empty()) << "no save dialog for a refused export";
  EXPECT_FALSE(fs::exists(file("never.csv")));
}

// One good row and three bad ones, each wrong in a different way. With everyBadRow the error lists
// all three; without it the import stops at the first. Either way the good row is not imported.
TEST_F(ChannelCSVStdioTest, AskedForEveryBadRowTheImportNamesEachWithItsSlot) {
  RadioSim sim;
  CpsProgram program(cacheDir);
  start(sim, program);
  // Columns 2 to 21 of a valid row. Each use adds the slot number in front and the last column
  // behind.
  const std::string good = "中继,438.50000,438.50000,Null,,Null,,25K,HighPower,OFF,Null,FM,OFF,1,OFF,OFF,OFF,DTMF,OFF,Null,";
  writeBytes(file("bad.csv"), kHeader + "1," + good + "Current Channel\r\n" +
                                  "2,X,145.5,145.5,Null,,Null,,25K,HighPower,OFF,Null,USB,OFF,1,OFF,OFF,OFF,DTMF,OFF,Null,0\r\n" +
                                  "3," + good + "Channel A\r\n" + "5," + good + "0\r\n");
  program.chooseFile(file("bad.csv"));
  Json every = program.callError("importChannelCSV", {{"everyBadRow", true}});
  EXPECT_EQ(every["code"], "csv_rows_refused");
  // Rows are counted from 1 without the header, and the slot comes from the row's position. The
  // fourth row says 5, but it is reported as CH004 because that is where it stands.
  EXPECT_EQ(every["message"],
            "CSV 有 3 行不能导入，未导入任何信道：\n"
            "第 2 行（CH002）：Demode \"USB\" 不是 FM/AM/CW\n"
            "第 3 行（CH003）：固件 8.01.49 不支持 APRS 对应信道 A/B。可选择当前信道或预置频率 1–8\n"
            "第 4 行（CH004）：序号必须为 4（CPS 按行位置导入）");

  program.chooseFile(file("bad.csv"));
  EXPECT_EQ(program.callError("importChannelCSV")["message"], "第 2 行 Demode \"USB\" 不是 FM/AM/CW")
      << "without the argument, the first bad row ends the import as before";
  EXPECT_EQ(sim.control("written"), "ok");
}

// The same file is planned under two rules. By default, slots that are empty in the file or
// missing from it are deleted; with listedOnly they are left as they are. Planning again uses the
// import held by the program, so no file is chosen a second time.
TEST_F(ChannelCSVStdioTest, AnImportCanChangeOnlyTheSlotsItsFileLists) {
  RadioSim sim;
  CpsProgram program(cacheDir);
  start(sim, program);
  writeBytes(file("two.csv"), kTwoRows);
  program.chooseFile(file("two.csv"));
  Json byRule = program.call("importChannelCSV");
  EXPECT_EQ(byRule["csv"]["deleted"], 2);

  Json listed = program.call("restageChannelCSV", {{"listedOnly", true}});
  EXPECT_EQ(listed["csv"]["deleted"], 0);
  // Only slot 1 changes now. Slot 2 does have a row, but an empty one, and that does not count as
  // listed.
  EXPECT_EQ(listed["csv"]["changed"], 1);
  EXPECT_EQ(listed["csv"]["fileName"], "two.csv");
  EXPECT_EQ(listed["csv"]["sha256"], byRule["csv"]["sha256"]);
  // The warning about deleting slot 3 is gone, since that slot now stays.
  EXPECT_THAT(listed["csv"]["warnings"], ElementsAre("第 1 行发射频率低于接收频率，将写成负差频"));
  EXPECT_EQ(listed["csv"]["updates"][0]["listed"], true);
  EXPECT_EQ(listed["csv"]["updates"][1]["listed"], false);
  EXPECT_EQ(listed["csv"]["updates"][1]["changed"], false);
  EXPECT_EQ(listed["csv"]["updates"][2]["changed"], false);
  // Each plan has its own token, and a write has to confirm the current one.
  EXPECT_NE(listed["transaction"]["token"], byRule["transaction"]["token"]);
  EXPECT_EQ(program.callError("writeRegionTransaction", confirmationsOf(byRule["transaction"]))["code"],
            "preview_required")
      << "the new plan replaces the one before";

  Json again = program.call("restageChannelCSV", {{"listedOnly", true}});
  program.call("writeRegionTransaction", confirmationsOf(again["transaction"]));
  EXPECT_THAT(channelsOf(program.call("readChannelGrid")),
              ElementsAre("1:中继台:438.50000:88.5 Hz", "2:OLD:145.52500:", "3:OLD:145.53750:"));
  // The import is still held after a write, so it can be planned again. Slots 2 and 3 are still in
  // use on the radio, which makes two deletions once more.
  EXPECT_EQ(program.call("restageChannelCSV")["csv"]["deleted"], 2) << "the maker's rule again";

  // Reconnecting to the same simulator is enough to drop the held import.
  program.call("disconnectRadio");
  ASSERT_TRUE(program.call("connectRadio", {{"port", sim.ptyPath()}})["status"]["canWrite"]);
  EXPECT_EQ(program.callError("restageChannelCSV", {{"listedOnly", true}})["code"], "preview_required")
      << "a new connection has no import to plan again";
}

// A review lists the channels that cannot be exported and gives a token. Passing that token saves
// the rest. The test also covers a wrong token, a used one, and a review of the common layout.
TEST_F(ChannelCSVStdioTest, AReviewedExportLeavesOutAnSsbChannelAndSavesTheRest) {
  RadioSim sim;
  CpsProgram program(cacheDir);
  start(sim, program);
  sim.setBytes(64 + 21, "02");
  Json review = program.call("exportChannelCSV", {{"review", true}});
  EXPECT_TRUE(program.dialogs().empty()) << "a review saves nothing";
  EXPECT_EQ(review["layout"], "official");
  EXPECT_EQ(review["refused"],
            Json::parse(R"([{"number":2,"message":"CH002 是固件 SSB；官方 CPS 的 Demode 枚举不一致，拒绝导出"}])"));

  // The token is checked before the dialog opens, so a wrong one does not ask the user for a file.
  EXPECT_EQ(program.callError("exportChannelCSV", {{"token", "0123"}})["code"], "preview_required");
  EXPECT_TRUE(program.dialogs().empty()) << "nothing to save under another token";
  program.chooseFile(file("rest.csv"));
  Json saved = program.call("exportChannelCSV", {{"token", review["token"]}});
  EXPECT_EQ(program.dialogs().back()["title"], "导出官方 CPS 0.56 信道 CSV");
  EXPECT_EQ(program.dialogs().back()["filterName"], "官方 CPS 信道表 (*.csv)");
  EXPECT_EQ(saved["refused"], review["refused"]);
  EXPECT_THAT(program.events(),
              Contains(testing_support::JournalLine("warning", "未导出 CH002 是固件 SSB；官方 CPS 的 Demode 枚举不一致，拒绝导出")));
  auto rows = pythonRows(file("rest.csv"));
  ASSERT_TRUE(rows) << "python3 with its csv module is needed";
  // The refused slot still has its row, with a number and empty cells, so that slot 3 stays in the
  // third data row.
  ASSERT_EQ(rows->size(), 1000u);
  EXPECT_EQ((*rows)[1][1], "OLD");
  EXPECT_EQ((*rows)[2], Json({"2", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", ""}));
  EXPECT_EQ((*rows)[3][1], "OLD");
  EXPECT_EQ(program.callError("exportChannelCSV", {{"token", review["token"]}})["code"], "preview_required")
      << "a review is saved once";

  program.chooseFile(file("common.csv"));
  Json common = program.call("exportChannelCSV", {{"layout", "common"}, {"review", true}});
  // The common layout takes the SSB channel that the official one refuses.
  EXPECT_TRUE(common["refused"].empty());
  // The layout is not passed again. The review behind the token remembers it, as the dialog's
  // filter name shows.
  program.call("exportChannelCSV", {{"token", common["token"]}});
  EXPECT_EQ(program.dialogs().back()["filterName"], "通用多机型信道表 (*.csv)");
}

// The common multi-radio layout: 0-based Locations, LF line ends, no byte-order mark.
const std::string kCommonRows =
    "Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,DtcsPolarity,RxDtcsCode,CrossMode,Mode,"
    "TStep,Skip,Comment,URCALL\n"
    "0,Repeater,145.600000,-,0.600000,Tone,88.5,88.5,023,NN,023,Tone->Tone,FM,12.50,,club,\n"
    "1,Simplex,433.500000,,0.000000,Cross,67.0,88.5,023,NR,754,Tone->DTCS,NFM,6.25,S,,\n"
    "2,Airband,118.100000,off,0.000000,,88.5,88.5,023,NN,023,Tone->Tone,AM,25.00,,,\n"
    "3,FM radio,100.000000,,0.000000,,88.5,88.5,023,NN,023,Tone->Tone,FM,25.00,,,\n";

// Unlike the official layout, a bad row here does not stop the others. The refused rows are
// returned with their reasons, and the good ones form the plan.
TEST_F(ChannelCSVStdioTest, CommonLayoutImportsItsGoodRowsAndNamesTheRefusedOnes) {
  RadioSim sim;
  CpsProgram program(cacheDir);
  start(sim, program);
  writeBytes(file("common.csv"), kCommonRows);

  program.chooseFile(file("common.csv"));
  Json imported = program.call("importChannelCSV");
  const Json& csv = imported["csv"];
  EXPECT_EQ(csv["layout"], "common");
  EXPECT_EQ(csv["rows"], 4);
  EXPECT_EQ(csv["changed"], 2);
  EXPECT_EQ(csv["deleted"], 0) << "slots the file does not name stay";
  // Here rows are counted with the header as row 1, and a slot is the Location plus 1. The airband
  // line with Location 2 is therefore row 4 and number 3.
  EXPECT_EQ(csv["refused"],
            Json::parse(R"([{"row":4,"number":3,"message":"Duplex=off 是只收信道；电台信道不能禁止发射，为免在此频率误发射，该行不导入"},
                            {"row":5,"number":4,"message":"频率不在原厂七段信道频段内"}])"));
  EXPECT_THAT(program.events(),
              Contains(testing_support::JournalLine("warning", "CSV 预检：common.csv，4 行，2 项变化，2 行被拒绝")));

  program.call("writeRegionTransaction", confirmationsOf(imported["transaction"]));
  // Tone sets a transmit tone only, so slot 1 shows no receive tone. Slot 2 uses Tone->DTCS: its
  // receive code is RxDtcsCode 754, and the second letter of NR makes it inverted, shown as "754
  // I". Slot 3 keeps its old channel because its row was refused.
  EXPECT_THAT(channelsOf(program.call("readChannelGrid")),
              ElementsAre("1:Repeater:145.60000:", "2:Simplex:433.50000:754 I", "3:OLD:145.53750:"));
}

// A file written by Python is imported, written to the radio, exported, compared cell by cell,
// rewritten by Python and imported once more.
TEST_F(ChannelCSVStdioTest, CommonLayoutRoundTripsThroughPythonsCsvModule) {
  RadioSim sim;
  CpsProgram program(cacheDir);
  start(sim, program);
  // A list as a script writes it with DictWriter: columns in another order, CRLF.
  ASSERT_TRUE(python("import csv, sys\n"
                     "w = csv.DictWriter(open(sys.argv[1], \"w\", newline=\"\", encoding=\"utf-8\"),\n"
                     "    [\"Location\", \"Frequency\", \"Name\", \"Duplex\", \"Offset\", \"Tone\", \"rToneFreq\",\n"
                     "     \"cToneFreq\", \"DtcsCode\", \"DtcsPolarity\", \"Mode\", \"TStep\", \"Skip\"])\n"
                     "w.writeheader()\n"
                     "w.writerow(dict(Location=5, Frequency=\"438.800000\", Name=\"中继, 西\", Duplex=\"-\",\n"
                     "    Offset=\"7.6\", Tone=\"TSQL\", rToneFreq=\"88.5\", cToneFreq=\"131.8\", DtcsCode=\"023\",\n"
                     "    DtcsPolarity=\"NN\", Mode=\"FM\", TStep=\"12.5\", Skip=\"\"))\n",
                     file("python.csv")));
  program.chooseFile(file("python.csv"));
  Json imported = program.call("importChannelCSV");
  EXPECT_EQ(imported["csv"]["created"], 1);
  program.call("writeRegionTransaction", confirmationsOf(imported["transaction"]));

  program.chooseFile(file("exported.csv"));
  Json exported = program.call("exportChannelCSV", {{"layout", "common"}});
  EXPECT_EQ(program.dialogs().back()["title"], "导出通用多机型信道 CSV");
  EXPECT_EQ(program.dialogs().back()["defaultName"], "talvex-channels-common.csv");
  // The refused list is left out of the result when every channel could be exported.
  EXPECT_FALSE(exported.contains("refused"));
  EXPECT_THAT(program.events(), Contains(testing_support::JournalLine("success", "已导出通用 CSV：exported.csv")));

  auto rows = pythonRows(file("exported.csv"), "csv.DictReader");
  ASSERT_TRUE(rows) << "python3 with its csv module is needed";
  const Json& read = *rows;
  // The three channels from the start and the one just created. Unused slots get no row in this
  // layout.
  ASSERT_EQ(read.size(), 4u);
  // TSQL uses cToneFreq for both directions, so the 88.5 given in rToneFreq comes back as 131.8.
  // Numbers return with fixed decimals: 7.6 as 7.600000 and 12.5 as 12.50. This Json type keeps
  // the order of its keys, so the comparison covers the column order too.
  EXPECT_EQ(read[3], Json::parse(R"({"Location":"5","Name":"中继, 西","Frequency":"438.800000","Duplex":"-",
      "Offset":"7.600000","Tone":"TSQL","rToneFreq":"131.8","cToneFreq":"131.8","DtcsCode":"023",
      "DtcsPolarity":"NN","RxDtcsCode":"023","CrossMode":"Tone->Tone","Mode":"FM","TStep":"12.50","Skip":"",
      "Power":"High","Comment":""})"));

  // Read and written again by the csv module, the file imports without a change.
  ASSERT_TRUE(python("import csv, sys\n"
                     "rows = list(csv.reader(open(sys.argv[1], encoding=\"utf-8\", newline=\"\")))\n"
                     "csv.writer(open(sys.argv[1], \"w\", newline=\"\", encoding=\"utf-8\")).writerows(rows)\n",
                     file("exported.csv")));
  // Python's writer ends its lines with CRLF, unlike the LF of the export, so the import must
  // accept both.
  EXPECT_EQ(expectImportChangesNothing(program, file("exported.csv"))["csv"]["layout"], "common");
}

// A channel with a tone that the common layout has no column for is left out, while the others are
// still saved.
TEST_F(ChannelCSVStdioTest, CommonExportLeavesOutWhatItCannotExpress) {
  RadioSim sim;
  CpsProgram program(cacheDir);
  start(sim, program);
  sim.setBytes(64 + 11, "04");  // raw 23-bit transmit code word on slot 2
  program.chooseFile(file("partial.csv"));
  Json exported = program.call("exportChannelCSV", {{"layout", "common"}});
  EXPECT_EQ(exported["refused"], Json::parse(R"([{"number":2,"message":"CH002 含 U23/U24 或无效亚音，通用 CSV 无法表达"}])"));
  const std::string text = testing_support::readFile(file("partial.csv"));
  EXPECT_TRUE(text.starts_with("Location,Name,Frequency,"));
  // Slot 2 has no line at all. The Location column carries the slot number, so no empty row has to
  // hold its place.
  EXPECT_EQ(std::ranges::count(text, '\n'), 3) << "header, slot 1 and slot 3";
  EXPECT_THAT(program.events(), Contains(testing_support::JournalLine("warning", "未导出 CH002 含 U23/U24 或无效亚音，通用 CSV 无法表达")));
  EXPECT_EQ(program.callError("exportChannelCSV", {{"layout", "xlsx"}})["code"], "invalid_args");
}

// The exported files through LibreOffice Calc (every column read as text) and back to
// CSV, then both read by Python's csv module: Calc sees the same cells.
TEST_F(ChannelCSVStdioTest, ExportsOfBothLayoutsOpenInLibreOfficeCalc) {
  RadioSim sim;
  CpsProgram program(cacheDir);
  start(sim, program);
  Bytes named = channelRecord(438500000, "A,\"B\"");
  named[11] = 1;  // CTCSS 88.5 on transmit
  // The tone is stored in tenths of a hertz, low byte first: 0x0375 = 885, which is 88.5 Hz.
  named[44] = 0x75;
  named[45] = 0x03;
  sim.setBytes(0, hexOf(named));
  sim.setBytes(cps::kAttributesAddress, "05");
  program.chooseFile(file("official.csv"));
  program.call("exportChannelCSV");
  program.chooseFile(file("common.csv"));
  program.call("exportChannelCSV", {{"layout", "common"}});

  std::string textColumns;
  // Builds column/format pairs for Calc's CSV filter, where format 2 means text: "1/2/2/2/3/2/…".
  // As numbers, 023 would turn into 23 and 438.50000 would lose its zeros. 22 columns cover the
  // official layout, the wider of the two.
  for (int column = 1; column <= 22; ++column) textColumns += std::to_string(column) + "/2/";
  textColumns.pop_back();
  const fs::path out = cacheDir / "calc";
  // A separate profile keeps the run apart from any office instance that is already open. In the
  // filter options, 44 is the comma, 34 the double quote, 76 UTF-8 and 1 the first line to read.
  // Standard error is merged in so that a failed conversion can show its message.
  auto converted = commandOutput("soffice -env:UserInstallation=file://" + (cacheDir / "calc-profile").string() +
                                 " --headless --infilter=CSV:44,34,76,1," + textColumns +
                                 " --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1' --outdir " + out.string() +
                                 " " + file("official.csv").string() + " " + file("common.csv").string() + " 2>&1");
  ASSERT_TRUE(converted) << "LibreOffice Calc (soffice) is needed";
  for (const std::string name : {"official.csv", "common.csv"}) {
    auto ours = pythonRows(file(name));
    auto calc = pythonRows(out / name);
    ASSERT_TRUE(ours && calc) << *converted;
    // Cells are compared rather than file text, because Calc may quote cells or end lines
    // differently.
    EXPECT_EQ(*calc, *ours) << name;
    // Two files with nothing but a header would be equal as well, so at least one channel row is
    // required.
    EXPECT_GT(calc->size(), 1u);
  }
}

}  // namespace
