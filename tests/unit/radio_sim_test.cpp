/*
 * Drives a simulated radio over its wire protocol and checks the replies, the radio's memory and
 * its counters. Requests are built as payloads, framed by frameOf and given to the radio, and what
 * comes back is split by decodeAll. Most tests capture the output in a port that is filled within
 * the same call; later ones send the same frames through an in-process link with deadlines and
 * through a pseudo-terminal. Block reads and writes need a handshake first, which openSession
 * does, and faults are armed before the request they should disturb.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "control.hpp"
#include "cps/core/crc16.hpp"
#include "cps/session/password.hpp"
#include "cps/core/protocol_constants.hpp"
#include "pty_server.hpp"
#include "sim_link.hpp"
#include "sim_radio.hpp"

namespace {

using cps::Bytes;
using cps::ConstLeView;
using cps::LeView;
using radiosim::Fault;
using radiosim::SimRadio;

constexpr std::uint32_t kSession = 0x1234ABCD;

// The program's side of the wire, built here byte by byte so that the sim's own framing
// is checked against the layout rather than against itself.
Bytes frameOf(const Bytes& payload, bool scrambled) {
  // The length field counts the payload alone, low byte first. Header, length, CRC and trailer add
  // 8 bytes, so a 16-byte read request goes out as 24.
  Bytes frame = {0xAB, 0xCD, static_cast<std::uint8_t>(payload.size()), static_cast<std::uint8_t>(payload.size() >> 8)};
  Bytes body = payload;
  std::uint16_t crc = cps::crc16X25(payload);
  body.push_back(static_cast<std::uint8_t>(crc));
  body.push_back(static_cast<std::uint8_t>(crc >> 8));
  // The CRC is taken over the clear payload and then scrambled along with it. The table starts
  // again at its first entry for each frame, while header, length and trailer stay clear so that a
  // receiver can find the frame.
  for (std::size_t i = 0; scrambled && i < body.size(); ++i) body[i] ^= cps::protocol::kScrambleTable[i % 16];
  frame.insert(frame.end(), body.begin(), body.end());
  frame.push_back(0xDC);
  frame.push_back(0xBA);
  return frame;
}

struct Decoded {
  std::size_t skipped = 0;  // bytes before the header
  Bytes payload;
  bool crcOk = false;
  bool trailerOk = false;
};

// Splits the radio's output into frames.
std::vector<Decoded> decodeAll(const Bytes& wire, bool scrambled) {
  std::vector<Decoded> frames;
  std::size_t at = 0;
  while (at + 1 < wire.size()) {
    std::size_t start = at;
    while (at + 1 < wire.size() && !(wire[at] == 0xAB && wire[at + 1] == 0xCD)) ++at;
    if (at + 4 > wire.size()) break;
    std::size_t n = ConstLeView(wire).u16(at + 2);
    if (at + n + 8 > wire.size()) break;
    Decoded d;
    d.skipped = at - start;
    // The body is the payload plus its 2 CRC bytes, from offset 4 to n + 6. Unscrambling must
    // cover both before the CRC can be compared, and resize then cuts the CRC off.
    Bytes body(wire.begin() + at + 4, wire.begin() + at + 6 + n);
    for (std::size_t i = 0; scrambled && i < body.size(); ++i) body[i] ^= cps::protocol::kScrambleTable[i % 16];
    d.crcOk = ConstLeView(body).u16(n) == cps::crc16X25(std::span(body).first(n));
    d.trailerOk = wire[at + n + 6] == 0xDC && wire[at + n + 7] == 0xBA;
    body.resize(n);
    d.payload = std::move(body);
    frames.push_back(std::move(d));
    at += n + 8;
  }
  return frames;
}

// The inner value tells the transports apart: 4 for the scrambled form, 24 for Bluetooth. The
// packet is 28 bytes either way.
Bytes handshakeRequest(std::uint32_t session, std::uint16_t inner = 4) {
  Bytes p(28, 0);
  LeView v(p);
  v.setU16(0, 0x02BC);
  v.setU16(2, inner);
  v.setU32(4, session);
  v.setU32(8, 1700000000);
  return p;
}

Bytes readRequest(std::uint32_t address, std::uint16_t length, std::uint32_t session = kSession) {
  Bytes p(16, 0);
  LeView v(p);
  v.setU16(0, 0x02C3);
  v.setU16(2, 12);
  v.setU32(4, address);
  v.setU16(8, length);
  v.setU32(12, session);
  return p;
}

// In the plain form the inner value stays 12 however much data follows. The Bluetooth form is
// padded with zeros to 144 bytes, 16 of header and room for 128 of data, so the field at offset 8
// is what tells the real data length.
Bytes writeRequest(std::uint32_t address, const Bytes& data, std::uint32_t session = kSession, bool bluetooth = false) {
  Bytes p(bluetooth ? 144 : 16 + data.size(), 0);
  LeView v(p);
  v.setU16(0, 0x02C5);
  v.setU16(2, bluetooth ? 140 : 12);
  v.setU32(4, address);
  v.setU16(8, static_cast<std::uint16_t>(data.size()));
  v.setU8(10, bluetooth ? 1 : 0);
  v.setU32(12, session);
  std::copy(data.begin(), data.end(), p.begin() + 16);
  return p;
}

Bytes rebootRequest() { return {0xDD, 0x05, 0x00, 0x00}; }

Bytes authRequest(std::span<const std::uint8_t> response) {
  Bytes p(4 + response.size());
  LeView v(p);
  v.setU16(0, 0x02D5);
  v.setU16(2, 0x0010);
  std::copy(response.begin(), response.end(), p.begin() + 4);
  return p;
}

// readsMemory relies on the first byte not being zero, because zeros are what a locked radio
// returns.
constexpr radiosim::ProgrammingKey kKey = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                                           0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

// Records what the radio sends.
class CapturePort : public radiosim::Port {
 public:
  void send(Bytes bytes, std::chrono::nanoseconds wireTime) override {
    // Appends at once and only notes the wire time without waiting for it, so the replies to one
    // request pile up in order.
    wire.insert(wire.end(), bytes.begin(), bytes.end());
    lastWireTime = wireTime;
  }
  void hangUp() override { hungUp = true; }

  Bytes wire;
  std::chrono::nanoseconds lastWireTime{};
  bool hungUp = false;
};

class SimRadioTest : public ::testing::Test {
 protected:
  void SetUp() override { radio->attach(port); }

  void configure(bool bluetooth) {
    auto options = radio->options();
    options.bluetooth = bluetooth;
    radio->setOptions(options);
  }
  bool scrambled() const { return !radio->options().bluetooth; }

  // Sends one request and returns the frames it brought back.
  std::vector<Decoded> exchange(const Bytes& payload) {
    // Clearing first leaves only this request's output to decode. The radio answers inside
    // receive, so the wire is complete when it returns.
    port->wire.clear();
    radio->receive(frameOf(payload, scrambled()));
    return decodeAll(port->wire, scrambled());
  }
  // The one well-formed reply, or nothing.
  std::optional<Bytes> reply(const Bytes& payload) {
    auto frames = exchange(payload);
    // Silence, a damaged frame and more than one frame all give nothing here. Tests that must
    // prove silence use exchange and check that it is empty.
    if (frames.size() != 1 || !frames[0].crcOk || !frames[0].trailerOk) return std::nullopt;
    return frames[0].payload;
  }
  // Picks the handshake form the current transport accepts, so configure has to come before it.
  void openSession() { ASSERT_TRUE(reply(handshakeRequest(kSession, scrambled() ? 4 : 24))); }

  std::shared_ptr<SimRadio> radio = std::make_shared<SimRadio>();
  std::shared_ptr<CapturePort> port = std::make_shared<CapturePort>();
};

TEST_F(SimRadioTest, HandshakeReplyCarriesVersionStateAndAFreshChallenge) {
  radio->setOptions({.Version = "8.01.49@xy", .PasswordValid = 2, .StartLockFlag = 1, .ParamsVersion = 3});
  auto first = reply(handshakeRequest(kSession));
  ASSERT_TRUE(first);
  // 56 bytes are 4 of header and the 52 that the inner length announces: version at 4..19, three
  // state bytes at 20..22, the challenge at 24..39 and zeros from 40 to the end.
  ASSERT_EQ(first->size(), 56u);
  ConstLeView v(*first);
  EXPECT_EQ(v.u16(0), 0x02BD);
  EXPECT_EQ(v.u16(2), 52);
  // The explicit length keeps the six padding NULs; without it the string would end after the 10
  // version characters.
  EXPECT_EQ(v.raw(4, 16), std::string("8.01.49@xy\0\0\0\0\0\0", 16));
  EXPECT_EQ(v.u8(20), 2);
  EXPECT_EQ(v.u8(21), 1);
  EXPECT_EQ(v.u8(22), 3);
  auto challenge = radio->challenge();
  EXPECT_TRUE(std::equal(challenge.begin(), challenge.end(), first->begin() + 24));
  EXPECT_EQ(v.raw(40, 16), std::string(16, '\0'));
  EXPECT_EQ(radio->session(), kSession);

  auto second = reply(handshakeRequest(kSession + 1));
  ASSERT_TRUE(second);
  EXPECT_FALSE(std::equal(first->begin() + 24, first->begin() + 40, second->begin() + 24));
  EXPECT_EQ(radio->session(), kSession + 1);
  EXPECT_EQ(radio->stats().handshakes, 2u);
}

TEST_F(SimRadioTest, PasswordStateFollowsTheStoredKeyUnlessSet) {
  // Each call sends a new handshake, since the state is reported at byte 20 of its reply. value()
  // throws if there is none.
  auto passwordValid = [&] { return reply(handshakeRequest(kSession)).value().at(20); };
  EXPECT_EQ(passwordValid(), 0);
  radiosim::ProgrammingKey key{};
  radio->setProgrammingKey(key);
  EXPECT_EQ(passwordValid(), 1);
  // A set option wins over the state derived from the stored key.
  radio->setOptions({.PasswordValid = 0});
  EXPECT_EQ(passwordValid(), 0);
}

TEST_F(SimRadioTest, HandshakeWithTheOtherTransportsFormIsIgnored) {
  EXPECT_FALSE(reply(handshakeRequest(kSession, 24)));
  configure(true);
  EXPECT_FALSE(reply(handshakeRequest(kSession, 4)));
  EXPECT_TRUE(reply(handshakeRequest(kSession, 24)));
  EXPECT_EQ(radio->stats().refused, 2u);
}

TEST_F(SimRadioTest, ReadReplyCarriesAddressLengthAndMemory) {
  ASSERT_TRUE(radio->poke(0x14060, Bytes{0x41, 0x42, 0x43}));
  openSession();
  // Starts one byte before the stored three and ends one after, so the erased value 0xFF on both
  // sides shows that the address isn't shifted. The reply is 12 + 5 = 17 bytes and its inner
  // length 8 + 5 = 13.
  auto r = reply(readRequest(0x1405F, 5));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 17u);
  ConstLeView v(*r);
  EXPECT_EQ(v.u16(0), 0x02C4);
  EXPECT_EQ(v.u16(2), 13);
  EXPECT_EQ(v.u32(4), 0x1405Fu);
  EXPECT_EQ(v.u16(8), 5);
  EXPECT_EQ(v.u16(10), 0);
  EXPECT_EQ(Bytes(r->begin() + 12, r->end()), (Bytes{0xFF, 0x41, 0x42, 0x43, 0xFF}));
}

TEST_F(SimRadioTest, BlockRequestsNeedTheSessionOfTheLastHandshake) {
  EXPECT_FALSE(reply(readRequest(0, 16))) << "no handshake yet";
  openSession();
  EXPECT_FALSE(reply(readRequest(0, 16, kSession + 1)));
  EXPECT_FALSE(reply(writeRequest(0, Bytes(4, 0), kSession + 1)));
  EXPECT_TRUE(reply(readRequest(0, 16)));
  EXPECT_TRUE(radio->writeLog().empty());

  EXPECT_TRUE(exchange(rebootRequest()).empty()) << "reboot has no reply";
  EXPECT_EQ(radio->session(), std::nullopt);
  EXPECT_FALSE(reply(readRequest(0, 16))) << "the session ended with the reboot";
  openSession();
  EXPECT_TRUE(reply(readRequest(0, 16)));
  EXPECT_EQ(radio->stats().reboots, 1u);
}

TEST_F(SimRadioTest, ReadsOutsideTheWindowOrTooLongAreIgnored) {
  openSession();
  // 128 bytes is the longest read and 0x1FEFFF the last address, so two bytes from there run out.
  // For 0xFFFFFFFF the end, address plus length, wraps to 0 in 32 bits; a check on that sum alone
  // would let it through.
  struct Case {
    std::uint32_t address;
    std::uint16_t length;
    bool answered;
  } cases[] = {
      {0, 0, false}, {0, 129, false}, {0, 128, true}, {0x1FEFFF, 2, false}, {0x1FEFFF, 1, true}, {0xFFFFFFFF, 1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reply(readRequest(c.address, c.length)).has_value(), c.answered) << std::hex << c.address << " " << c.length;
  }
}

TEST_F(SimRadioTest, WriteStoresDataAndAcknowledgesTheAddress) {
  openSession();
  auto ack = reply(writeRequest(0x2000, {1, 2, 3}));
  ASSERT_TRUE(ack);
  ASSERT_EQ(ack->size(), 8u);
  EXPECT_EQ(ConstLeView(*ack).u16(0), 0x02C6);
  EXPECT_EQ(ConstLeView(*ack).u16(2), 4);
  EXPECT_EQ(ConstLeView(*ack).u32(4), 0x2000u);
  EXPECT_EQ(radio->peek(0x1FFF, 5).value(), (Bytes{0xFF, 1, 2, 3, 0xFF}));
  EXPECT_EQ(radio->writeLog(), (std::vector<radiosim::WrittenBlock>{{0x2000, 3}}));
}

TEST_F(SimRadioTest, OfTheProtectedRangeOnlyTheCredentialBlocksTakeWrites) {
  openSession();
  // 0x17000..0x18FFF is protected except for two exact blocks, 4 bytes at 0x17000 and 16 at
  // 0x18000. A write of 16 at 0x16FF0 ends just below the range, while 17 would touch 0x17000. The
  // ten cases leave four accepted writes in the log.
  struct Case {
    std::uint32_t address;
    std::size_t length;
    bool answered;
  } cases[] = {
      {0x16FF0, 16, true}, {0x16FF0, 17, false}, {0x17000, 5, false}, {0x17004, 4, false}, {0x17FFF, 2, false},
      {0x18000, 17, false}, {0x18FFF, 1, false}, {0x19000, 16, true}, {0x17000, 4, true},  {0x18000, 16, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reply(writeRequest(c.address, Bytes(c.length, 0x11))).has_value(), c.answered) << std::hex << c.address;
  }
  EXPECT_EQ(radio->startupPassword(), 0x11111111u);
  EXPECT_EQ(radio->peek(0x17004, 4).value(), Bytes(4, 0xFF));
  EXPECT_EQ(radio->writeLog().size(), 4u);
}

TEST_F(SimRadioTest, WritesInTheWrongFormAreIgnored) {
  openSession();
  // Three near misses: an inner length that counts the 2 data bytes (12 + 2 = 14), the Bluetooth
  // form on the scrambled transport, and a request one byte shorter than its data length. Each is
  // framed afterwards with a valid CRC, so only the write's own form is wrong.
  Bytes wrongInner = writeRequest(0x3000, {1, 2});
  LeView(wrongInner).setU16(2, 14);
  Bytes bluetoothForm = writeRequest(0x3000, {1, 2}, kSession, true);
  Bytes truncated = writeRequest(0x3000, {1, 2});
  truncated.pop_back();
  for (const Bytes& request : {wrongInner, bluetoothForm, truncated}) EXPECT_FALSE(reply(request));
  EXPECT_TRUE(radio->writeLog().empty());
}

TEST_F(SimRadioTest, BluetoothFramesAreClearAndWritesUseThePaddedForm) {
  configure(true);
  openSession();
  EXPECT_FALSE(reply(writeRequest(0x3000, {1, 2})));
  auto ack = reply(writeRequest(0x3000, {1, 2}, kSession, true));
  ASSERT_TRUE(ack);
  // Of the padded packet only the 2 announced bytes are stored; the zeros after them must not
  // reach 0x3002.
  EXPECT_EQ(radio->peek(0x3000, 3).value(), (Bytes{1, 2, 0xFF}));
}

TEST_F(SimRadioTest, LockedRadioAnswersReadsWithZerosAndIgnoresWrites) {
  radio->setOptions({.PasswordValid = 1});
  openSession();
  auto r = reply(readRequest(0x100, 8));
  ASSERT_TRUE(r);
  EXPECT_EQ(Bytes(r->begin() + 12, r->end()), Bytes(8, 0));
  EXPECT_FALSE(reply(writeRequest(0x100, {1})));
  EXPECT_TRUE(radio->writeLog().empty());
}

// The program's cipher call answers the challenge, so the sim's check is tested against
// another implementation.
class SimAuthenticationTest : public SimRadioTest {
 protected:
  void SetUp() override {
    SimRadioTest::SetUp();
    // The key is stored first, so the session starts locked and the challenge from this handshake
    // is the one to answer.
    radio->setProgrammingKey(kKey);
    openSession();
  }
  Bytes response(const radiosim::ProgrammingKey& key) {
    auto derived = cps::deriveAuthenticationResponseFromKey(key, radio->challenge());
    return Bytes(derived.value()->begin(), derived.value()->end());
  }
  // The result byte of the authentication reply; nothing when unanswered.
  std::optional<std::uint8_t> authenticate(const Bytes& answer) {
    auto r = reply(authRequest(answer));
    if (!r) return std::nullopt;
    EXPECT_EQ(r->size(), 8u);
    EXPECT_EQ(ConstLeView(*r).u16(0), 0x02D6);
    EXPECT_EQ(ConstLeView(*r).u16(2), 4);
    // 0 means accepted and 1 refused.
    return r->at(4);
  }
  // Whether reads see the (non-zero) key rather than a locked radio's zeros.
  bool readsMemory() { return reply(readRequest(0x18000, 16)).value().at(12) == radio->programmingKey()[0]; }
};

TEST_F(SimAuthenticationTest, TheKeysAnswerToTheChallengeUnlocksTheSessionUntilTheNextHandshake) {
  EXPECT_FALSE(readsMemory());
  radiosim::ProgrammingKey otherKey = kKey;
  // One flipped bit is enough for a refusal. The failed attempt doesn't end the session, so the
  // right answer below works without a new handshake.
  otherKey[15] ^= 1;
  EXPECT_EQ(authenticate(response(otherKey)), 1);
  EXPECT_FALSE(readsMemory());

  EXPECT_EQ(authenticate(response(kKey)), 0);
  EXPECT_TRUE(readsMemory());
  EXPECT_TRUE(reply(writeRequest(0x18000, Bytes(16, 0x44))));
  EXPECT_EQ(radio->programmingKey()[0], 0x44);
  EXPECT_TRUE(readsMemory()) << "the session stays open under the new key";

  openSession();
  EXPECT_EQ(reply(readRequest(0x100, 4)).value().at(12), 0) << "a new handshake locks again";
  EXPECT_EQ(radio->stats().authentications, 2u);
}

TEST_F(SimAuthenticationTest, AnAuthenticationRequestOfAnotherFormIsRefused) {
  Bytes shortRequest = authRequest(response(kKey));
  shortRequest.pop_back();
  EXPECT_EQ(authenticate(shortRequest), std::nullopt);
  EXPECT_EQ(radio->stats().refused, 1u);
}

TEST_F(SimAuthenticationTest, CredentialFaultsRejectCorruptOrMisshapeTheExchange) {
  // The reply is 12 bytes with an inner length of 8, instead of 8 and 4. The answer was still
  // accepted: the writes below would be ignored in a locked session.
  radio->inject(Fault::MalformedAuthResult);
  auto malformed = reply(authRequest(response(kKey)));
  ASSERT_TRUE(malformed);
  EXPECT_EQ(malformed->size(), 12u);
  EXPECT_EQ(ConstLeView(*malformed).u16(2), 8);

  radio->inject(Fault::RejectCredentialWrite);
  EXPECT_FALSE(reply(writeRequest(0x17000, {1, 2, 3, 4})));
  EXPECT_EQ(radio->startupPassword(), 0xFFFFFFFFu);
  EXPECT_TRUE(reply(writeRequest(0x19000, {1}))) << "only credential writes are rejected";
  EXPECT_TRUE(reply(writeRequest(0x17000, {1, 2, 3, 4})));
  EXPECT_EQ(radio->startupPassword(), 0x04030201u);

  // The fault waits through the ordinary write and hits the next credential write. That one is
  // acknowledged but its first byte is stored wrong, so only reading back reveals it.
  radio->inject(Fault::CorruptCredentialWrite);
  EXPECT_TRUE(reply(writeRequest(0x19010, {1}))) << "ordinary writes are stored as sent";
  EXPECT_EQ(radio->peek(0x19010, 1).value()[0], 1);
  EXPECT_TRUE(reply(writeRequest(0x17000, {5, 6, 7, 8})));
  EXPECT_NE(radio->startupPassword(), 0x08070605u);
  EXPECT_EQ(radio->peek(0x17001, 3).value(), (Bytes{6, 7, 8}));
}

TEST_F(SimRadioTest, MalformedFramesAreSkippedAndTheNextFrameIsAnswered) {
  openSession();
  Bytes badCrc = frameOf(readRequest(0, 4), true);
  // Index 6 is the third payload byte, after 2 header and 2 length bytes, so the CRC no longer
  // fits.
  badCrc[6] ^= 0x01;
  Bytes badTrailer = frameOf(readRequest(0, 4), true);
  badTrailer.back() = 0x00;
  Bytes badLength = {0xAB, 0xCD, 0x03, 0x00};
  // The last item has no AB CD header and counts as noise, not as a malformed frame; the other
  // three make up the count. Nothing is reset in between, so the radio has to recover from each by
  // itself.
  for (const Bytes& junk : {badCrc, badTrailer, badLength, Bytes{0x00, 0xAB, 0x11}}) {
    port->wire.clear();
    radio->receive(junk);
    EXPECT_TRUE(port->wire.empty());
  }
  EXPECT_EQ(radio->stats().malformed, 3u);

  // A frame split over several deliveries, after a stray header byte.
  Bytes good = frameOf(readRequest(0x10, 4), true);
  // Gives AB AB CD: the radio may drop only the first byte and must try the second as a header
  // start, or it misses the frame.
  good.insert(good.begin(), 0xAB);
  port->wire.clear();
  for (std::uint8_t byte : good) radio->receive(std::span(&byte, 1));
  auto frames = decodeAll(port->wire, true);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(ConstLeView(frames[0].payload).u32(4), 0x10u);
}

TEST_F(SimRadioTest, SeveralRequestsInOneDeliveryAreAnsweredInOrder) {
  openSession();
  Bytes both = frameOf(readRequest(0x10, 1), true);
  Bytes second = frameOf(readRequest(0x20, 1), true);
  both.insert(both.end(), second.begin(), second.end());
  port->wire.clear();
  radio->receive(both);
  auto frames = decodeAll(port->wire, true);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(ConstLeView(frames[0].payload).u32(4), 0x10u);
  EXPECT_EQ(ConstLeView(frames[1].payload).u32(4), 0x20u);
}

TEST_F(SimRadioTest, DroppedRepliesStillTakeEffect) {
  openSession();
  // The count covers the next two requests. The 9 read back afterwards shows the write was carried
  // out even though its acknowledgement never came.
  radio->inject(Fault::DropReply, 2);
  EXPECT_TRUE(exchange(writeRequest(0x4000, {9})).empty());
  EXPECT_TRUE(exchange(readRequest(0x4000, 1)).empty());
  auto r = reply(readRequest(0x4000, 1));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->back(), 9);
  EXPECT_EQ(radio->armed(Fault::DropReply), 0u);
}

TEST_F(SimRadioTest, AScheduledFaultWaitsForItsRequest) {
  openSession();
  // Requests are numbered from this command on, so the handshake doesn't count: 1 and 2 are
  // answered, 3 and 4 dropped, 5 answered again. The fault shows as armed only once its request
  // arrives.
  ASSERT_EQ(radiosim::runControl(*radio, "at 3 drop 2"), "ok");
  EXPECT_TRUE(reply(readRequest(0x4000, 1)));
  EXPECT_TRUE(reply(readRequest(0x4000, 1)));
  EXPECT_EQ(radio->armed(Fault::DropReply), 0u);
  EXPECT_TRUE(exchange(readRequest(0x4000, 1)).empty());
  EXPECT_TRUE(exchange(readRequest(0x4000, 1)).empty());
  EXPECT_TRUE(reply(readRequest(0x4000, 1)));

  ASSERT_EQ(radiosim::runControl(*radio, "at 2 stuck-writes"), "ok");
  ASSERT_EQ(radiosim::runControl(*radio, "clear"), "ok");
  EXPECT_TRUE(reply(readRequest(0x4000, 1)));
  EXPECT_TRUE(reply(readRequest(0x4000, 1)));
  EXPECT_EQ(radio->armed(Fault::StuckWrite), 0u) << "clear also forgets scheduled faults";

  struct Case {
    const char* line;
    const char* answer;
  } cases[] = {
      {"at 0 drop", "error at wants a request number from 1"},
      {"at 2 fly", "error unknown fault fly"},
      {"at 2", "error usage: at N FAULT [COUNT]"},
      {"at 2 drop lots", "error the count is a number or \"all\""},
  };
  for (const Case& c : cases) EXPECT_EQ(radiosim::runControl(*radio, c.line), c.answer) << c.line;
}

TEST_F(SimRadioTest, DamagedRepliesKeepTheirPayload) {
  openSession();
  struct Case {
    Fault fault;
    bool crcOk;
    bool trailerOk;
  } cases[] = {{Fault::CorruptCrc, false, true}, {Fault::WrongTrailer, true, false}};
  for (const Case& c : cases) {
    radio->inject(c.fault);
    auto frames = exchange(readRequest(0x10, 4));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].crcOk, c.crcOk);
    EXPECT_EQ(frames[0].trailerOk, c.trailerOk);
    EXPECT_EQ(ConstLeView(frames[0].payload).u32(4), 0x10u);
    EXPECT_TRUE(reply(readRequest(0x10, 4))) << "one reply only";
  }
}

TEST_F(SimRadioTest, GarbageAndForeignFramesPrecedeTheReply) {
  openSession();
  radio->inject(Fault::GarbageBefore);
  auto frames = exchange(readRequest(0x10, 4));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_GT(frames[0].skipped, 0u);
  EXPECT_TRUE(frames[0].crcOk);

  radio->inject(Fault::OtherIdBefore);
  frames = exchange(readRequest(0x10, 4));
  ASSERT_EQ(frames.size(), 2u);
  // The extra frame is well formed, with a valid CRC and inner length, so a receiver can reject it
  // only by its identifier.
  EXPECT_EQ(ConstLeView(frames[0].payload).u16(0), radiosim::id::kUnsolicited);
  EXPECT_EQ(ConstLeView(frames[0].payload).u16(2), frames[0].payload.size() - 4);
  EXPECT_TRUE(frames[0].crcOk);
  EXPECT_EQ(ConstLeView(frames[1].payload).u16(0), 0x02C4);
}

TEST_F(SimRadioTest, LateRepliesAnswerTheBlockBefore) {
  openSession();
  // A late reply repeats the answer to the previous read, so one has to come first. Asking for
  // 0x200 yields 0x100 and 0x300 yields 0x200; once the count is used up 0x400 gets its own
  // answer, and the one for 0x300 never comes.
  ASSERT_TRUE(reply(readRequest(0x100, 8)));
  radio->inject(Fault::LateReply, 2);
  auto late = reply(readRequest(0x200, 8));
  ASSERT_TRUE(late);
  EXPECT_EQ(ConstLeView(*late).u32(4), 0x100u);
  late = reply(readRequest(0x300, 8));
  ASSERT_TRUE(late);
  EXPECT_EQ(ConstLeView(*late).u32(4), 0x200u);
  auto onTime = reply(readRequest(0x400, 8));
  ASSERT_TRUE(onTime);
  EXPECT_EQ(ConstLeView(*onTime).u32(4), 0x400u);
}

TEST_F(SimRadioTest, ZeroReadsAnswerZerosWhileArmed) {
  ASSERT_TRUE(radio->poke(0x10, Bytes{5, 6}));
  openSession();
  radio->inject(Fault::ZeroReads, radiosim::kAlways);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(reply(readRequest(0x10, 2)).value().back(), 0);
  radio->inject(Fault::ZeroReads, 0);
  EXPECT_EQ(reply(readRequest(0x10, 2)).value().back(), 6);
}

TEST_F(SimRadioTest, StuckWritesAreAcknowledgedButNotStored) {
  openSession();
  // The write covering 0x5008 is lost whole, not just that byte: 0x5000 stays 0xFF. The next block
  // starts past it and is stored.
  radio->stickAt(0x5008);
  EXPECT_TRUE(reply(writeRequest(0x5000, Bytes(16, 1))));
  EXPECT_TRUE(reply(writeRequest(0x5010, Bytes(16, 2))));
  radio->inject(Fault::StuckWrite);
  EXPECT_TRUE(reply(writeRequest(0x6000, Bytes(4, 3))));
  EXPECT_TRUE(reply(writeRequest(0x6004, Bytes(4, 4))));

  EXPECT_EQ(radio->peek(0x5000, 1).value()[0], 0xFF);
  EXPECT_EQ(radio->peek(0x5010, 1).value()[0], 2);
  EXPECT_EQ(radio->peek(0x6000, 1).value()[0], 0xFF);
  EXPECT_EQ(radio->peek(0x6004, 1).value()[0], 4);
  EXPECT_EQ(radio->writeLog().size(), 4u);
  radio->clearFaults();
  EXPECT_TRUE(reply(writeRequest(0x5000, Bytes(16, 1))));
  EXPECT_EQ(radio->peek(0x5000, 1).value()[0], 1);
}

TEST_F(SimRadioTest, IntendedBytesAreWhatTheAcceptedWritesCarried) {
  openSession();
  radio->inject(Fault::StuckWrite);
  EXPECT_TRUE(reply(writeRequest(0x5000, Bytes(16, 1))));
  EXPECT_TRUE(reply(writeRequest(0x5008, Bytes(4, 2))));
  EXPECT_EQ(radio->peek(0x5000, 1).value()[0], 0xFF) << "the first write stuck";

  // The range starts at 0x4FFE, so 0x5000 is at index 2 and 0x5008 at index 10. The expected bytes
  // include the stuck write, though memory doesn't hold it.
  Bytes meant(20, 0xFF);
  std::fill_n(meant.begin() + 2, 16, 1);
  std::fill_n(meant.begin() + 10, 4, 2);
  EXPECT_EQ(radio->intended(0x4FFE, 20).value(), meant) << "the later write over the earlier, memory around them";
  EXPECT_EQ(radiosim::runControl(*radio, "intended 0x5006 4"), "ok 01010202");
  EXPECT_EQ(radiosim::runControl(*radio, "intended 0x1FF000 1"), "error 0x1FF000+1 lies outside the memory window");
  radio->resetStats();
  EXPECT_EQ(radio->intended(0x5000, 16).value(), radio->peek(0x5000, 16).value());
}

TEST_F(SimRadioTest, MirroredWritesAlsoLandAtTheOtherBlock) {
  openSession();
  // Only a write that starts at 0x5080 is copied; the one at 0x5084 leaves 0x5004 at 0xFF.
  radio->mirrorWrites(0x5080, 0x5000);
  EXPECT_TRUE(reply(writeRequest(0x5080, Bytes(4, 7))));
  EXPECT_TRUE(reply(writeRequest(0x5084, Bytes(4, 8))));
  EXPECT_EQ(radio->peek(0x5000, 5).value(), (Bytes{7, 7, 7, 7, 0xFF}));
  EXPECT_EQ(radio->peek(0x5080, 8).value(), (Bytes{7, 7, 7, 7, 8, 8, 8, 8}));
  radio->clearFaults();
  EXPECT_TRUE(reply(writeRequest(0x5080, Bytes(4, 9))));
  EXPECT_EQ(radio->peek(0x5000, 1).value()[0], 7);
}

TEST_F(SimRadioTest, FaultsAreCountedOnceTheyChangeWhatTheRadioDoes) {
  openSession();
  // A fault is counted when it takes effect, not when it is armed: the third request loses its
  // reply, the write after it sticks, and the link's end makes three.
  ASSERT_EQ(radiosim::runControl(*radio, "at 3 drop"), "ok");
  ASSERT_EQ(radiosim::runControl(*radio, "stuck-writes"), "ok");
  EXPECT_TRUE(reply(readRequest(0x4000, 1)));
  EXPECT_TRUE(reply(readRequest(0x4000, 1)));
  EXPECT_EQ(radiosim::runControl(*radio, "faulted"), "ok 0") << "armed, not reached";
  EXPECT_TRUE(exchange(readRequest(0x4000, 1)).empty());
  EXPECT_TRUE(reply(writeRequest(0x4000, Bytes(1, 7))));
  EXPECT_EQ(radiosim::runControl(*radio, "faulted"), "ok 2") << "a dropped reply, a stuck write";
  radio->dieAfter(1);
  EXPECT_TRUE(reply(readRequest(0x4000, 1)));
  EXPECT_EQ(radio->faulted(), 3u) << "and the link that died";
  radio->resetStats();
  EXPECT_EQ(radio->faulted(), 0u);
}

TEST_F(SimRadioTest, LinkDiesAfterTheGivenNumberOfReplies) {
  openSession();
  radio->dieAfter(2);
  EXPECT_TRUE(reply(readRequest(0, 1)));
  EXPECT_FALSE(port->hungUp);
  EXPECT_TRUE(reply(readRequest(0, 1))) << "the last reply still goes out";
  EXPECT_TRUE(port->hungUp);
  EXPECT_FALSE(radio->alive());
  EXPECT_TRUE(exchange(readRequest(0, 1)).empty());

  auto replugged = std::make_shared<CapturePort>();
  // A new port revives the radio but not its session, so a handshake is needed again.
  radio->attach(replugged);
  EXPECT_TRUE(radio->alive());
  EXPECT_EQ(radio->session(), std::nullopt);
}

TEST_F(SimRadioTest, WireTimeMatches38400Baud) {
  openSession();
  auto options = radio->options();
  options.wireTime = true;
  radio->setOptions(options);
  // The line sends ten bits per byte, hence 38400 / 10 = 3840. Both sides of the comparison drop
  // the fraction: 44791.67 becomes 44791 microseconds.
  ASSERT_TRUE(reply(readRequest(0, 128)));
  // 24 request bytes and 148 reply bytes at 3840 bytes a second.
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::microseconds>(port->lastWireTime).count(), 172 * 1'000'000 / 3840);
}

TEST_F(SimRadioTest, StatsCountRequestsByKind) {
  openSession();
  reply(readRequest(0, 1));
  reply(readRequest(0, 1, 0));
  reply(writeRequest(0, {1}));
  reply({0x99, 0x09, 0, 0});
  auto stats = radio->stats();
  EXPECT_EQ(stats.handshakes, 1u);
  EXPECT_EQ(stats.reads, 2u);
  EXPECT_EQ(stats.writes, 1u);
  EXPECT_EQ(stats.refused, 2u);
  radio->resetStats();
  EXPECT_EQ(radio->stats().reads, 0u);
  EXPECT_TRUE(radio->writeLog().empty());
}

TEST(SimRadioMemory, ImagesOverlayTheWindowFromZero) {
  SimRadio radio;
  ASSERT_TRUE(radio.loadImage(Bytes{1, 2, 3}));
  EXPECT_EQ(radio.peek(0, 4).value(), (Bytes{1, 2, 3, 0xFF}));
  EXPECT_FALSE(radio.loadImage(Bytes(radiosim::kWindowSize + 1, 0)));
  EXPECT_FALSE(radio.peek(radiosim::kWindowSize - 1, 2));
  EXPECT_FALSE(radio.poke(radiosim::kWindowSize, Bytes{1}));
  EXPECT_FALSE(radio.loadImageFile("/nonexistent/image.bin"));
  radio.setStartupPassword(123456);
  EXPECT_EQ(radio.peek(0x17000, 4).value(), (Bytes{0x40, 0xE2, 0x01, 0x00}));
}

TEST(SimControl, ATaggedLineIsAnsweredWithItsTag) {
  SimRadio radio;
  const auto run = [&radio](std::string_view line) { return radiosim::runControl(radio, line); };
  // The rows share one radio, so the first set supplies the bytes both gets return. A tag comes
  // back in front of the answer even when the command is empty or unknown.
  const std::pair<const char*, const char*> cases[] = {
      {"@7 set 0x10 4142", "@7 ok"},
      {"  @a1 get 0x10 2", "@a1 ok 4142"},
      {"get 0x10 2", "ok 4142"},
      {"@x", "@x error empty command"},
      {"@2 fly", "@2 error unknown command fly"},
  };
  for (const auto& [line, answer] : cases) EXPECT_EQ(radiosim::answerTagged(line, run), answer) << line;
}

TEST(SimControl, CommandsArmFaultsAndReachMemory) {
  SimRadio radio;
  // The rows run in order on one radio, and the checks below depend on what they leave: the bad
  // count in "drop many" must not change the 2 armed before, and a fault named without a count is
  // armed once.
  struct Case {
    const char* line;
    const char* answer;
  } cases[] = {
      {"drop 2", "ok"},
      {"garbage", "ok"},
      {"late-reply all", "ok"},
      {"set 0x14060 41424344", "ok"},
      {"get 0x14060 4", "ok 41424344"},
      {"set 0x14060 414", "error set wants an address and hexadecimal bytes"},
      {"set 0x1FF000 41", "error 0x1FF000+1 lies outside the memory window"},
      {"get 0x14060", "error usage: get ADDR LEN"},
      {"drop many", "error the count is a number or \"all\""},
      {"stuck 4096", "ok"},
      {"mirror 0x1000 0x2000", "ok"},
      {"mirror 0x1000", "error usage: mirror FROM TO"},
      {"stats", "ok handshakes=0 reads=0 writes=0 reboots=0 refused=0 malformed=0"},
      {"written", "ok"},
      {"fly", "error unknown command fly"},
  };
  for (const Case& c : cases) EXPECT_EQ(radiosim::runControl(radio, c.line), c.answer) << c.line;
  EXPECT_EQ(radio.armed(Fault::DropReply), 2u);
  EXPECT_EQ(radio.armed(Fault::GarbageBefore), 1u);
  EXPECT_EQ(radio.armed(Fault::LateReply), radiosim::kAlways);
  EXPECT_EQ(radiosim::runControl(radio, "clear"), "ok");
  EXPECT_EQ(radio.armed(Fault::DropReply), 0u);
  EXPECT_EQ(radiosim::runControl(radio, "unplug"), "ok");
  EXPECT_FALSE(radio.alive());
}

// The in-process link, as the program sees it.
class SimLinkTest : public ::testing::Test {
 protected:
  // Takes the reply in a single Read; a failed one gives empty bytes, which decode to no frames.
  Bytes roundTrip(radiosim::SimLink& link, const Bytes& payload) {
    auto frame = frameOf(payload, true);
    EXPECT_EQ(link.Write(frame).value(), frame.size());
    Bytes buffer(4096);
    auto n = link.Read(buffer);
    if (!n) return {};
    buffer.resize(*n);
    return buffer;
  }

  std::shared_ptr<SimRadio> radio = std::make_shared<SimRadio>();
};

TEST_F(SimLinkTest, RepliesArriveOnTheReadingSide) {
  auto link = radiosim::SimLink::plugInto(radio);
  auto wire = roundTrip(*link, handshakeRequest(kSession));
  auto frames = decodeAll(wire, true);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].payload.size(), 56u);

  // A small buffer takes the reply in pieces.
  link->Write(frameOf(readRequest(0, 8), true));
  // At five bytes a time the sixth piece has only 3, so Read has to return what is there instead
  // of waiting to fill the buffer. value() throws on an error, which ends the loop.
  Bytes piece(5);
  std::size_t total = 0;
  while (total < 8 + 12 + 8) total += link->Read(piece).value();
  EXPECT_EQ(total, 28u);
}

TEST_F(SimLinkTest, ReadWithoutReplyFailsAtTheDeadline) {
  auto link = radiosim::SimLink::plugInto(radio);
  Bytes buffer(64);
  ASSERT_TRUE(link->SetDeadline(cps::Clock::now() + std::chrono::milliseconds(30)));
  auto start = cps::Clock::now();
  auto n = link->Read(buffer);
  ASSERT_FALSE(n);
  EXPECT_TRUE(n.error().is(cps::ErrorKind::Deadline));
  EXPECT_GE(cps::Clock::now() - start, std::chrono::milliseconds(30));
  EXPECT_FALSE(link->Write(Bytes{1})) << "the deadline covers writes too";

  // With idle reads set to expire at once the hour must not be waited out; without that option the
  // read below would hang the test.
  auto quick = radiosim::SimLink::plugInto(radio, {.expireIdleReadsAtOnce = true});
  ASSERT_TRUE(quick->SetDeadline(cps::Clock::now() + std::chrono::hours(1)));
  n = quick->Read(buffer);
  ASSERT_FALSE(n);
  EXPECT_TRUE(n.error().is(cps::ErrorKind::Deadline));
}

TEST_F(SimLinkTest, DeathEndsTheStreamAfterTheLastReply) {
  auto link = radiosim::SimLink::plugInto(radio);
  roundTrip(*link, handshakeRequest(kSession));
  radio->dieAfter(1);
  auto wire = roundTrip(*link, readRequest(0, 4));
  EXPECT_EQ(decodeAll(wire, true).size(), 1u);
  Bytes buffer(64);
  auto n = link->Read(buffer);
  ASSERT_FALSE(n);
  EXPECT_TRUE(n.error().is(cps::ErrorKind::EndOfStream));
  EXPECT_FALSE(link->Write(Bytes{1}));
}

TEST_F(SimLinkTest, UnplugWakesAWaitingReader) {
  auto link = radiosim::SimLink::plugInto(radio);
  std::thread unplug([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // dieAfter(0) ends the link at once, with no request needed. The read below has no deadline,
    // so this is what ends its wait.
    radio->dieAfter(0);
  });
  Bytes buffer(64);
  auto n = link->Read(buffer);
  // Joined before the first ASSERT_, because leaving the test with a joinable std::thread would
  // terminate the process.
  unplug.join();
  ASSERT_FALSE(n);
  EXPECT_TRUE(n.error().is(cps::ErrorKind::EndOfStream));
}

TEST_F(SimLinkTest, WireTimeDelaysTheReply) {
  radio->setOptions({.wireTime = true});
  auto link = radiosim::SimLink::plugInto(radio);
  auto start = cps::Clock::now();
  roundTrip(*link, handshakeRequest(kSession));
  // 36 request bytes and 64 reply bytes at 3840 bytes a second.
  EXPECT_GE(cps::Clock::now() - start, std::chrono::microseconds(100 * 1'000'000 / 3840));
}

// A program-side handle on the pseudo-terminal.
class PtyClient {
 public:
  // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test process.
  // A failed open leaves fd_ negative, which open() reports.
  explicit PtyClient(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY)) {
    // Raw mode is needed for binary frames: the usual terminal settings echo input, hold it until
    // a newline and translate some bytes.
    termios tio{};
    if (fd_ >= 0 && ::tcgetattr(fd_, &tio) == 0) {
      ::cfmakeraw(&tio);
      ::tcsetattr(fd_, TCSANOW, &tio);
    }
  }
  ~PtyClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool open() const { return fd_ >= 0; }
  void write(const Bytes& bytes) { ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  // Everything that arrives within `wait`; nothing when the line dropped.
  std::optional<Bytes> read(std::size_t want, std::chrono::milliseconds wait = std::chrono::milliseconds(2000)) {
    Bytes got;
    auto until = std::chrono::steady_clock::now() + wait;
    // Polls in 50 ms steps so that the time limit is checked even on a silent line. A timeout
    // returns what has arrived, possibly nothing but an empty buffer, and a chunk can bring more
    // than was asked for.
    while (got.size() < want && std::chrono::steady_clock::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      std::uint8_t chunk[512];
      ssize_t n = ::read(fd_, chunk, sizeof chunk);
      // End of file or an error means the line dropped, and bytes gathered so far are thrown away
      // with it. Callers ask for the exact reply length so that the loop ends before it sees the
      // drop.
      if (n <= 0) return std::nullopt;
      got.insert(got.end(), chunk, chunk + n);
    }
    return got;
  }

 private:
  int fd_;
};

TEST(PtyServer, ServesTheRadioAndDropsTheLineWhenItDies) {
  auto radio = std::make_shared<SimRadio>();
  auto server = radiosim::PtyServer::open(radio);
  ASSERT_TRUE(server) << server.error().text();
  PtyClient client((*server)->slavePath());
  ASSERT_TRUE(client.open());

  client.write(frameOf(handshakeRequest(kSession), true));
  auto wire = client.read(64);
  ASSERT_TRUE(wire);
  auto frames = decodeAll(*wire, true);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(ConstLeView(frames[0].payload).u16(0), 0x02BD);

  radio->dieAfter(1);
  client.write(frameOf(readRequest(0, 16), true));
  wire = client.read(36);
  ASSERT_TRUE(wire) << "the last reply arrives before the line drops";
  EXPECT_EQ(wire->size(), 36u);
  // A missing result, as opposed to an empty one, tells a dropped line from a silent one.
  EXPECT_EQ(client.read(1), std::nullopt);
  EXPECT_FALSE((*server)->serving());
}

TEST(PtyServer, ClosingTheServerDropsTheLine) {
  auto radio = std::make_shared<SimRadio>();
  auto server = radiosim::PtyServer::open(radio);
  ASSERT_TRUE(server);
  PtyClient client((*server)->slavePath());
  ASSERT_TRUE(client.open());
  // Destroys the server held inside the result while the client's end stays open, so the client
  // has to notice the closing.
  server->reset();
  EXPECT_EQ(client.read(1), std::nullopt);
}

}  // namespace
