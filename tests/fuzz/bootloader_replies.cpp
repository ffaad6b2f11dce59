// What the boot loader sends: ready frames among noise, then acknowledgements of a
// block. After the input the boot loader refuses the block, so that every attempt ends
// on an answer and never on the retry back-off.
#include <algorithm>

#include "bytes_link.hpp"
#include "cps/core/context.hpp"
#include "cps/link/frame.hpp"
#include "cps/maintenance/bootloader.hpp"

namespace {

constexpr std::uint32_t kSequence = 0x5A5A0001;

cps::Bytes refusalOfFirstBlock() {
  cps::Bytes ack(cps::boot::kAckBytes, 0);
  cps::LeView view(ack);
  view.setU16(0, cps::boot::kAck);
  view.setU16(2, static_cast<std::uint16_t>(cps::boot::kAckBytes - 4));
  view.setU32(4, kSequence);
  view.setU16(8, 0);
  view.setU8(10, 1);
  return cps::encodeFrame(ack, true);
}

// Every attempt wrote the block's frame whole: block 0 of the session with its data.
// (Its inner length is the whole payload's, so readFrame, which holds replies to
// N - 4, is not the reader for it.)
void expectOnlyBlockFrames(const cps::Bytes& written, const cps::Bytes& block) {
  constexpr std::size_t kFrameBytes = cps::boot::kBlockBytes + cps::kFrameOverhead;
  const std::size_t attempts = written.size() / kFrameBytes;
  fuzzing::expect(written.size() % kFrameBytes == 0 && attempts >= 1 &&
                      attempts <= static_cast<std::size_t>(cps::kBootBlockAttempts),
                  "one whole frame per attempt");
  const std::span<const std::uint8_t> first(written.data(), kFrameBytes);
  for (std::size_t n = 1; n < attempts; ++n) {
    fuzzing::expect(std::ranges::equal(first, std::span(written).subspan(n * kFrameBytes, kFrameBytes)),
                    "each attempt to send the same frame");
  }
  cps::Bytes payload(first.begin() + 4, first.begin() + 4 + cps::boot::kBlockBytes);
  cps::scrambleInPlace(payload);
  cps::ConstLeView view(payload);
  fuzzing::expect(view.u16(0) == cps::boot::kBlock && view.u16(2) == cps::boot::kBlockBytes &&
                      view.u32(4) == kSequence && view.u16(8) == 0 &&
                      std::ranges::equal(std::span(payload).subspan(16), block),
                  "the frame to carry block 0 of the session");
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
  expectOnlyBlockFrames(link.written(), block);
  return 0;
}
