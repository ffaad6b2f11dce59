/*
 * Builds and parses the radio's frames: two header bytes, a little-endian payload length, the
 * payload, its CRC and two trailer bytes. Reading goes in stream order, from the header hunt
 * through the length and body to the checks. Only the payload and CRC are ever scrambled, and the
 * CRC is taken over the plain payload, so encoding scrambles last and reading unscrambles before
 * checking.
 */
#include "cps/link/frame.hpp"

#include <algorithm>

#include "cps/core/crc16.hpp"
#include "cps/core/format.hpp"
#include "cps/core/protocol_constants.hpp"

namespace cps {
namespace {

constexpr std::uint8_t kHeader0 = 0xAB;
constexpr std::uint8_t kHeader1 = 0xCD;
constexpr std::uint8_t kTrailer0 = 0xDC;
constexpr std::uint8_t kTrailer1 = 0xBA;
constexpr std::size_t kPayloadOffset = 4;
constexpr std::size_t kInnerHeader = 4;
// A CRC field of this value is not checked.
constexpr std::uint16_t kUncheckedCrc = 0xFFFF;

Result<void> huntHeader(BufferedReader& reader) {
  std::uint8_t previous = 0;
  for (;;) {
    CPS_ASSIGN_OR_RETURN(auto&& byte, reader.readByte());
    if (previous == kHeader0 && byte == kHeader1) return {};
    // Keeping the last byte lets the hunt match AB AB CD, where the second AB starts the real
    // header.
    previous = byte;
  }
}

Result<std::size_t> readLength(BufferedReader& reader, std::size_t maxPayload) {
  std::uint8_t field[2];
  CPS_TRY(reader.readFull(field));
  std::size_t length = ConstLeView(field).u16(0);
  // The lower bound guarantees that checkBody can read the inner length at payload offset 2. The
  // upper bound is checked before the body buffer is allocated.
  if (length < kInnerHeader || length > maxPayload) {
    return fail(Error::frame(formatMessage("回复帧长度异常 %d B", length)));
  }
  return length;
}

// `body` is the payload, CRC and trailer, already unscrambled.
Result<void> checkBody(std::span<const std::uint8_t> body, std::size_t length) {
  ConstLeView view(body);
  std::uint16_t crc = view.u16(length);
  auto payload = body.first(length);
  if (crc != kUncheckedCrc && crc != crc16X25(payload)) return fail(Error::frame("回复帧 CRC 不符"));
  // The payload states its own length without its first four bytes: a 10-byte payload must hold 6
  // here.
  if (view.u16(2) != length - kInnerHeader) return fail(Error::frame("回复帧内部长度不符"));
  return {};
}

}  // namespace

void scrambleInPlace(std::span<std::uint8_t> bytes) {
  const auto& table = protocol::kScrambleTable;
  // XOR undoes itself, so the same call scrambles and unscrambles.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] ^= table[i % table.size()];
}

void encodeFrameInto(Bytes& frame, std::span<const std::uint8_t> payload, bool scrambled) {
  const std::size_t length = payload.size();
  frame.resize(length + kFrameOverhead);
  LeView view(frame);
  view.setU8(0, kHeader0);
  view.setU8(1, kHeader1);
  view.setU16(2, static_cast<std::uint16_t>(length));
  std::copy(payload.begin(), payload.end(), frame.begin() + kPayloadOffset);
  view.setU16(kPayloadOffset + length, crc16X25(payload));
  // The extra 2 takes in the CRC, which must already be in place.
  if (scrambled) scrambleInPlace(view.bytes().subspan(kPayloadOffset, length + 2));
  view.setU8(kPayloadOffset + length + 2, kTrailer0);
  view.setU8(kPayloadOffset + length + 3, kTrailer1);
}

Bytes encodeFrame(std::span<const std::uint8_t> payload, bool scrambled) {
  Bytes frame;
  encodeFrameInto(frame, payload, scrambled);
  return frame;
}

Result<void> writeWholeFrame(Link& link, std::span<const std::uint8_t> frame) {
  auto written = link.Write(frame);
  if (!written) return fail(written.error());
  if (*written != frame.size()) return fail(errorf("短写：只写出 %d/%d B", *written, frame.size()));
  return {};
}

Result<Bytes> readFrame(BufferedReader& reader, bool scrambled, std::size_t maxPayload) {
  CPS_TRY(huntHeader(reader));
  auto length = readLength(reader, maxPayload);
  if (!length) return fail(length.error());

  Bytes body(*length + 4);
  CPS_TRY(reader.readFull(body));
  // The trailer travels unscrambled, so it can be tested before the rest is decoded.
  if (body[*length + 2] != kTrailer0 || body[*length + 3] != kTrailer1) {
    return fail(Error::frame("回复帧尾部不符"));
  }
  if (scrambled) scrambleInPlace(std::span(body).first(*length + 2));
  CPS_TRY(checkBody(body, *length));
  body.resize(*length);
  return body;
}

}  // namespace cps
