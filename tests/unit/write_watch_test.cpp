// Whether a block write has gone out, as a writer that stopped partway must tell the
// user: from the moment its frame is on the link, answered or not.

#include <gtest/gtest.h>

#include <functional>

#include "cps/memory/memory_map.hpp"
#include "cps/session/write_watch.hpp"
#include "sim_session.hpp"

namespace {

using cps::Bytes;

constexpr std::uint32_t kBlock = 0x13000;

struct Case {
  const char* what;
  std::function<void(radiosim::SimRadio&)> fault;
  bool writes;    // a block write is tried, else only a read
  bool answered;  // the call succeeds
  // What the watch must report; it differs from `answered` when the frame went out but the reply
  // was lost.
  bool sent;
};

TEST(WriteWatch, CountsABlockWriteOnceItsFrameIsOnTheLink) {
  const auto none = [](radiosim::SimRadio&) {};
  const Case cases[] = {
      {"an answered write", none, true, true, true},
      {"a write whose reply never comes", [](auto& s) { s.inject(radiosim::Fault::DropReply); }, true, false, true},
      {"a write on a link that is already dead", [](auto& s) { s.dieAfter(0); }, true, false, false},
      {"a read", none, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A session for each case, since a dead link or a pending fault would otherwise carry over
    // into the next one.
    auto session = testing_support::openSimSession();
    // Made before the fault is set and the call is tried, so the watch covers the whole attempt.
    const cps::WriteWatch watch(*session.radio);
    c.fault(*session.sim);
    const bool ok = c.writes ? session.radio->WriteBlock(kBlock, Bytes(128, 0x5A)).has_value()
                             : session.radio->ReadBlock(kBlock, 128).has_value();
    EXPECT_EQ(ok, c.answered);
    EXPECT_EQ(watch.sent(), c.sent);
  }

  // There is no link and no frame here, yet a completed write has to count all the same.
  auto offline = cps::Radio::OpenOffline(Bytes(cps::kWindowSize, 0xFF));
  const cps::WriteWatch watch(*offline);
  ASSERT_TRUE(offline->WriteBlock(kBlock, Bytes(128, 0x5A)));
  EXPECT_TRUE(watch.sent()) << "an offline image takes writes too";
}

TEST(WriteWatch, MarksAFailureOnlyAfterABlockWentOut) {
  auto session = testing_support::openSimSession();
  const cps::WriteWatch watch(*session.radio);
  const cps::Error cause = cps::Error::deadline();

  // The arguments are the same as in the call after the write, so the block in between is what
  // changes the result. Before it, the given code and text are ignored and the cause comes back as
  // it was.
  const cps::Error untouched = watch.failure(cps::ErrorCode::PartialWrite, cause, "写入中断");
  EXPECT_EQ(untouched.kind(), cps::ErrorKind::Deadline) << "the cause itself";
  EXPECT_EQ(untouched.text(), cause.text());
  EXPECT_FALSE(untouched.mayHaveModifiedDevice());

  ASSERT_TRUE(session.radio->WriteBlock(kBlock, Bytes(128, 0x5A)));
  // Now the cause's kind and text give way to the code and text passed in, and the error says that
  // the device may have been modified.
  const cps::Error marked = watch.failure(cps::ErrorCode::PartialWrite, cause, "写入中断");
  EXPECT_EQ(marked.kind(), cps::ErrorKind::Coded);
  EXPECT_EQ(marked.code(), "partial_write");
  EXPECT_EQ(marked.text(), "写入中断");
  EXPECT_TRUE(marked.mayHaveModifiedDevice());
}

}  // namespace
