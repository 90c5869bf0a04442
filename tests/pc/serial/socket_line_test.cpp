#include "pc/serial/socket_line.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <memory>
#include <string>

#include "pc/machine/clock.h"
#include "support/tcp_probe.h"

namespace pc {
namespace {

constexpr int kKernelWaitMs = 2000;  // only ever reached when something is broken

bool readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, timeout_ms) > 0;
}

// Everything the peer can read right now.
std::string drain(int fd) {
  std::string got;
  char buf[65536];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) return got;
    got.append(buf, static_cast<size_t>(n));
  }
}

// Waits (in host time, on the line's own fds) and pumps until `done` holds.
bool pump_until(SocketLine& line, VirtualClock& clock, const std::function<bool()>& done) {
  for (int pass = 0; pass < 100; ++pass) {
    if (done()) return true;
    std::vector<pollfd> fds;
    line.add_poll_fds(fds);
    if (!fds.empty()) ::poll(fds.data(), fds.size(), kKernelWaitMs / 100);
    line.pump(clock.now());
  }
  return done();
}

std::string received(SocketLine& line) {
  std::string got;
  while (std::optional<uint8_t> b = line.receive()) got.push_back(static_cast<char>(*b));
  return got;
}

void send_text(SocketLine& line, const std::string& text) {
  for (char c : text) line.send(static_cast<uint8_t>(c));
}

bool fd_is_open(int fd) {
  return ::fcntl(fd, F_GETFD) >= 0;
}

class SocketLineTest : public ::testing::Test {
 protected:
  void make_pair(int type = SOCK_STREAM) { ASSERT_EQ(::socketpair(AF_UNIX, type, 0, fds_), 0); }
  void TearDown() override {
    for (int& fd : fds_) {
      if (fd >= 0 && fd_is_open(fd)) ::close(fd);
    }
  }
  int& door_fd() { return fds_[0]; }
  int& peer_fd() { return fds_[1]; }

  VirtualClock clock_;
  int fds_[2] = {-1, -1};
};

TEST_F(SocketLineTest, CarriesBytesBothWaysOnAnInheritedFd) {
  make_pair();
  auto line = SocketLine::adopt(door_fd(), false, clock_);
  EXPECT_TRUE(line->dcd());
  EXPECT_TRUE(line->dsr());
  EXPECT_TRUE(line->cts());
  EXPECT_TRUE(::fcntl(door_fd(), F_GETFD) & FD_CLOEXEC);  // a shelled program must not hold it

  ASSERT_EQ(::write(peer_fd(), "hi\xff\r\n", 5), 5);
  line->pump(clock_.now());
  EXPECT_EQ(received(*line), "hi\xff\r\n");  // no telnet: bytes as they came
  EXPECT_EQ(line->receive(), std::nullopt);

  send_text(*line, "ok\xff");
  line->flush();
  ASSERT_TRUE(readable(peer_fd(), kKernelWaitMs));
  EXPECT_EQ(drain(peer_fd()), "ok\xff");
}

// A packet socket keeps each write a separate record, so the peer sees how
// many writes there were.
TEST_F(SocketLineTest, BatchesOutputIntoOneWritePerFlushOrPerBigBatch) {
  make_pair(SOCK_SEQPACKET);
  auto line = SocketLine::adopt(door_fd(), false, clock_);
  send_text(*line, "abcde");
  line->pump(clock_.now());
  EXPECT_FALSE(readable(peer_fd(), 0));  // small output waits for the flush

  line->flush();
  char buf[64 * 1024];
  ASSERT_EQ(::recv(peer_fd(), buf, sizeof buf, MSG_DONTWAIT), 5);
  EXPECT_EQ(std::string(buf, 5), "abcde");
  EXPECT_LT(::recv(peer_fd(), buf, sizeof buf, MSG_DONTWAIT), 0);

  const std::string big(kOutputBatchLimit + 100, 'x');
  send_text(*line, big);
  line->pump(clock_.now());  // a big batch goes out without waiting for a flush
  ASSERT_EQ(::recv(peer_fd(), buf, sizeof buf, MSG_DONTWAIT), static_cast<ssize_t>(big.size()));
  EXPECT_LT(::recv(peer_fd(), buf, sizeof buf, MSG_DONTWAIT), 0);
}

TEST_F(SocketLineTest, CarrierFallsWhenPeerClosesAndTheFdIsNoLongerPolled) {
  make_pair();
  auto line = SocketLine::adopt(door_fd(), false, clock_);
  ASSERT_EQ(::write(peer_fd(), "k", 1), 1);
  ::close(peer_fd());
  ASSERT_TRUE(pump_until(*line, clock_, [&] { return !line->dcd(); }));
  EXPECT_FALSE(line->dsr());
  EXPECT_EQ(line->receive(), 'k');  // what came before the hang-up is still there
  std::vector<pollfd> fds;
  line->add_poll_fds(fds);
  EXPECT_TRUE(fds.empty());  // an fd at EOF would end every wait at once
}

TEST_F(SocketLineTest, PeerClosingMidWriteDropsCarrierWithoutSigpipe) {
  make_pair();
  auto line = SocketLine::adopt(door_fd(), false, clock_);
  auto old = std::signal(SIGPIPE, SIG_DFL);  // a SIGPIPE would end the test binary
  ::close(peer_fd());
  send_text(*line, "lost");
  line->flush();
  std::signal(SIGPIPE, old);
  EXPECT_FALSE(line->dcd());
  send_text(*line, "more");  // no carrier: dropped, nothing raised
  line->flush();
  EXPECT_EQ(line->modem_commands(), "");
}

TEST_F(SocketLineTest, CtsFallsWhileThePeerDoesNotReadAndRisesWhenItDrains) {
  make_pair();
  auto line = SocketLine::adopt(door_fd(), false, clock_);
  const std::string chunk(4096, 'z');
  size_t sent = 0;
  while (line->cts() && sent < 64u * 1024 * 1024) {
    send_text(*line, chunk);
    sent += chunk.size();
    line->flush();
    line->pump(clock_.now());
  }
  ASSERT_FALSE(line->cts());
  EXPECT_TRUE(line->dcd());
  std::vector<pollfd> fds;
  line->add_poll_fds(fds);
  ASSERT_EQ(fds.size(), 1u);
  EXPECT_TRUE(fds[0].events & POLLOUT);

  size_t got = 0;
  ASSERT_TRUE(pump_until(*line, clock_, [&] {
    got += drain(peer_fd()).size();
    return line->cts();
  }));
  // Everything queued while CTS was low still arrives, in full.
  ASSERT_TRUE(pump_until(*line, clock_, [&] {
    line->flush();
    got += drain(peer_fd()).size();
    return got == sent;
  }));
}

// Each request calls for an answer; the caller takes none of them. The
// line stops reading once the answers back up, so the caller's sends stall
// in the host instead of the door's memory growing with them.
TEST_F(SocketLineTest, ATelnetCallerWhoNeverReadsIsNotReadEither) {
  make_pair();
  auto line = SocketLine::adopt(door_fd(), true, clock_);
  const std::string do_dont_binary("\xff\xfd\x00\xff\xfe\x00", 6);
  std::string toggles;
  while (toggles.size() < 60000) toggles += do_dont_binary;
  constexpr size_t kGiveUp = 64u * 1024 * 1024;
  size_t sent = 0;
  int refused = 0;
  while (sent < kGiveUp && refused < 10) {
    const ssize_t n = ::send(peer_fd(), toggles.data(), toggles.size(), MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      refused = 0;
    } else {
      ++refused;
    }
    line->pump(clock_.now());
    line->flush();
  }
  EXPECT_LT(sent, 8u * 1024 * 1024) << "the line kept reading a caller who takes nothing";
  EXPECT_TRUE(line->dcd());

  // Once the caller takes the answers, the line reads it again.
  EXPECT_TRUE(pump_until(*line, clock_, [&] {
    drain(peer_fd());
    line->flush();
    return ::send(peer_fd(), toggles.data(), 6, MSG_DONTWAIT) == 6;
  }));
}

// The UART reads the signals the line pushes and stores in the window the
// line offers, never asking the line itself: at every turn of a call both
// must say what the line's own calls say.
TEST_F(SocketLineTest, PushedSignalsAndTheOfferedBatchFollowTheLineThroughACall) {
  make_pair();
  auto line = SocketLine::adopt(door_fd(), false, clock_);
  auto expect_pushed = [&](const char* when, bool window_offered) {
    SCOPED_TRACE(when);
    EXPECT_EQ(line->sampled_signals(), line->signals());
    EXPECT_EQ(line->direct_output() != nullptr, window_offered);
  };
  expect_pushed("answered", true);
  line->direct_output()->put('h');
  line->direct_output()->put('i');
  line->send('!');
  line->flush();
  EXPECT_EQ(drain(peer_fd()), "hi!");

  const std::string chunk(4096, 'z');
  while (line->cts()) {
    send_text(*line, chunk);
    line->flush();
  }
  expect_pushed("the caller takes nothing", false);
  ASSERT_TRUE(pump_until(*line, clock_, [&] {
    drain(peer_fd());
    line->flush();
    return line->cts() && line->direct_output() != nullptr;
  }));
  expect_pushed("the caller has taken it all", true);

  line->set_dtr(false);
  expect_pushed("DTR down", false);
  clock_.advance_to(kHangupHold);
  line->pump(clock_.now());
  line->set_dtr(true);
  expect_pushed("hung up", false);
  EXPECT_FALSE(line->sampled_signals() & Line::kDcd);
}

// What the UART stores in the window goes out in order with what it sends,
// whichever call of the line comes next: a flush, a DTR hang-up (what was
// already sent still goes out), or the end of the line.
TEST_F(SocketLineTest, BytesStoredInTheWindowLeaveInOrderAtTheNextCall) {
  const std::function<void(std::unique_ptr<SocketLine>&)> next_calls[] = {
      [](auto& line) { line->flush(); },
      [&](auto& line) {
        line->set_dtr(false);
        clock_.advance_to(clock_.now() + kHangupHold);
        line->pump(clock_.now());
      },
      [](auto& line) { line.reset(); },
  };
  for (const auto& next_call : next_calls) {
    make_pair();
    auto line = SocketLine::adopt(door_fd(), false, clock_);
    ASSERT_NE(line->direct_output(), nullptr);
    line->direct_output()->put('a');
    line->direct_output()->put('b');
    line->send('c');
    line->direct_output()->put('d');
    next_call(line);
    EXPECT_EQ(drain(peer_fd()), "abcd");
    TearDown();
  }
}

TEST_F(SocketLineTest, ATelnetLineOffersNoBatchAndDropsCarrierWhenThePeerGoes) {
  make_pair();
  auto line = SocketLine::adopt(door_fd(), true, clock_);
  EXPECT_EQ(line->direct_output(), nullptr) << "telnet bytes need encoding";
  EXPECT_EQ(line->sampled_signals(), line->signals());
  ::close(peer_fd());
  ASSERT_TRUE(pump_until(*line, clock_, [&] { return !line->dcd(); }));
  EXPECT_EQ(line->sampled_signals(), line->signals());
  EXPECT_FALSE(line->sampled_signals() & Line::kDcd);
}

TEST_F(SocketLineTest, ShortDtrDipKeepsTheCall) {
  make_pair();
  auto line = SocketLine::adopt(door_fd(), false, clock_);
  line->set_dtr(false);
  EXPECT_EQ(line->next_deadline(), kHangupHold);
  clock_.advance_to(kHangupHold - 1);
  line->pump(clock_.now());
  send_text(*line, "a");
  line->set_dtr(true);
  EXPECT_EQ(line->next_deadline(), kNever);
  clock_.advance_to(10 * kSecond);
  line->pump(clock_.now());
  line->flush();
  EXPECT_TRUE(line->dcd());
  EXPECT_EQ(drain(peer_fd()), "a");
}

TEST_F(SocketLineTest, DtrHeldLowHangsUpAnInheritedFdButLeavesItOpen) {
  make_pair();
  auto line = SocketLine::adopt(door_fd(), false, clock_);
  send_text(*line, "bye");
  line->set_dtr(false);
  clock_.advance_to(kHangupHold);
  line->pump(clock_.now());
  EXPECT_TRUE(line->hung_up());
  EXPECT_FALSE(line->dcd());
  EXPECT_TRUE(line->cts());  // the modem takes commands at once
  EXPECT_EQ(drain(peer_fd()), "bye");

  line->set_dtr(true);
  send_text(*line, "ATH1\r");
  line->flush();
  EXPECT_EQ(line->modem_commands(), "ATH1\r");
  EXPECT_FALSE(readable(peer_fd(), 0));  // neither data nor EOF: the board keeps the call
  line.reset();
  EXPECT_TRUE(fd_is_open(door_fd()));
  EXPECT_EQ(::write(door_fd(), "!", 1), 1);  // the board's copy still works
}

// The door's own hang-up: DTR low 2 s, high 1 s, then the modem command, with
// no pump in between.
TEST_F(SocketLineTest, HangUpOfAConnectionTheDoorOwnsClosesIt) {
  make_pair();
  int fd = door_fd();
  door_fd() = -1;  // the line closes it
  auto line = SocketLine::own(fd, false, clock_);
  line->set_dtr(false);
  clock_.advance_to(2 * kSecond);
  line->set_dtr(true);
  clock_.advance_to(3 * kSecond);
  send_text(*line, "ATH1\r");
  line->flush();
  EXPECT_FALSE(line->dcd());
  EXPECT_EQ(line->modem_commands(), "ATH1\r");
  ASSERT_TRUE(readable(peer_fd(), kKernelWaitMs));
  char c;
  EXPECT_EQ(::recv(peer_fd(), &c, 1, MSG_DONTWAIT), 0);  // EOF
  EXPECT_FALSE(fd_is_open(fd));
}

TEST_F(SocketLineTest, AcceptsOneTelnetCallerOnAFreeLoopbackPort) {
  std::string error;
  auto listener = LineListener::open("127.0.0.1", 0, &error);
  ASSERT_TRUE(listener) << error;
  ASSERT_NE(listener->port(), 0);

  int client = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(listener->port());
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  fds_[1] = client;

  auto line = listener->accept(true, clock_, &error);
  ASSERT_TRUE(line) << error;
  EXPECT_TRUE(line->telnet());
  line->flush();
  ASSERT_TRUE(readable(client, kKernelWaitMs));
  EXPECT_EQ(drain(client),
            std::string("\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x03\xff\xfd\x00", 15));
  // A caller the door takes itself is probed while idle.
  sockaddr_in client_addr{};
  socklen_t client_len = sizeof client_addr;
  ASSERT_EQ(::getsockname(client, reinterpret_cast<sockaddr*>(&client_addr), &client_len), 0);
  const auto timer = karov_test::keepalive_timer(listener->port(), ntohs(client_addr.sin_port));
  ASSERT_TRUE(timer);
  EXPECT_EQ(timer->kind, karov_test::kKeepaliveTimer);

  const std::string reply = "\xff\xfd\x01hi\r\n";
  ASSERT_EQ(::write(client, reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
  std::string keys;
  ASSERT_TRUE(pump_until(*line, clock_, [&] {
    keys += received(*line);
    return keys == "hi\r";
  })) << keys;

  line->send(0xFF);
  line->flush();
  ASSERT_TRUE(readable(client, kKernelWaitMs));
  EXPECT_EQ(drain(client), "\xff\xff");

  ::shutdown(client, SHUT_WR);
  EXPECT_TRUE(pump_until(*line, clock_, [&] { return !line->dcd(); }));
}

}  // namespace
}  // namespace pc
