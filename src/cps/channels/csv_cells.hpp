#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cps/channels/channel_tone.hpp"
#include "cps/core/error.hpp"

// The cells of the channel CSV: their accepted spellings on import and the spellings
// written on export. Parsers trim the cell; errors quote it as trimmed.
namespace cps {

// The cell without any white space and with ASCII letters in lower case, as the
// enumerated cells are compared ("Scan all CH" gives "scanallch").
std::string normalizeCSVCell(std::string_view cell);

// A decimal integer (optional sign) in min..max.
Result<std::int64_t> parseCSVInt(std::string_view cell, std::string_view label, std::int64_t min, std::int64_t max);
// A decimal number above 0.
Result<double> parseCSVFloat(std::string_view cell, std::string_view label);
// A frequency cell in MHz as whole hertz (MHz × 1 000 000 + 0.5, truncated); 0 is
// refused unless `zeroAllowed` (then an empty cell also gives 0).
Result<std::uint64_t> parseCSVMegahertz(std::string_view cell, std::string_view label, bool zeroAllowed = false);
// OFF/ON in the official spellings; an empty cell is an error.
Result<bool> csvBool(std::string_view cell, std::string_view label);
// A tone from its kind cell and value cell; CTCSS and DCS only.
Result<Tone> csvTone(std::string_view kindCell, std::string_view valueCell, std::string_view label);
// 255 none, 32 all lists, else the list number 1..32 as 0..31.
Result<std::int64_t> parseCSVScan(std::string_view cell);
Result<std::int64_t> parseCSVPower(std::string_view cell);
Result<std::int64_t> parseCSVPTTID(std::string_view cell);
Result<std::int64_t> parseCSVSignaling(std::string_view cell);
Result<std::int64_t> parseCSVAprsPTT(std::string_view cell);
// 0 current channel, 1..8 APRS frequency, 9 channel A, 10 channel B.
Result<std::int64_t> parseCSVAprsChannel(std::string_view cell);

// The kind cell and value cell of a tone of kind 0..3.
struct ToneCells {
  std::string kind;
  std::string value;
};
ToneCells toneCSVValue(const Tone& tone);
// "Null", "Scan all CH" or the list number.
std::string scanCSV(std::int64_t scanList);
// "Current Channel", the APRS frequency number, "Channel A" or "Channel B".
std::string aprsChannelCSV(std::int64_t channel);

}  // namespace cps
