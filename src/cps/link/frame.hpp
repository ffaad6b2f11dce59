#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "cps/link/buffered_reader.hpp"
#include "cps/core/le_view.hpp"

namespace cps {

inline constexpr std::size_t kSerialMaxPayload = 1024;
inline constexpr std::size_t kBluetoothMaxPayload = 191;
// Header, length, CRC and trailer around the payload.
inline constexpr std::size_t kFrameOverhead = 8;

// Header, length, payload, CRC and trailer; the payload and CRC XOR-scrambled when
// `scrambled` is set.
Bytes encodeFrame(std::span<const std::uint8_t> payload, bool scrambled);
// The same frame written into `frame`, reusing its storage.
void encodeFrameInto(Bytes& frame, std::span<const std::uint8_t> payload, bool scrambled);

// Writes a whole encoded frame; a short write is an error.
Result<void> writeWholeFrame(Link& link, std::span<const std::uint8_t> frame);

// Hunts for the next header and returns the whole payload. Malformed frames fail with
// an error of kind Frame; reader failures pass through unchanged.
Result<Bytes> readFrame(BufferedReader& reader, bool scrambled, std::size_t maxPayload);

// XORs `bytes` with the scramble table, position 0 being the first payload byte.
void scrambleInPlace(std::span<std::uint8_t> bytes);

}  // namespace cps
