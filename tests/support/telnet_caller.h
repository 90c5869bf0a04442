// A telnet caller of karov-board on this machine's loopback (or on an
// inherited socket): sends keys, reads what the board and the door send,
// and answers the board's name and character-set questions.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace karov_test {

class Caller {
 public:
  static constexpr std::chrono::milliseconds kLimit{15000};

  explicit Caller(uint16_t port);
  explicit Caller(int fd) : fd_(fd), connected_(true) {}
  ~Caller() { hang_up(); }
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;
  bool connected() const { return connected_; }
  // The port this caller's end of the connection has.
  uint16_t local_port() const;

  void send(const std::string& bytes);
  // Everything received, once `text` is in it or the time is up.
  std::string read_until(const std::string& text, std::chrono::milliseconds limit = kLimit);
  // The same once `text` has come after `mark`.
  std::string read_until(const std::string& text, const std::string& mark);
  const std::string& received() const { return received_; }
  // Whether the board hung up within the limit.
  bool wait_closed(std::chrono::milliseconds limit = kLimit);
  // Answers the board's two questions (the character set, then the name);
  // the node the call got, or 0 when it got none.
  int log_in(const std::string& name, char charset = '1');
  // What the board says once the call has its node, before the number.
  static constexpr char kNodeMark[] = "You are on node ";
  void hang_up();

 private:
  bool read_some(std::chrono::steady_clock::time_point end);

  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  std::string received_;
};

}  // namespace karov_test
