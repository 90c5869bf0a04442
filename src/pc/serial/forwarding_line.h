// A line that wraps another and passes every call on to it: the base of the
// wrappers (the recording, the UTF-8 translation), which override only what
// they change.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/serial/line.h"

namespace pc {

class ForwardingLine : public Line {
 public:
  explicit ForwardingLine(std::unique_ptr<Line> inner) : inner_(std::move(inner)) {}

  Line& inner() { return *inner_; }

  bool dcd() const override { return inner_->dcd(); }
  bool cts() const override { return inner_->cts(); }
  bool dsr() const override { return inner_->dsr(); }
  bool ri() const override { return inner_->ri(); }
  uint8_t signals() const override { return inner_->sampled_signals(); }
  void set_dtr(bool on) override { inner_->set_dtr(on); }
  void set_rts(bool on) override { inner_->set_rts(on); }
  std::optional<uint8_t> receive() override { return inner_->receive(); }
  bool input_drained() const override { return inner_->input_drained(); }
  void send(uint8_t byte) override { inner_->send(byte); }
  const std::string& modem_commands() const override { return inner_->modem_commands(); }

  void pump(Nanos now) override { inner_->pump(now); }
  void flush() override { inner_->flush(); }
  void add_poll_fds(std::vector<pollfd>& fds) override { inner_->add_poll_fds(fds); }
  void polled(const pollfd* fds, size_t count) override { inner_->polled(fds, count); }
  Nanos next_deadline() override { return inner_->next_deadline(); }

 private:
  std::unique_ptr<Line> inner_;
};

}  // namespace pc
