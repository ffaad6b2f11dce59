/*
 * Exercises a Radio session from handshake to reboot, with a scripted link standing in for the
 * device. Live tests queue a framed reply, open a session over serial or Bluetooth, call one
 * operation, then compare its result with the expected value or exact error text. Frames the
 * session wrote are unpacked and compared field by field, and the count of written frames shows
 * whether a refusal came before any I/O. The handshake always uses the first frame and the first
 * deadline, so later counts start from one. Offline tests need no link and run the same calls
 * against a memory image.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <numeric>

#include "cps/core/crc16.hpp"
#include "cps/link/frame.hpp"
#include "cps/session/radio.hpp"
#include "scripted_link.hpp"
#include "payload_bytes.hpp"

namespace {

using testing_support::concat;
using testing_support::payloadWith;

using cps::Bytes;
using cps::Radio;
using testing_support::ScriptedLink;
namespace command = cps::command;

// Fills the block with consecutive byte values from first, so data that is shifted or cut short no
// longer compares equal. For example, pattern(128, 0x30) runs from 0x30 to 0xAF.
Bytes pattern(std::size_t size, std::uint8_t first = 1) {
  Bytes bytes(size);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

const Bytes kChallenge = pattern(16, 0xA0);

// Builds a handshake reply whose total payload is size bytes, 4 of them the identifier and length
// that payloadWith puts in front. Offsets below are relative to the body: version at 0..15,
// password state at 16, start lock flag at 17, params version at 18, challenge at 20..35. Changing
// size moves none of these fields, so a wrong length is the only defect in such a reply.
Bytes handshakeReply(std::string_view version, std::uint8_t passwordValid, std::uint8_t paramsVersion = 0,
                     std::size_t size = 56) {
  Bytes body(size - 4);
  cps::LeView fields(body);
  fields.setRaw(0, 16, version);
  fields.setU8(16, passwordValid);
  fields.setU8(17, 0x5A);
  fields.setU8(18, paramsVersion);
  std::copy(kChallenge.begin(), kChallenge.end(), body.begin() + 20);
  return payloadWith(command::kHandshakeReply, body);
}

// The length field is passed separately from data so that a test can make the two disagree. The
// body is 8 header bytes followed by the data; with the 4 leading bytes, 16 data bytes give a
// 28-byte payload.
Bytes readReply(std::uint32_t address, std::size_t length, const Bytes& data) {
  Bytes body(8);
  cps::LeView(body).setU32(0, address);
  cps::LeView(body).setU16(4, static_cast<std::uint16_t>(length));
  body.insert(body.end(), data.begin(), data.end());
  return payloadWith(command::kReadReply, body);
}

Bytes writeReply(std::uint32_t address) {
  Bytes body(4);
  cps::LeView(body).setU32(0, address);
  return payloadWith(command::kWriteReply, body);
}

// The payload of a frame the session wrote, checked for header, CRC and trailer.
Bytes payloadOf(Bytes frame, bool scrambled) {
  // Eight bytes is the size of a frame with an empty payload: header, length, CRC and trailer take
  // two bytes each. A 28-byte request therefore makes a 36-byte frame.
  EXPECT_GE(frame.size(), 8u);
  cps::ConstLeView view(frame);
  EXPECT_EQ(view.u16(0), 0xCDAB);
  const std::size_t length = view.u16(2);
  EXPECT_EQ(frame.size(), length + 8);
  EXPECT_EQ(view.u16(length + 6), 0xBADC);
  // Scrambling covers the payload and its CRC but not the header, length or trailer, hence length
  // + 2 bytes from offset 4. Applying it again restores the clear bytes, and this must happen
  // before the payload is copied out, because the CRC is computed over the clear payload. The
  // frame was taken by value, so the link's record stays as it was.
  if (scrambled) cps::scrambleInPlace(std::span(frame).subspan(4, length + 2));
  Bytes payload(frame.begin() + 4, frame.begin() + 4 + static_cast<std::ptrdiff_t>(length));
  EXPECT_EQ(cps::ConstLeView(frame).u16(4 + length), cps::crc16X25(payload));
  return payload;
}

// Holds the scripted link and remembers the transport of the last open(), so replies and captured
// requests are coded the way that session expects. Tests that loop over cases put a fresh link in
// place before each open, which resets the counts of written frames and deadlines.
class RadioTest : public testing::Test {
 protected:
  cps::Result<std::shared_ptr<Radio>> open(bool bluetooth, std::string_view version = "8.01.49",
                                           std::uint8_t passwordValid = 0, std::uint8_t paramsVersion = 0) {
    // Must be set before frame() is called on the next line, since frame() uses it to decide
    // whether the handshake reply is scrambled. It also governs later calls to reply() and
    // lastRequest().
    bluetooth_ = bluetooth;
    link->replyOnWrite(frame(handshakeReply(version, passwordValid, paramsVersion)));
    return bluetooth ? Radio::OpenBluetoothRadio(link) : Radio::OpenRadio(link);
  }
  // Returns nullptr after recording a failure when the open fails, so callers must assert the
  // pointer before using it.
  std::shared_ptr<Radio> openOk(bool bluetooth, std::string_view version = "8.01.49", std::uint8_t passwordValid = 0) {
    auto radio = open(bluetooth, version, passwordValid);
    EXPECT_TRUE(radio) << radio.error().text();
    return radio ? *radio : nullptr;
  }

  // Serial frames are scrambled and Bluetooth frames are clear, so the second argument is the
  // inverse of the Bluetooth flag.
  Bytes frame(const Bytes& payload) const { return cps::encodeFrame(payload, !bluetooth_); }
  void reply(const Bytes& payload) { link->replyOnWrite(frame(payload)); }
  // Needs at least one written frame, which any successful open provides. Until another request
  // goes out, this is the handshake.
  Bytes lastRequest() const { return payloadOf(link->written.back(), !bluetooth_); }

  std::shared_ptr<ScriptedLink> link = std::make_shared<ScriptedLink>();

 private:
  bool bluetooth_ = false;
};

// A failed ASSERT here leaves only this helper, not the test that called it. The last check holds
// that a refusal must not claim the device may have been changed.
void expectCoded(const cps::Error& error, std::string_view code, std::string_view message) {
  ASSERT_EQ(error.kind(), cps::ErrorKind::Coded) << error.text();
  EXPECT_EQ(error.code(), code);
  EXPECT_EQ(error.text(), message);
  EXPECT_FALSE(error.mayHaveModifiedDevice());
}

TEST_F(RadioTest, SerialHandshakeSendsTheSessionAndReadsTheReplyFields) {
  // Two clocks are sampled because the deadline is measured on cps::Clock, while the request
  // carries Unix seconds from the system clock.
  const auto before = cps::Clock::now();
  const auto unixBefore = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch()).count();
  link->replyOnWrite(cps::encodeFrame(handshakeReply("8.01.49@ABC", 0, 0), true));
  auto opened = Radio::OpenRadio(link);
  ASSERT_TRUE(opened) << opened.error().text();
  const Radio& radio = **opened;

  ASSERT_EQ(link->written.size(), 1u);
  const Bytes request = payloadOf(link->written[0], true);
  ASSERT_EQ(request.size(), 28u);
  cps::ConstLeView fields(request);
  EXPECT_EQ(fields.u16(0), command::kHandshake);
  // On serial this field is 4 even though 24 bytes follow it; the Bluetooth handshake stores 24
  // for a request of the same 28-byte size.
  EXPECT_EQ(fields.u16(2), 4);
  EXPECT_EQ(fields.u32(4), radio.session());
  // The timestamp is taken inside the open, so it can be slightly later than unixBefore; five
  // seconds of slack absorbs a slow run.
  EXPECT_NEAR(static_cast<double>(fields.u32(8)), static_cast<double>(unixBefore), 5.0);
  EXPECT_EQ(Bytes(request.begin() + 12, request.end()), Bytes(16, 0));

  ASSERT_EQ(link->deadlines.size(), 1u);
  // The exact deadline can't be known, so it is bracketed: at least three seconds after the moment
  // before the open, and at most three seconds after now.
  EXPECT_GE(link->deadlines[0], before + std::chrono::seconds(3));
  EXPECT_LE(link->deadlines[0], cps::Clock::now() + std::chrono::seconds(3));

  // The reply carried 8.01.49@ABC; the text from the @ onward is dropped.
  EXPECT_EQ(radio.version(), "8.01.49");
  EXPECT_EQ(radio.access().PasswordValid, 0);
  EXPECT_EQ(radio.startLockFlag(), 0x5A);
  EXPECT_EQ(radio.paramsVersion(), 0);
  EXPECT_EQ(Bytes(radio.challenge().begin(), radio.challenge().end()), kChallenge);
  EXPECT_TRUE(radio.access().Authenticated);
  EXPECT_TRUE(radio.access().CanWrite);
  EXPECT_FALSE(radio.offline());
  EXPECT_FALSE(radio.bluetooth());
}

TEST_F(RadioTest, BluetoothHandshakeUsesClearFramesAndItsOwnLengthField) {
  auto radio = openOk(true);
  ASSERT_TRUE(radio);
  EXPECT_TRUE(radio->bluetooth());
  const Bytes request = lastRequest();
  ASSERT_EQ(request.size(), 28u);
  EXPECT_EQ(cps::ConstLeView(request).u16(2), 24);
}

TEST_F(RadioTest, HandshakeReplyOfTheWrongLengthFailsTheOpen) {
  // One byte either side of the accepted 56 shows that the length must match exactly and is not
  // just a minimum.
  for (std::size_t size : {55u, 57u}) {
    SCOPED_TRACE(size);
    link = std::make_shared<ScriptedLink>();
    link->replyOnWrite(cps::encodeFrame(handshakeReply("8.01.49", 0, 0, size), true));
    auto radio = Radio::OpenRadio(link);
    ASSERT_FALSE(radio);
    EXPECT_EQ(radio.error().text(),
              "应用握手失败，请正常开机后接入机身 USB：应用握手长度异常 " + std::to_string(size) + " B");
  }
}

TEST_F(RadioTest, HandshakeTimeoutIsWrappedPerTransport) {
  // No reply is queued, so the wait for the handshake reply runs into its deadline. Each transport
  // adds its own advice in front of the text, but the error kind must remain Deadline through the
  // wrapping so that callers can still test for it.
  auto serial = Radio::OpenRadio(link);
  ASSERT_FALSE(serial);
  EXPECT_EQ(serial.error().text(), "应用握手失败，请正常开机后接入机身 USB：等待 0x02BD：等待应答超时（i/o timeout）");
  EXPECT_TRUE(serial.error().is(cps::ErrorKind::Deadline));

  auto bluetoothLink = std::make_shared<ScriptedLink>();
  bluetoothLink->canAbort = true;
  auto bluetooth = Radio::OpenBluetoothRadio(bluetoothLink);
  ASSERT_FALSE(bluetooth);
  EXPECT_EQ(bluetooth.error().text(), "蓝牙握手失败，请确认手台已进入蓝牙写频页：等待 0x02BD：等待应答超时（i/o timeout）");
  EXPECT_TRUE(bluetooth.error().is(cps::ErrorKind::Deadline));
}

TEST_F(RadioTest, BluetoothRequiresAWriteCapableVersionAndParamsVersionZero) {
  struct Case {
    const char* version;
    std::uint8_t paramsVersion;
    const char* message;
  };
  // Either condition alone is enough to refuse: the first row has an unsupported version with
  // params version 0, the second a supported version with params version 1. A null message marks
  // the row that must open.
  const Case cases[] = {
      {"8.0", 0, "该蓝牙设备的应用版本 \"8.0\" 或参数版本 0 尚未适配"},
      {"8.01.49", 1, "该蓝牙设备的应用版本 \"8.01.49\" 或参数版本 1 尚未适配"},
      {"8.02.18", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    link = std::make_shared<ScriptedLink>();
    auto radio = open(true, c.version, 0, c.paramsVersion);
    if (c.message == nullptr) {
      EXPECT_TRUE(radio) << radio.error().text();
    } else {
      ASSERT_FALSE(radio);
      EXPECT_EQ(radio.error().text(), c.message);
    }
  }
}

TEST(VersionField, IsNormalised) {
  // Mimics the fixed 16-byte field: shorter text is padded with zeros and longer text is cut. Text
  // of exactly 16 characters leaves no terminating zero, which one case below relies on.
  auto field = [](std::string_view text) {
    Bytes bytes(16, 0);
    std::copy_n(text.begin(), std::min<std::size_t>(text.size(), 16), bytes.begin());
    return bytes;
  };
  struct Case {
    Bytes field;
    const char* version;
  };
  // The version ends at the first @, control byte or non-ASCII byte, and surrounding spaces are
  // trimmed. In the third row the space before the @ goes too, so trimming has to follow the cut.
  const std::vector<Case> cases = {
      {field("8.01.49@ABCDEFG"), "8.01.49"},
      {field("  8.02.10  "), "8.02.10"},
      {field(" 8.01.49 @x"), "8.01.49"},
      {field("8.01\x01" "99"), "8.01"},
      {field("8.0"), "8.0"},
      {field("0123456789ABCDEF"), "0123456789ABCDEF"},
      {field(""), ""},
      {Bytes{'8', '.', 0x80, '1'}, "8."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cps::normalizeVersionField(c.field), c.version);
  }
}

// The match is on the prefix including its second dot: 8.02. passes with nothing after it, while
// 8.01 without the dot fails. 18.01.49 shows that the prefix must stand at the start.
TEST(VersionClass, WriteCapableVersionsAre801And802) {
  EXPECT_TRUE(cps::isWriteCapableVersion("8.01.49"));
  EXPECT_TRUE(cps::isWriteCapableVersion("8.02."));
  EXPECT_FALSE(cps::isWriteCapableVersion("8.0"));
  EXPECT_FALSE(cps::isWriteCapableVersion("8.01"));
  EXPECT_FALSE(cps::isWriteCapableVersion("8.03.01"));
  EXPECT_FALSE(cps::isWriteCapableVersion("18.01.49"));
  EXPECT_FALSE(cps::isWriteCapableVersion("DAT 0.56"));
}

TEST_F(RadioTest, PasswordStateGatesReadsAndWritesBeforeAnythingIsSent) {
  struct Case {
    const char* version;
    std::uint8_t passwordValid;
    bool authenticated;
    bool canWrite;
    const char* readCode;  // nullptr: reads pass the gate
    const char* readMessage;
    const char* writeCode;  // nullptr: a plain refusal
    const char* writeMessage;
  };
  // Password state 1 asks for authentication, and any state not known is refused with its value in
  // the message. The third row separates the two rights: an old version without a password counts
  // as authenticated but still may not write.
  const Case cases[] = {
      {"8.01.49", 1, false, false, "auth_required", "设备已设置编程密码，请先在“安全与密码”页完成认证", "auth_required",
       "设备已设置编程密码，认证成功后才允许写频"},
      {"8.01.49", 2, false, false, "unknown_access_state", "设备返回未知的密码访问状态 0x02；不会发送猜测密码", nullptr,
       "当前应用版本或访问状态不允许写频"},
      {"7.00.01", 0, true, false, nullptr, nullptr, nullptr, "当前应用版本或访问状态不允许写频"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.version << " / " << int(c.passwordValid));
    link = std::make_shared<ScriptedLink>();
    auto radio = openOk(false, c.version, c.passwordValid);
    ASSERT_TRUE(radio);
    EXPECT_EQ(radio->access().Authenticated, c.authenticated);
    EXPECT_EQ(radio->access().CanWrite, c.canWrite);

    if (c.readCode != nullptr) {
      auto read = radio->ReadBlock(0x1000, 16);
      ASSERT_FALSE(read);
      expectCoded(read.error(), c.readCode, c.readMessage);
      EXPECT_FALSE(radio->ensureReadAccess());
    } else {
      // Only the gate is called here, not ReadBlock, so that the handshake remains the sole frame
      // counted at the end of the loop.
      EXPECT_TRUE(radio->ensureReadAccess());
    }
    auto write = radio->WriteBlock(0x1000, Bytes(16, 0));
    ASSERT_FALSE(write);
    if (c.writeCode != nullptr) {
      expectCoded(write.error(), c.writeCode, c.writeMessage);
    } else {
      EXPECT_EQ(write.error().kind(), cps::ErrorKind::Plain);
      EXPECT_EQ(write.error().text(), c.writeMessage);
    }
    EXPECT_EQ(link->written.size(), 1u) << "only the handshake was sent";
  }
}

TEST_F(RadioTest, ReadBlockSendsTheRequestAndReturnsTheData) {
  auto radio = openOk(false);
  ASSERT_TRUE(radio);
  const Bytes data = pattern(128, 0x30);
  // The address is that of the last full block: 0x1FEF80 + 128 = 0x1FF000, the first address
  // beyond the window.
  reply(readReply(0x1FEF80, 128, data));
  auto read = radio->ReadBlock(0x1FEF80, 128);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(*read, data);

  const Bytes request = lastRequest();
  // Bytes 10 and 11 are not set below, so the whole-payload comparison also requires them to be
  // zero.
  Bytes expected(16, 0);
  cps::LeView fields(expected);
  fields.setU16(0, command::kRead);
  fields.setU16(2, 12);
  fields.setU32(4, 0x1FEF80);
  fields.setU16(8, 128);
  fields.setU32(12, radio->session());
  EXPECT_EQ(request, expected);
  EXPECT_EQ(link->deadlines.size(), 2u) << "one deadline per exchange";
}

TEST_F(RadioTest, BlockArgumentsAreCheckedBeforeAnyIo) {
  auto radio = openOk(false);
  ASSERT_TRUE(radio);
  struct Case {
    std::uint32_t address;
    std::size_t length;
    const char* readMessage;
    const char* writeMessage;
  };
  // The window ends at 0x1FEFFF, so two bytes from there cross it by one. In the last row the end
  // is 0x10000000F, which no longer fits 32 bits; a 32-bit sum would wrap to 0x0F and look valid,
  // so the range has to be computed in a wider type.
  const Case cases[] = {
      {0, 0, "读取长度必须在 1..128 B", "写入长度必须在 1..128 B"},
      {0, 129, "读取长度必须在 1..128 B", "写入长度必须在 1..128 B"},
      {0x1FEFFF, 2, "读取地址 0x1FEFFF..0x1FF000 超出 CPS 窗口", "写入地址 0x1FEFFF..0x1FF000 超出 CPS 窗口"},
      {0xFFFFFFF0, 32, "读取地址 0xFFFFFFF0..0x10000000F 超出 CPS 窗口",
       "写入地址 0xFFFFFFF0..0x10000000F 超出 CPS 窗口"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.readMessage);
    auto read = radio->ReadBlock(c.address, c.length);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text(), c.readMessage);
    const Bytes data(c.length, 0);
    // Both write paths share the length and window checks; the raw path is exempt only from the
    // protected range.
    for (auto write : {radio->WriteBlock(c.address, data), radio->writeRawBlock(c.address, data)}) {
      ASSERT_FALSE(write);
      EXPECT_EQ(write.error().text(), c.writeMessage);
    }
  }
  EXPECT_EQ(link->written.size(), 1u);
}

TEST_F(RadioTest, ReadBlockSkipsFramesWithOtherIdentifiers) {
  auto radio = openOk(false);
  ASSERT_TRUE(radio);
  // All three frames arrive as one answer to a single write. The first two are well formed but
  // carry other identifiers, so the session must drop them and go on reading instead of failing.
  const Bytes data = pattern(8);
  link->replyOnWrite(concat({frame(writeReply(0x2000)), frame(handshakeReply("8.01.49", 0)),
                             frame(readReply(0x2000, 8, data))}));
  auto read = radio->ReadBlock(0x2000, 8);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(*read, data);
}

TEST_F(RadioTest, ReadBlockRejectsMismatchedReplies) {
  struct Case {
    const char* name;
    Bytes reply;
    const char* message;
  };
  // Lengths in the message count the whole payload: 4 + 8 + 10 = 22 received against 4 + 8 + 16 =
  // 28 expected. The other two rows have the right size and differ only in an echoed field, so
  // size alone is not enough to accept a reply.
  const std::vector<Case> cases = {
      {"short data", readReply(0x1000, 16, pattern(10)), "读取 0x001000 应答长度 22 B，预期 28 B"},
      {"other address", readReply(0x1010, 16, pattern(16)), "读取 0x001000 应答地址或长度不符"},
      {"other length field", readReply(0x1000, 15, pattern(16)), "读取 0x001000 应答地址或长度不符"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    link = std::make_shared<ScriptedLink>();
    auto radio = openOk(false);
    ASSERT_TRUE(radio);
    reply(c.reply);
    auto read = radio->ReadBlock(0x1000, 16);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text(), c.message);
  }
}

TEST_F(RadioTest, SerialSessionStaysUsableAfterATimeout) {
  link->canAbort = true;
  auto radio = openOk(false);
  ASSERT_TRUE(radio);
  // An empty answer leaves the request without a reply, so the read times out.
  link->replyOnWrite({});
  auto timedOut = radio->ReadBlock(0x3000, 4);
  ASSERT_FALSE(timedOut);
  EXPECT_EQ(timedOut.error().text(), "等待 0x02C4：等待应答超时（i/o timeout）");
  EXPECT_TRUE(timedOut.error().is(cps::ErrorKind::Deadline));
  EXPECT_FALSE(link->aborted) << "serial links are never aborted";

  // The tail of a lost frame before the reply: the next exchange hunts for a fresh header.
  const Bytes data = pattern(4);
  link->replyOnWrite(concat({Bytes{0x0C, 0x00, 0x12, 0xDC, 0xBA}, frame(readReply(0x3004, 4, data))}));
  auto read = radio->ReadBlock(0x3004, 4);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(*read, data);
}

TEST_F(RadioTest, BluetoothReadFailureAbortsTheLinkWithTheReadError) {
  link->canAbort = true;
  auto radio = openOk(true);
  ASSERT_TRUE(radio);
  // No reply is queued, so the wait times out. Unlike on serial, a failed Bluetooth exchange ends
  // the session: the link is aborted with that same error.
  auto read = radio->ReadBlock(0x3000, 4);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text(), "等待 0x02C4：等待应答超时（i/o timeout）");
  ASSERT_TRUE(link->aborted);
  EXPECT_EQ(link->aborted->kind(), cps::ErrorKind::Deadline);

  auto again = radio->ReadBlock(0x3000, 4);
  ASSERT_FALSE(again);
  // The second read already fails while sending, so its text names request 0x02C3 and not the
  // awaited reply 0x02C4, and it repeats the timeout that caused the abort.
  EXPECT_EQ(again.error().text(), "发送 0x02C3：等待应答超时（i/o timeout）");
}

TEST_F(RadioTest, SerialWriteBlockSendsTheDataAfterTheHeader) {
  auto radio = openOk(false);
  ASSERT_TRUE(radio);
  const Bytes data = pattern(20);
  reply(writeReply(0x19000));
  auto written = radio->WriteBlock(0x19000, data);
  ASSERT_TRUE(written) << written.error().text();

  Bytes expected(16, 0);
  cps::LeView fields(expected);
  fields.setU16(0, command::kWrite);
  // The value stays 12 whatever the data size, so it covers only the rest of the 16-byte header;
  // the data size is stated at offset 8.
  fields.setU16(2, 12);
  fields.setU32(4, 0x19000);
  fields.setU16(8, 20);
  fields.setU32(12, radio->session());
  EXPECT_EQ(lastRequest(), concat({expected, data}));
}

TEST_F(RadioTest, BluetoothWriteIsPaddedTo144Bytes) {
  auto radio = openOk(true);
  ASSERT_TRUE(radio);
  const Bytes data = pattern(10);
  reply(writeReply(0x2000));
  auto written = radio->WriteBlock(0x2000, data);
  ASSERT_TRUE(written) << written.error().text();

  const Bytes request = lastRequest();
  // A Bluetooth write always has room for a full block: 16 header bytes plus 128. Ten data bytes
  // are thus followed by 118 zeros, and only the field at offset 8 tells how many bytes are real.
  // The field at offset 2 counts the padding too: 144 - 4 = 140.
  ASSERT_EQ(request.size(), 144u);
  cps::ConstLeView fields(request);
  EXPECT_EQ(fields.u16(0), command::kWrite);
  EXPECT_EQ(fields.u16(2), 140);
  EXPECT_EQ(fields.u32(4), 0x2000u);
  EXPECT_EQ(fields.u16(8), 10);
  EXPECT_EQ(fields.u8(10), 1);
  EXPECT_EQ(fields.u8(11), 0);
  EXPECT_EQ(fields.u32(12), radio->session());
  EXPECT_EQ(Bytes(request.begin() + 16, request.begin() + 26), data);
  EXPECT_EQ(Bytes(request.begin() + 26, request.end()), Bytes(118, 0));
}

TEST_F(RadioTest, WriteRejectsMismatchedReplies) {
  // The second reply echoes the right address, 0x2000 in little-endian order, but has one byte too
  // many. Both defects give the same message.
  for (const Bytes& bad : {writeReply(0x2001), payloadWith(command::kWriteReply, Bytes{0x00, 0x20, 0, 0, 0})}) {
    link = std::make_shared<ScriptedLink>();
    auto radio = openOk(false);
    ASSERT_TRUE(radio);
    reply(bad);
    auto written = radio->WriteBlock(0x2000, pattern(4));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text(), "写入 0x002000 应答地址或长度不符");
  }
}

TEST_F(RadioTest, WriteBlockRefusesTheProtectedRangeButRawWritesReachIt) {
  auto radio = openOk(false);
  ASSERT_TRUE(radio);
  struct Case {
    std::uint32_t address;
    std::size_t length;
    bool isProtected;
  };
  // The rows probe both edges of the range. Sixteen bytes from 0x16FF0 end at 0x16FFF and pass,
  // while a seventeenth touches 0x17000 and is refused. Overlap by a single byte is enough.
  const Case cases[] = {
      {0x16FF0, 16, false}, {0x16FF0, 17, true}, {0x17000, 1, true},
      {0x18FFF, 1, true},   {0x18F80, 128, true}, {0x19000, 128, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address << " +" << std::dec << c.length);
    // One reply serves either branch: a refused WriteBlock sends nothing and leaves it queued for
    // the raw write. That is why exactly one more frame is expected in both cases.
    reply(writeReply(c.address));
    const std::size_t sent = link->written.size();
    auto written = radio->WriteBlock(c.address, Bytes(c.length, 0x11));
    if (c.isProtected) {
      ASSERT_FALSE(written);
      expectCoded(written.error(), "protected_region", "0x17000..0x18FFF 密码/受保护区域只能使用专用凭据流程写入");
      EXPECT_EQ(link->written.size(), sent);
      auto raw = radio->writeRawBlock(c.address, Bytes(c.length, 0x11));
      EXPECT_TRUE(raw) << raw.error().text();
    } else {
      EXPECT_TRUE(written) << written.error().text();
    }
    EXPECT_EQ(link->written.size(), sent + 1);
  }
}

TEST_F(RadioTest, RawWriteNeedsCanWrite) {
  auto radio = openOk(false, "8.01.49", 1);
  ASSERT_TRUE(radio);
  // The raw path lifts the range check but not the access check, so password state 1 still blocks
  // it.
  auto raw = radio->writeRawBlock(0x17000, Bytes(16, 0));
  ASSERT_FALSE(raw);
  EXPECT_EQ(raw.error().text(), "当前应用版本或访问状态不允许写入");
}

TEST_F(RadioTest, WriteFailuresOfTheLink) {
  const cps::Error broken = cps::Error::plain("broken pipe");
  struct Case {
    bool bluetooth;
    bool shortWrite;
    std::string message;
  };
  // Serial passes the link's error on unchanged, while Bluetooth puts the request identifier in
  // front. The 24 bytes are the 16-byte read request plus 8 bytes of framing; a partial write
  // counts as a failure.
  const Case cases[] = {
      {false, false, "broken pipe"},
      {true, false, "发送 0x02C3：broken pipe"},
      {false, true, "短写：只写出 23/24 B"},
      {true, true, "发送 0x02C3：短写：只写出 23/24 B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    link = std::make_shared<ScriptedLink>();
    auto radio = openOk(c.bluetooth);
    ASSERT_TRUE(radio);
    // The fault is set only after the open, because the handshake has to be written first.
    if (c.shortWrite) {
      link->shortWrite = true;
    } else {
      link->writeFailure = broken;
    }
    auto read = radio->ReadBlock(0x1000, 4);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text(), c.message);
  }
}

TEST(OfflineRadio, ReadsAndWritesTheImage) {
  Bytes image(cps::kWindowSize, 0xFF);
  image[0x1234] = 0x42;
  auto radio = Radio::OpenOffline(std::move(image));
  EXPECT_EQ(radio->version(), "DAT 0.56");
  EXPECT_TRUE(radio->offline());
  EXPECT_TRUE(radio->access().CanWrite);
  // An offline image may be read and written without ever being authenticated, so Authenticated
  // must not be used as the test for access here.
  EXPECT_FALSE(radio->access().Authenticated);
  EXPECT_EQ(radio->access().PasswordValid, 0);
  EXPECT_FALSE(radio->live());

  EXPECT_EQ(radio->ReadBlock(0x1233, 3).value(), (Bytes{0xFF, 0x42, 0xFF}));
  ASSERT_TRUE(radio->WriteBlock(0x1FEF80, pattern(128)));
  EXPECT_EQ(radio->ReadBlock(0x1FEF80, 128).value(), pattern(128));
  EXPECT_EQ(Bytes(radio->memory().begin() + 0x1FEF80, radio->memory().end()), pattern(128));
  ASSERT_TRUE(radio->writeRawBlock(0x17000, pattern(16)));
  EXPECT_EQ(radio->ReadBlock(0x17000, 16).value(), pattern(16));
  EXPECT_TRUE(radio->ensureReadAccess());
}

TEST(OfflineRadio, AccessIsBoundedByTheImage) {
  // The image is smaller than the window, so this range passes the window check and must be caught
  // against the image itself: 0xFF0 + 32 - 1 = 0x100F, beyond the last byte at 0xFFF.
  auto radio = Radio::OpenOffline(Bytes(0x1000, 0));
  auto read = radio->ReadBlock(0xFF0, 32);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text(), "内存读取 0x000FF0..0x00100F 越界");
  auto write = radio->WriteBlock(0xFF0, Bytes(32, 0));
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error().text(), "内存写入 0x000FF0..0x00100F 越界");
}

TEST(OfflineRadio, ReadOnlyProjectRefusesWrites) {
  auto radio = Radio::OpenOffline(Bytes(cps::kWindowSize, 0));
  // Default access rights do not include CanWrite, and offline writes honour that just as live
  // ones do.
  radio->setAccess({});
  EXPECT_EQ(radio->WriteBlock(0, Bytes(1, 0)).error().text(), "当前应用版本或访问状态不允许写频");
  EXPECT_EQ(radio->writeRawBlock(0, Bytes(1, 0)).error().text(), "当前应用版本或访问状态不允许写入");
}

TEST(OfflineRadio, RequestsAreRefusedWithoutARadioToAnswer) {
  auto radio = Radio::OpenOffline(Bytes(cps::kWindowSize, 0xFF));
  Bytes handshake(4);
  cps::LeView(handshake).setU16(0, command::kHandshake);
  auto reply = radio->request(handshake, command::kHandshakeReply);
  ASSERT_FALSE(reply);
  expectCoded(reply.error(), "offline_project", "离线 DAT 工程没有可应答请求的电台");
}

TEST(OfflineRadio, AccessWithoutAnImageFails) {
  // An empty image gets its own error in place of an out-of-bounds message.
  auto radio = Radio::OpenOffline(Bytes{});
  EXPECT_EQ(radio->ReadBlock(0, 4).error().text(), "内存电台未初始化");
  EXPECT_EQ(radio->WriteBlock(0, Bytes(4, 0)).error().text(), "内存电台未初始化");
}

TEST_F(RadioTest, RebootWritesTheScrambledFrameAndWaitsForNothing) {
  auto radio = openOk(false);
  ASSERT_TRUE(radio);
  const auto before = cps::Clock::now();
  auto rebooted = radio->Reboot();
  ASSERT_TRUE(rebooted) << rebooted.error().text();
  // The payload is identifier 0x05DD in little-endian order followed by a zero length. No reply is
  // queued, so a session that waited for one would fail here.
  EXPECT_EQ(link->written.back(), cps::encodeFrame(Bytes{0xDD, 0x05, 0x00, 0x00}, true));
  ASSERT_EQ(link->deadlines.size(), 2u);
  EXPECT_GE(link->deadlines.back(), before + std::chrono::seconds(3));
}

TEST_F(RadioTest, RebootIsRefusedOutsideVerifiedSerialSessions) {
  const char* live = "当前应用版本不在已验证的 0x05DD 重启命令范围内";
  auto offline = Radio::OpenOffline(Bytes(cps::kWindowSize, 0xFF));
  expectCoded(offline->Reboot().error(), "reboot_unsupported", "离线 DAT 工程没有可重启的电台");

  auto bluetooth = openOk(true);
  ASSERT_TRUE(bluetooth);
  expectCoded(bluetooth->Reboot().error(), "reboot_unsupported", live);

  link = std::make_shared<ScriptedLink>();
  auto oldVersion = openOk(false, "7.10.02");
  ASSERT_TRUE(oldVersion);
  // Bluetooth and an unsupported version share one message, whereas offline has its own. The count
  // below belongs to the fresh serial link and shows that no reboot frame followed its handshake.
  expectCoded(oldVersion->Reboot().error(), "reboot_unsupported", live);
  EXPECT_EQ(link->written.size(), 1u);
}

TEST_F(RadioTest, RebootLinkFailuresAreWrapped) {
  auto radio = openOk(false);
  ASSERT_TRUE(radio);
  link->writeFailure = cps::Error::plain("gone");
  EXPECT_EQ(radio->Reboot().error().text(), "发送重启命令：gone");
  link->deadlineFailure = cps::Error::plain("bad descriptor");
  // Failure to set the send deadline has its own prefix, which distinguishes it from the failed
  // send above.
  EXPECT_EQ(radio->Reboot().error().text(), "设置重启命令发送超时：bad descriptor");
}

TEST_F(RadioTest, PredicatesOfLiveSessions) {
  struct Case {
    bool bluetooth;
    const char* version;
    std::uint8_t passwordValid;
    bool authenticationRequired, authenticationSupported, writeVersionSupported, rebootSupported, aprsTxChannelAB;
  };
  // The A/B channel predicate starts at 8.01.53 and 8.02.18, hence the neighbours 52 and 17; a
  // last part that is not a number, as in 8.01.x, yields false. Authentication is required only in
  // state 1, not in the unknown state 2. Bluetooth takes away reboot alone.
  const Case cases[] = {
      {false, "8.01.52", 0, false, true, true, true, false},
      {false, "8.01.53", 1, true, true, true, true, true},
      {false, "8.02.17", 2, false, true, true, true, false},
      {false, "8.02.18", 0, false, true, true, true, true},
      {false, "8.01.x", 0, false, true, true, true, false},
      {false, "8.03.99", 0, false, false, false, false, false},
      {false, "18.01.99", 0, false, false, false, false, false},
      {true, "8.02.18", 1, true, true, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.version << (c.bluetooth ? " bluetooth" : " serial"));
    link = std::make_shared<ScriptedLink>();
    auto radio = openOk(c.bluetooth, c.version, c.passwordValid);
    ASSERT_TRUE(radio);
    EXPECT_EQ(radio->AuthenticationRequired(), c.authenticationRequired);
    EXPECT_EQ(radio->AuthenticationSupported(), c.authenticationSupported);
    EXPECT_EQ(radio->WriteVersionSupported(), c.writeVersionSupported);
    EXPECT_EQ(radio->RebootSupported(), c.rebootSupported);
    EXPECT_EQ(radio->AprsTxChannelABSupported(), c.aprsTxChannelAB);
  }
}

TEST(OfflineRadio, Predicates) {
  auto radio = Radio::OpenOffline(Bytes(cps::kWindowSize, 0xFF));
  EXPECT_FALSE(radio->AuthenticationRequired());
  EXPECT_FALSE(radio->AuthenticationSupported());
  // The offline version DAT 0.56 fails isWriteCapableVersion, yet this predicate and the A/B one
  // are true, so offline sessions are not judged by their version text.
  EXPECT_TRUE(radio->WriteVersionSupported());
  EXPECT_FALSE(radio->RebootSupported());
  EXPECT_TRUE(radio->AprsTxChannelABSupported());
  EXPECT_FALSE(radio->SerialDisconnected());
}

TEST_F(RadioTest, SerialDisconnectedAsksTheSerialLinksLineState) {
  struct Case {
    bool bluetooth;
    bool hasProbe;
    bool lineDisconnected;
    bool expected;
  };
  // Only a serial link that has a probe and reports the line as down counts as disconnected.
  // Without a probe the state is unknown and the answer is false, as it is for Bluetooth whatever
  // the probe says.
  const Case cases[] = {
      {false, true, true, true},
      {false, true, false, false},
      {false, false, true, false},
      {true, true, true, false},
  };
  for (const Case& c : cases) {
    link = std::make_shared<ScriptedLink>();
    link->hasLineProbe = c.hasProbe;
    link->lineDisconnected = c.lineDisconnected;
    auto radio = openOk(c.bluetooth);
    ASSERT_TRUE(radio);
    EXPECT_EQ(radio->SerialDisconnected(), c.expected);
  }
}

}  // namespace
