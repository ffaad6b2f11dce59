#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "cps/core/crc16.hpp"
#include "cps/link/frame.hpp"
#include "cps/core/protocol_constants.hpp"
#include "scripted_link.hpp"
#include "payload_bytes.hpp"

namespace {

using testing_support::concat;
using testing_support::payloadWith;

using cps::Bytes;
using testing_support::ScriptedLink;

Bytes patternBody(std::size_t size) {
  Bytes body(size);
  std::iota(body.begin(), body.end(), std::uint8_t{7});
  return body;
}

cps::Result<Bytes> readFrom(ScriptedLink& link, bool scrambled, std::size_t maxPayload = cps::kSerialMaxPayload) {
  cps::BufferedReader reader(link);
  return cps::readFrame(reader, scrambled, maxPayload);
}

TEST(EncodeFrame, FourBytePayloadIsTwelveBytesWithX25Crc) {
  const Bytes payload = {0xC3, 0x02, 0x00, 0x00};
  const std::uint16_t crc = cps::crc16X25(payload);
  const Bytes clear = {0xAB, 0xCD, 0x04, 0x00, 0xC3, 0x02, 0x00, 0x00,
                       static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8), 0xDC, 0xBA};
  EXPECT_EQ(cps::encodeFrame(payload, false), clear);

  Bytes scrambled = clear;
  for (std::size_t i = 0; i < 6; ++i) scrambled[4 + i] ^= cps::protocol::kScrambleTable[i];
  EXPECT_EQ(cps::encodeFrame(payload, true), scrambled);
}

TEST(EncodeFrame, ScrambleWrapsAroundTheTableAndCoversTheCrc) {
  const Bytes payload = payloadWith(0x02C4, Bytes(30, 0x00));
  const Bytes clear = cps::encodeFrame(payload, false);
  const Bytes scrambled = cps::encodeFrame(payload, true);
  ASSERT_EQ(clear.size(), scrambled.size());
  for (std::size_t i = 0; i < clear.size(); ++i) {
    const bool inSpan = i >= 4 && i < clear.size() - 2;
    const std::uint8_t mask = inSpan ? cps::protocol::kScrambleTable[(i - 4) % 16] : 0;
    EXPECT_EQ(scrambled[i], clear[i] ^ mask) << "byte " << i;
  }
}

TEST(ReadFrame, ReturnsWhatWasEncoded) {
  for (bool scrambled : {false, true}) {
    for (std::size_t bodySize : {0u, 1u, 15u, 16u, 136u, 1020u}) {
      SCOPED_TRACE(testing::Message() << "scrambled " << scrambled << " body " << bodySize);
      const Bytes payload = payloadWith(0x02C4, patternBody(bodySize));
      ScriptedLink link;
      link.feed(cps::encodeFrame(payload, scrambled));
      auto read = readFrom(link, scrambled);
      ASSERT_TRUE(read) << read.error().text();
      EXPECT_EQ(*read, payload);
    }
  }
}

TEST(ReadFrame, AcceptsAnyPayloadWhenTheCrcFieldIsFFFF) {
  for (bool scrambled : {false, true}) {
    SCOPED_TRACE(scrambled);
    const Bytes payload = payloadWith(0x02BD, patternBody(9));
    Bytes frame = cps::encodeFrame(payload, false);
    frame[4 + payload.size()] = 0xFF;
    frame[5 + payload.size()] = 0xFF;
    if (scrambled) cps::scrambleInPlace(std::span(frame).subspan(4, payload.size() + 2));
    ScriptedLink link;
    link.feed(frame);
    auto read = readFrom(link, scrambled);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(*read, payload);
  }
}

TEST(ReadFrame, SkipsBytesBeforeTheHeader) {
  const Bytes payload = payloadWith(0x02C6, patternBody(4));
  const std::vector<Bytes> prefixes = {
      {0x00, 0x11, 0xCD, 0xDC, 0xBA},  // noise, including a stray header and trailer byte
      {0xAB, 0x00},                    // a lone 0xAB
      {0xAB},                          // 0xAB 0xAB 0xCD
      {0x02, 0x00, 0x1D, 0xDC, 0xBA},  // the tail of an earlier frame
  };
  for (const Bytes& prefix : prefixes) {
    SCOPED_TRACE(testing::PrintToString(prefix));
    ScriptedLink link;
    link.feed(concat({prefix, cps::encodeFrame(payload, true)}));
    auto read = readFrom(link, true);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(*read, payload);
  }
}

struct Malformed {
  const char* name;
  Bytes stream;
  std::size_t maxPayload;
  const char* message;
};

Bytes withByte(Bytes frame, std::size_t at, std::uint8_t value) {
  frame[at] = value;
  return frame;
}

TEST(ReadFrame, RejectsMalformedFramesWithFrameErrors) {
  const Bytes good = cps::encodeFrame(payloadWith(0x02C4, patternBody(8)), false);
  const std::size_t last = good.size() - 1;
  const std::vector<Malformed> cases = {
      {"length 3", {0xAB, 0xCD, 0x03, 0x00}, cps::kSerialMaxPayload, "回复帧长度异常 3 B"},
      {"length 0", {0xAB, 0xCD, 0x00, 0x00}, cps::kSerialMaxPayload, "回复帧长度异常 0 B"},
      {"length 192 on Bluetooth", {0xAB, 0xCD, 0xC0, 0x00}, cps::kBluetoothMaxPayload, "回复帧长度异常 192 B"},
      {"length 1025 on serial", {0xAB, 0xCD, 0x01, 0x04}, cps::kSerialMaxPayload, "回复帧长度异常 1025 B"},
      {"wrong trailer", withByte(good, last, 0x00), cps::kSerialMaxPayload, "回复帧尾部不符"},
      {"wrong trailer and CRC", withByte(withByte(good, 8, 0x55), last - 1, 0xBA), cps::kSerialMaxPayload,
       "回复帧尾部不符"},
      {"wrong CRC", withByte(good, 8, 0x55), cps::kSerialMaxPayload, "回复帧 CRC 不符"},
      {"wrong inner length", cps::encodeFrame(Bytes{0xC4, 0x02, 0x09, 0x00, 1, 2, 3, 4, 5}, false),
       cps::kSerialMaxPayload, "回复帧内部长度不符"},
  };
  for (const Malformed& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedLink link;
    link.feed(c.stream);
    auto read = readFrom(link, false, c.maxPayload);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind(), cps::ErrorKind::Frame);
    EXPECT_EQ(read.error().text(), c.message);
  }
}

TEST(ReadFrame, BadLengthReadsNoFurtherSoTheNextCallFindsTheNextFrame) {
  const Bytes payload = payloadWith(0x02C4, patternBody(3));
  ScriptedLink link;
  link.feed(concat({{0xAB, 0xCD, 0x03, 0x00}, cps::encodeFrame(payload, true)}));
  cps::BufferedReader reader(link);
  auto first = cps::readFrame(reader, true, cps::kSerialMaxPayload);
  ASSERT_FALSE(first);
  EXPECT_TRUE(first.error().is(cps::ErrorKind::Frame));
  auto second = cps::readFrame(reader, true, cps::kSerialMaxPayload);
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_EQ(*second, payload);
}

TEST(ReadFrame, PassesReaderFailuresThroughUnchanged) {
  const Bytes frame = cps::encodeFrame(payloadWith(0x02C4, patternBody(20)), true);
  struct Case {
    const char* name;
    Bytes stream;
    cps::Error failure;
    cps::ErrorKind kind;
  };
  const std::vector<Case> cases = {
      {"nothing arrives", {}, cps::Error::deadline(), cps::ErrorKind::Deadline},
      {"stream ends in the length", Bytes(frame.begin(), frame.begin() + 3), cps::Error::endOfStream(),
       cps::ErrorKind::EndOfStream},
      {"stream ends in the body", Bytes(frame.begin(), frame.end() - 1), cps::Error::endOfStream(),
       cps::ErrorKind::EndOfStream},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedLink link;
    link.feed(c.stream);
    link.readFailure = c.failure;
    auto read = readFrom(link, true);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind(), c.kind);
    EXPECT_EQ(read.error().text(), c.failure.text());
  }
}

TEST(ReadFrame, LeavesFollowingFramesBufferedAcrossSmallReads) {
  const Bytes first = payloadWith(0x02C4, patternBody(5));
  const Bytes second = payloadWith(0x02C6, patternBody(4));
  ScriptedLink link;
  link.maxChunk = 3;
  link.feed(concat({cps::encodeFrame(first, false), cps::encodeFrame(second, false)}));
  cps::BufferedReader reader(link);
  EXPECT_EQ(cps::readFrame(reader, false, cps::kBluetoothMaxPayload).value(), first);
  EXPECT_EQ(cps::readFrame(reader, false, cps::kBluetoothMaxPayload).value(), second);
}

}  // namespace
