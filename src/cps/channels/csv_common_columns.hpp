#pragma once

#include <array>
#include <string_view>

// The columns of the common channel CSV layout, by header name. Import finds them by
// name in any order (letter case and white space ignored); export writes them in
// this order.
namespace cps::csv_common_columns {

inline constexpr std::string_view kLocation = "Location";
inline constexpr std::string_view kName = "Name";
inline constexpr std::string_view kFrequency = "Frequency";
inline constexpr std::string_view kDuplex = "Duplex";
inline constexpr std::string_view kOffset = "Offset";
inline constexpr std::string_view kTone = "Tone";
inline constexpr std::string_view kRToneFreq = "rToneFreq";
inline constexpr std::string_view kCToneFreq = "cToneFreq";
inline constexpr std::string_view kDtcsCode = "DtcsCode";
inline constexpr std::string_view kDtcsPolarity = "DtcsPolarity";
inline constexpr std::string_view kRxDtcsCode = "RxDtcsCode";
inline constexpr std::string_view kCrossMode = "CrossMode";
inline constexpr std::string_view kMode = "Mode";
inline constexpr std::string_view kTStep = "TStep";
inline constexpr std::string_view kSkip = "Skip";
inline constexpr std::string_view kPower = "Power";
inline constexpr std::string_view kComment = "Comment";

// A file without one of these is refused as a whole.
inline constexpr std::array<std::string_view, 11> kRequired{kLocation, kName,      kFrequency, kDuplex,
                                                            kOffset,   kTone,      kRToneFreq, kCToneFreq,
                                                            kDtcsCode, kDtcsPolarity, kMode};

// Read when present.
inline constexpr std::array<std::string_view, 5> kOptional{kRxDtcsCode, kCrossMode, kTStep, kSkip, kPower};

inline constexpr std::array<std::string_view, 17> kExported{
    kLocation,      kName,       kFrequency, kDuplex, kOffset, kTone,  kRToneFreq, kCToneFreq,
    kDtcsCode, kDtcsPolarity, kRxDtcsCode, kCrossMode, kMode,   kTStep, kSkip,      kPower, kComment};

// The radio's power levels 0..2 as export writes them; import reads these among others.
inline constexpr std::array<std::string_view, 3> kPowerLevels{"Low", "High", "UltraHigh"};

// The header cells that mark a file as the common layout.
inline constexpr std::array<std::string_view, 3> kMarkers{kLocation, kFrequency, kDuplex};

}  // namespace cps::csv_common_columns
