// Reads frames from a link until it fails other than on a malformed frame, as a
// session does, and holds every payload to what a frame may carry and to its own
// re-encoding.
#pragma once

#include <cstddef>

#include "bytes_link.hpp"
#include "cps/link/buffered_reader.hpp"
#include "cps/link/frame.hpp"

namespace fuzzing {

inline void expectFrameRoundTrip(const cps::Bytes& payload, bool scrambled, std::size_t maxPayload) {
  const cps::Bytes frame = cps::encodeFrame(payload, scrambled);
  BytesLink link(frame);
  cps::BufferedReader reader(link);
  auto again = cps::readFrame(reader, scrambled, maxPayload);
  expect(again.has_value(), "a re-encoded payload to read back");
  expect(*again == payload, "a re-encoded payload to read back unchanged");
}

// Each frame read takes at least one byte of the input, so there are at most
// `inputSize` + 1 reads.
inline void readFramesUntilFailure(cps::Link& link, bool scrambled, std::size_t maxPayload, std::size_t inputSize) {
  cps::BufferedReader reader(link);
  std::size_t reads = 0;
  for (;;) {
    auto payload = cps::readFrame(reader, scrambled, maxPayload);
    ++reads;
    expect(reads <= inputSize + 1, "every frame read to consume input");
    if (!payload) {
      if (payload.error().is(cps::ErrorKind::Frame)) continue;
      return;
    }
    expect(payload->size() >= 4 && payload->size() <= maxPayload, "a payload within the frame's limits");
    expectFrameRoundTrip(*payload, scrambled, maxPayload);
  }
}

}  // namespace fuzzing
