// The caller's connection on host file descriptors: a socket handed over by
// the board, one the door connects itself, or one it accepts. Optionally
// telnet. The modem signals map onto the connection: DCD and DSR are
// "connection open", CTS falls while the host cannot take more output, and
// DTR held low hangs the connection up.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "pc/machine/clock.h"
#include "pc/serial/line.h"
#include "pc/serial/telnet.h"

namespace pc {

// DTR low for this long hangs the line up, as a modem drops the call.
constexpr Nanos kHangupHold = 500 * kMilli;
// Output is written out inside pump once this much is batched.
constexpr size_t kOutputBatchLimit = 16 * 1024;
// CTS falls while more than this is waiting for a host that takes nothing.
// Nor is the caller read while this much waits: on telnet what it sends can
// call for answers, and a caller who sends and never reads must not make
// them pile up. Its bytes wait in the host meanwhile.
constexpr size_t kOutputHighWater = 64 * 1024;
// Input is not read from the host while this much is still unread.
constexpr size_t kInputLimit = 64 * 1024;
// Bytes asked of the host per read.
constexpr size_t kReadChunk = 4096;

class SocketLine : public Line {
 public:
  // A connected fd the board handed over. It stays the board's: never shut
  // down, closed only with `close_when_done`; a hang-up just stops using it.
  // It may be any stream fd (a socket, a socketpair end, a pipe-like fd).
  static std::unique_ptr<SocketLine> adopt(int fd, bool telnet, Clock& clock,
                                           bool close_when_done = false);
  // A connected socket the door made or accepted itself; a hang-up shuts it
  // down and closes it.
  static std::unique_ptr<SocketLine> own(int fd, bool telnet, Clock& clock);
  // Connects to HOST:PORT (a name or a numeric address). Blocks until done.
  static std::unique_ptr<SocketLine> connect_tcp(const std::string& host, uint16_t port,
                                                 bool telnet, Clock& clock, std::string* error);
  // Connects to a Unix stream socket.
  static std::unique_ptr<SocketLine> connect_unix(const std::string& path, bool telnet,
                                                  Clock& clock, std::string* error);
  // Listens on HOST:PORT, accepts exactly one caller and stops listening.
  // Blocks until the caller connects.
  static std::unique_ptr<SocketLine> accept_one(const std::string& host, uint16_t port, bool telnet,
                                                Clock& clock, std::string* error);

  ~SocketLine() override;
  SocketLine(const SocketLine&) = delete;
  SocketLine& operator=(const SocketLine&) = delete;

  // --- HostIo
  void pump(Nanos now) override;
  void flush() override;
  void add_poll_fds(std::vector<pollfd>& fds) override;
  void polled(const pollfd* fds, size_t count) override;
  Nanos next_deadline() override;

  // --- Line
  bool dcd() const override { return open_; }
  bool cts() const override;
  bool dsr() const override { return open_; }
  uint8_t signals() const override {
    return open_ ? static_cast<uint8_t>((cts() ? kCts : 0) | kDsr | kDcd) : kCts;
  }
  void set_dtr(bool on) override;
  void set_rts(bool on) override { rts_ = on; }
  std::optional<uint8_t> receive() override;
  bool input_drained() const override { return unread() == 0; }
  void send(uint8_t byte) override;
  const std::string& modem_commands() const override { return modem_commands_; }

  // Whether the line was hung up by DTR.
  bool hung_up() const { return hung_up_; }
  bool telnet() const { return telnet_.has_value(); }

 protected:
  // What happens to the fds when the line is done with them.
  enum class Ownership {
    kBoard,               // left open for whoever handed them over
    kBoardCloseWhenDone,  // closed, never shut down
    kOwn,                 // shut down and closed
  };

  // Input from `in_fd`, output to `out_fd` (the same fd for a socket).
  SocketLine(int in_fd, int out_fd, Ownership ownership, bool telnet, Clock& clock);

 private:
  // One host fd and what was changed on it, to be put back.
  struct HostFd {
    int fd = -1;
    bool is_socket = false;
    int saved_status_flags = -1;  // set when O_NONBLOCK was turned on here
  };

  static HostFd prepare(int fd);
  static void restore(HostFd& end);
  static ssize_t read_some(const HostFd& end, char* buf, size_t n);
  static ssize_t write_some(const HostFd& end, const char* buf, size_t n);

  bool dtr_held_low(Nanos now) const;
  size_t unread() const { return input_.size() - input_pos_; }
  // Whether the caller may be read: room for its bytes, and the output it
  // has not taken below the high-water mark.
  bool may_read() const { return unread() < kInputLimit && output_.size() < kOutputHighWater; }
  // Reads what the host has; true when anything came (or the line closed).
  bool read_input();
  void absorb(const char* bytes, size_t n);
  void write_output();
  void drain_output();
  void lose_carrier();
  // Carrier, DSR and CTS follow open_, stalled_ and the output's size, and
  // a byte sent is a plain store in the window while the line is open,
  // plain (no telnet), with DTR up and its host taking what is written:
  // each call that moves one of these ends here.
  void note_signals() {
    take_window();
    push_signals(SocketLine::signals());
    const bool plain = open_ && !hung_up_ && dtr_ && !stalled_ && !telnet_;
    set_direct_output(plain ? &window_ : nullptr);
  }
  // The bytes the UART put in the window join the output, and the window is
  // empty again. Every call that looks at the output starts here.
  void take_window() {
    if (window_.next != window_bytes_.data()) take_window_bytes();
  }
  [[gnu::noinline]] void take_window_bytes();
  void hang_up();
  void release_fds();

  Clock& clock_;
  HostFd in_;
  HostFd out_;
  Ownership ownership_;
  bool released_ = false;
  std::optional<TelnetCodec> telnet_;

  std::string input_;     // caller's bytes not yet handed to the UART
  size_t input_pos_ = 0;  // next byte of input_ to hand out
  std::string output_;    // wire bytes not yet written
  // Where the UART puts the bytes it sends while the line is plain (see
  // note_signals): they follow output_, which takes them at the line's next
  // call (see take_window). A full window sends the next byte through send.
  static constexpr size_t kWindowBytes = 256;
  std::array<uint8_t, kWindowBytes> window_bytes_{};
  OutputWindow window_{window_bytes_.data(), window_bytes_.data() + kWindowBytes};
  bool stalled_ = false;  // the last write left bytes behind

  bool open_ = true;  // carrier
  bool hung_up_ = false;
  bool dtr_ = true;  // the board hands the line over with DTR up
  bool rts_ = true;
  Nanos dtr_low_since_ = 0;
  std::string modem_commands_;
  // The wait that just ended saw nothing on the input fd: its pump skips
  // the read (an idle door then makes one system call per timer tick).
  bool input_quiet_ = false;
  // Between waits (while the door is busy, say sending a screen) the pumps
  // read the caller only every so often once reads have come back empty:
  // 1, 2, 4 and then every kMostSkippedReads + 1 pumps (a few milliseconds
  // of machine time). Any byte, and any wait, starts the count again.
  static constexpr int kMostSkippedReads = 7;
  int empty_reads_skipped_ = 0;  // the skip after the last empty read
  int reads_to_skip_ = 0;
};

// A listening socket for one caller: bound at open, so a caller may connect
// before accept is called. Port 0 picks a free port (see port()).
class LineListener {
 public:
  static std::unique_ptr<LineListener> open(const std::string& host, uint16_t port,
                                            std::string* error);
  ~LineListener();
  LineListener(const LineListener&) = delete;
  LineListener& operator=(const LineListener&) = delete;

  // The port actually bound.
  uint16_t port() const { return port_; }
  // Waits for one caller and hands over the connection.
  std::unique_ptr<SocketLine> accept(bool telnet, Clock& clock, std::string* error);

 private:
  LineListener(int fd, uint16_t port) : fd_(fd), port_(port) {}
  int fd_;
  uint16_t port_;
};

}  // namespace pc
