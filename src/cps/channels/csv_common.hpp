#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "cps/channels/channel_codec.hpp"
#include "cps/channels/channel_csv.hpp"
#include "cps/channels/csv_text.hpp"
#include "cps/core/error.hpp"
#include "cps/core/record_fields.hpp"

// The channel CSV layout most hams keep their lists in, shared by many radios'
// programmers: columns found by their header names (Location, Name, Frequency,
// Duplex, Offset, Tone, rToneFreq, cToneFreq, DtcsCode, DtcsPolarity, Mode, ...),
// frequencies in MHz, one row per used memory at its Location. A row the radio
// cannot hold is refused on its own; the others import.
namespace cps {

enum class ChannelCSVLayout { Official, Common };

// The common layout when the header names Location, Frequency and Duplex.
ChannelCSVLayout detectChannelCSVLayout(const CSVRow& header);

// One accepted row: the edit of its slot (the defaults of a new channel beyond what
// the layout carries) and the edit keys the file gave.
struct CommonCSVRow {
  std::int64_t Row = 0;
  ChannelEdit Edit;
  ChannelFieldMap Given;
  bool Scanned = true;  // Skip is not "S"
};

struct CommonCSVParse {
  std::size_t DataRows = 0;
  std::size_t BlankRows = 0;
  bool ZeroBased = false;  // Location 0 was seen: slot = Location + 1
  std::vector<CommonCSVRow> Rows;
  std::vector<CSVRefusal> Refused;
  std::vector<std::string> Warnings;
};

// Parses a file in the common layout. Missing columns and a file without an
// acceptable row are errors; a bad row is a refusal.
Result<CommonCSVParse> ParseCommonChannelCSV(std::span<const CSVRow> rows);

// Plans all 999 slots: each accepted row edits its slot, every other slot stays as it
// is. A used slot keeps what the layout does not carry (squelch, APRS, ...), and its
// power unless the row names one of the radio's levels.
Result<ChannelCSVPlan> BuildCommonCSVUpdates(std::span<const CommonCSVRow> rows,
                                             std::span<const std::uint8_t> attributes,
                                             std::span<const std::uint8_t> records);

struct CommonCSVExport {
  Bytes File;
  std::size_t Channels = 0;
  std::vector<CSVRefusal> Refused;
};

// The used slots in the common layout (UTF-8 without byte-order mark, CRLF). A channel
// the layout cannot express is left out and named.
Result<CommonCSVExport> ExportCommonChannelCSV(std::span<const std::uint8_t> attributes,
                                               std::span<const std::uint8_t> records);

}  // namespace cps
