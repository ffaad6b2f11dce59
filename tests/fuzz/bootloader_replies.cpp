// What the boot loader sends: ready frames among noise, then acknowledgements of a
// block. After the input the boot loader refuses the block, so that every attempt ends
// on an answer and never on the retry back-off.
#include "bytes_link.hpp"
#include "cps/core/context.hpp"
#include "cps/link/buffered_reader.hpp"
#include "cps/link/frame.hpp"
#include "cps/maintenance/bootloader.hpp"

namespace {

constexpr std::uint32_t kSequence = 0x5A5A0001;

cps::Bytes refusalOfFirstBlock() {
  cps::Bytes ack(cps::boot::kAckBytes, 0);
  cps::LeView view(ack);
  view.setU16(0, cps::boot::kAck);
  view.setU16(2, static_cast<std::uint16_t>(cps::boot::kAckBytes));
  view.setU32(4, kSequence);
  view.setU16(8, 0);
  view.setU8(10, 1);
  return cps::encodeFrame(ack, true);
}

// Every attempt wrote the block's frame whole: block 0 of the session, 256 data bytes.
void expectOnlyBlockFrames(const cps::Bytes& written) {
  fuzzing::BytesLink sent(written);
  cps::BufferedReader reader(sent);
  std::size_t frames = 0;
  for (;;) {
    auto frame = cps::readFrame(reader, true, cps::kSerialMaxPayload);
    if (!frame) {
      fuzzing::expect(frame.error().is(cps::ErrorKind::EndOfStream), "only whole frames written");
      break;
    }
    cps::ConstLeView view(*frame);
    fuzzing::expect(view.size() == cps::boot::kBlockBytes && view.u16(0) == cps::boot::kBlock &&
                        view.u32(4) == kSequence && view.u16(8) == 0,
                    "each frame written to be the block");
    ++frames;
  }
  fuzzing::expect(frames >= 1 && frames <= static_cast<std::size_t>(cps::kBootBlockAttempts),
                  "one frame per attempt");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::BytesLink link({data, size});
  auto boot = cps::OpenBootloaderContext(cps::Context::background(), link);
  if (!boot) return 0;
  fuzzing::expect(!boot->Version.empty(), "a ready frame to carry a version");
  fuzzing::expect(link.written().empty(), "listening for the boot loader to send nothing");

  link.repeatWhenDone(refusalOfFirstBlock());
  boot->Sequence = kSequence;
  boot->Total = 2;
  const cps::Bytes block(cps::kBootBlockBytes, 0xA5);
  auto sent = boot->WriteBlock(0, block);
  fuzzing::expect(sent || !sent.error().text().empty(), "a block that failed to say why");
  expectOnlyBlockFrames(link.written());
  return 0;
}
