/*
 * Drives a CallerLink over a Unix socket pair, with the test holding the far end as the caller.
 * Keys go through decode and the board's output through encode, while negotiation is seen on the
 * wire with heard(). The link remembers a trailing CR and the agreed binary mode between calls, so
 * the order of calls within a test matters.
 */
#include "board/caller_link.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "pc/serial/telnet.h"

namespace board {
namespace {

using namespace pc::telnet;

std::string iac(uint8_t verb, uint8_t option) {
  // The list form keeps zero bytes; telnet's binary option is number 0, which would end a C
  // string.
  return {static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

class CallerLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    caller_ = fds[0];
    link_ = std::make_unique<CallerLink>(fds[1]);
  }
  void TearDown() override { ::close(caller_); }
  // What the board has sent the caller so far.
  std::string heard() {
    std::string out;
    pollfd p{caller_, POLLIN, 0};
    // A zero timeout takes only what has already arrived, so silence gives an empty string instead
    // of a wait.
    while (::poll(&p, 1, 0) > 0) {
      char buf[512];
      const ssize_t n = ::read(caller_, buf, sizeof buf);
      // At end of stream poll still reports the socket readable, so without this break the loop
      // would not end.
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  int caller_ = -1;
  std::unique_ptr<CallerLink> link_;
};

TEST_F(CallerLinkTest, OffersEchoGoAheadSuppressionAndBinary) {
  link_->open_conversation();
  EXPECT_EQ(heard(), iac(kWill, kOptEcho) + iac(kWill, kOptSuppressGoAhead) +
                         iac(kWill, kOptBinary) + iac(kDo, kOptSuppressGoAhead) +
                         iac(kDo, kOptBinary));
}

TEST_F(CallerLinkTest, EveryFormOfEnterIsOneCarriageReturn) {
  // Once the client sends binary the telnet layer passes CR LF through; the
  // board still gives the door one CR.
  link_->open_conversation();
  heard();
  EXPECT_EQ(link_->decode(iac(kWill, kOptBinary) + iac(kDo, kOptBinary)), "");
  EXPECT_EQ(link_->decode("a\r\nb\r"), "a\rb\r");
  // The NUL belongs to the CR that ended the previous call and is dropped with it. The explicit
  // length is needed because the string starts with that NUL.
  EXPECT_EQ(link_->decode(std::string("\0c\r", 3)), "c\r");
  EXPECT_EQ(link_->decode("\n\n"), "\n");  // only the LF right after a CR goes
  EXPECT_EQ(link_->decode(std::string("\xff\xff", 2)), "\xff");
}

TEST_F(CallerLinkTest, EncodingDoublesIacAndMarksBareCrOutsideBinary) {
  EXPECT_EQ(link_->encode("a\xff"
                          "b\r\nc\r"),
            std::string("a\xff\xff"
                        "b\r\nc\r\0",
                        9));
  link_->open_conversation();
  // The caller's DO accepts the offer of binary made just before, so a bare CR no longer gets a
  // NUL after it.
  link_->decode(iac(kDo, kOptBinary));
  EXPECT_EQ(link_->encode("c\r"), "c\r");
}

TEST_F(CallerLinkTest, AnswersNegotiationOnTheWire) {
  link_->decode(iac(kDo, 24));  // terminal type: refused
  EXPECT_EQ(heard(), iac(kWont, 24));
}

TEST_F(CallerLinkTest, APlainWireCarriesBytesAsTheyAreButStillFoldsEnter) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  CallerLink plain(fds[1], -1, CallerWire::kPlain);
  plain.open_conversation();
  pollfd p{fds[0], POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 0);  // no negotiation
  const std::string iac_do_echo = iac(kDo, kOptEcho);
  EXPECT_EQ(plain.decode(iac_do_echo + "a\r\nb"), iac_do_echo + "a\rb");
  EXPECT_EQ(::poll(&p, 1, 0), 0);  // and nothing answered
  EXPECT_EQ(plain.encode("\xff\r"), "\xff\r");
  ::close(fds[0]);
}

TEST_F(CallerLinkTest, ReadKeyTimesOutAndSeesAHangUp) {
  // An empty result means either a passed deadline or a hang-up; gone() tells which.
  EXPECT_EQ(link_->read_key(SteadyClock::now()), std::nullopt);
  EXPECT_FALSE(link_->gone());
  // The key is written before the shutdown, so it must still be delivered before the link reports
  // the caller gone.
  ASSERT_EQ(::write(caller_, "k", 1), 1);
  ::shutdown(caller_, SHUT_WR);
  const auto soon = SteadyClock::now() + std::chrono::seconds(5);
  EXPECT_EQ(link_->read_key(soon), 'k');
  EXPECT_EQ(link_->read_key(soon), std::nullopt);
  EXPECT_TRUE(link_->gone());
  EXPECT_FALSE(link_->send("x"));
}

}  // namespace
}  // namespace board
