// Channel CSV files as hams pass them around, in either layout, through the import
// the program runs: read, detect the layout, parse, and plan all 999 slots against a
// radio (erased, or the demonstration radio's channels; the first byte says which). A
// plan in the maker's layout that exports again plans no change when imported over
// its own result; in the common layout, every channel it exports imports again but
// for names that read back other than they were written.
#include <algorithm>

#include "cps/channels/channel_codec.hpp"
#include "cps/channels/channel_csv.hpp"
#include "cps/channels/channel_fields.hpp"
#include "cps/channels/channel_storage.hpp"
#include "cps/channels/csv_common.hpp"
#include "cps/channels/csv_text.hpp"
#include "cps/memory/memory_map.hpp"
#include "demo_image.hpp"
#include "fuzz_support.hpp"

namespace {

struct Channels {
  cps::Bytes attributes;
  cps::Bytes records;
};

Channels erasedRadio() {
  return {cps::Bytes(cps::kAttributesReadBytes, cps::kEmptyChannelAttribute), cps::Bytes(cps::kChannelAreaBytes, 0xFF)};
}

Channels demoRadio() {
  static const Channels channels = [] {
    auto image = radiosim::demoImage();
    fuzzing::expect(image.has_value(), "the demonstration image");
    const auto begin = image->begin();
    return Channels{cps::Bytes(begin + cps::kAttributesAddress, begin + cps::kAttributesAddress + cps::kAttributesReadBytes),
                    cps::Bytes(begin, begin + cps::kChannelAreaBytes)};
  }();
  return channels;
}

void expectWholePlan(const cps::ChannelCSVPlan& plan) {
  fuzzing::expect(plan.Updates.size() == static_cast<std::size_t>(cps::kChannelCount), "a plan of every slot");
  for (std::size_t i = 0; i < plan.Updates.size(); ++i) {
    const auto& u = plan.Updates[i];
    fuzzing::expect(u.Number == static_cast<std::int64_t>(i + 1), "the plan in slot order");
    fuzzing::expect(u.BeforeRecord.size() == cps::kChannelRecordBytes && u.AfterRecord.size() == cps::kChannelRecordBytes,
                    "whole records before and after");
    fuzzing::expect(u.Changed == (u.RecordChanged || u.AttributeChange), "a slot changed when its record or attribute is");
  }
}

Channels afterPlan(const cps::ChannelCSVPlan& plan, Channels radio) {
  for (const auto& u : plan.Updates) {
    const std::size_t slot = static_cast<std::size_t>(u.Number - 1);
    radio.attributes[slot] = u.AfterAttribute;
    std::ranges::copy(u.AfterRecord, radio.records.begin() + static_cast<std::ptrdiff_t>(slot * cps::kChannelRecordBytes));
  }
  return radio;
}

// Names are written in all of GBK but read back in its GB2312 range only, so a name
// with a GBK-only character exports as another text and imports as other bytes.
bool changesOnlyANameThatDoesNotReadBack(const cps::ChannelCSVUpdate& u) {
  if (!u.Changed) return true;
  constexpr std::size_t kNameOffset = 24;
  const auto name = [](const cps::Bytes& record) {
    return std::span(record).subspan(kNameOffset, cps::kChannelNameBytes);
  };
  cps::Bytes before = u.BeforeRecord;
  std::ranges::copy(name(u.AfterRecord), before.begin() + kNameOffset);
  if (before != u.AfterRecord || u.BeforeAttribute != u.AfterAttribute) return false;
  auto again = cps::EncodeName(cps::DecodeName(name(u.BeforeRecord)));
  return !again || !std::ranges::equal(*again, name(u.BeforeRecord));
}

void importMakersLayout(std::span<const cps::CSVRow> rows, const Channels& radio) {
  if (!cps::checkChannelCSVWidth(rows)) return;
  auto parsed = cps::ParseChannelCSVRows(rows);
  if (!parsed) return;
  auto plan = cps::BuildChannelCSVUpdates(parsed->Rows, radio.attributes, radio.records);
  if (!plan) return;
  expectWholePlan(*plan);

  const Channels after = afterPlan(*plan, radio);
  auto exported = cps::ExportChannelCSV(after.attributes, after.records);
  if (!exported) return;
  auto again = cps::ParseChannelCSV(*exported);
  fuzzing::expect(again.has_value(), "an exported file to import");
  auto replan = cps::BuildChannelCSVUpdates(again->Rows, after.attributes, after.records);
  fuzzing::expect(replan.has_value(), "an exported file to plan");
  fuzzing::expect(std::ranges::all_of(replan->Updates, changesOnlyANameThatDoesNotReadBack),
                  "an exported file to change nothing over what it came from but names that read back otherwise");
}

void importCommonLayout(std::span<const cps::CSVRow> rows, const Channels& radio) {
  auto parsed = cps::ParseCommonChannelCSV(rows);
  if (!parsed) return;
  fuzzing::expect(parsed->Rows.size() + parsed->Refused.size() <= parsed->DataRows, "each data row taken or refused once");
  auto plan = cps::BuildCommonCSVUpdates(parsed->Rows, radio.attributes, radio.records);
  if (!plan) return;
  expectWholePlan(*plan);
  // What the layout exports of the result imports again, channel for channel.
  const Channels after = afterPlan(*plan, radio);
  auto exported = cps::ExportCommonChannelCSV(after.attributes, after.records);
  if (!exported || exported->Channels == 0) return;
  auto table = cps::readCSVTable(exported->File);
  fuzzing::expect(table.has_value() && cps::detectChannelCSVLayout(table->front()) == cps::ChannelCSVLayout::Common,
                  "an exported file in the common layout to read as one");
  // Names are written in all of GBK but read back in its GB2312 range only: a name
  // with a GBK-only character reads back as another text, which may not encode.
  const cps::CSVRow& header = table->front();
  const auto nameColumn = static_cast<std::size_t>(std::ranges::find(header, "Name") - header.begin());
  auto nameReadBackOutsideGb2312 = [&](const cps::CSVRow& row) {
    return nameColumn < row.size() && !cps::EncodeName(row[nameColumn]);
  };
  auto again = cps::ParseCommonChannelCSV(*table);
  if (!again) {
    fuzzing::expect(std::all_of(table->begin() + 1, table->end(), nameReadBackOutsideGb2312),
                    "an exported file refused again only when no name reads back inside GB2312");
    return;
  }
  fuzzing::expect(again->Rows.size() + again->Refused.size() == exported->Channels,
                  "every exported channel to be read again");
  for (const cps::CSVRefusal& refusal : again->Refused) {
    fuzzing::expect(refusal.Row >= 2 && static_cast<std::size_t>(refusal.Row) <= table->size(), "a refusal naming its row");
    fuzzing::expect(nameReadBackOutsideGb2312((*table)[static_cast<std::size_t>(refusal.Row - 1)]),
                    "an exported channel refused again only for a name read back outside GB2312");
  }
}

// What a reader accepts is written out and read back as the same rows. A CRLF inside
// a quoted field reads as LF, so a value holding CR LF cannot come back as it was.
void expectTextRoundTrip(const std::vector<cps::CSVRow>& rows) {
  for (const auto& row : rows) {
    if (std::ranges::any_of(row, [](const std::string& field) { return field.contains("\r\n"); })) return;
  }
  const std::string text = cps::writeCSV(rows);
  auto again = cps::parseCSV(text);
  fuzzing::expect(again.has_value() && *again == rows, "written rows to read back the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::Input in(data, size);
  const Channels radio = in.byte() % 2 == 0 ? erasedRadio() : demoRadio();
  auto rows = cps::readCSVTable(in.rest());
  if (!rows) return 0;
  fuzzing::expect(!rows->empty(), "a table read to have its header row");
  expectTextRoundTrip(*rows);
  if (cps::detectChannelCSVLayout(rows->front()) == cps::ChannelCSVLayout::Common) {
    importCommonLayout(*rows, radio);
  } else {
    importMakersLayout(*rows, radio);
  }
  return 0;
}
