// Bytes per second from an interrupt-driven transmitter through the UART and
// a socket line to a client reading on the other end of a socket pair.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "pc/machine/machine.h"
#include "pc/serial/socket_line.h"
#include "pc/serial/uart.h"

namespace {

constexpr uint16_t kBase = 0x3F8;
// IRQ 4 under the PC's usual mapping of IRQ 0 to vector 0x08: 0x08 + 4 = 0x0C.
constexpr uint8_t kVector = 0x0C;
constexpr int kBurst = 16;

// Global because the interrupt handler receives only registers; main must fill it before enabling
// interrupts.
struct Sender {
  pc::Machine* m;
  size_t left;
  bool busy = false;
};
Sender sender;

// Feeds the transmitter a FIFO's worth per empty-transmitter interrupt.
void transmit_irq(pc::Regs&) {
  pc::Machine& m = *sender.m;
  // Serves causes until bit 0 of the identification register reads 1, meaning none is pending.
  for (;;) {
    uint8_t iir = m.inb(kBase + 2);
    if (iir & 0x01) break;
    if ((iir & 0x06) == 0x02) {
      int n = 0;
      // Fills the 16-byte FIFO without polling between bytes; 40 bytes left go out as 16, 16 and
      // 8.
      while (sender.left > 0 && n < kBurst) {
        m.outb(kBase, static_cast<uint8_t>('A' + sender.left % 26));
        --sender.left;
        ++n;
      }
      if (sender.left == 0) {
        m.outb(kBase + 1, 0x00);
        sender.busy = false;
      }
    } else {
      // Reading line and modem status clears those causes, which would otherwise keep the loop
      // running.
      m.inb(kBase + 5);
      m.inb(kBase + 6);
    }
  }
  // End of interrupt to the PIC; without it IRQ 4 stays in service and blocks further ones.
  m.outb(0x20, 0x20);
}

}  // namespace

int main(int argc, char** argv) {
  size_t total = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : (64u << 20);
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 1;
  std::atomic<size_t> received{0};
  std::thread reader([&] {
    char buf[65536];
    while (received < total) {
      ssize_t n = read(fds[1], buf, sizeof buf);
      if (n <= 0) break;
      received += static_cast<size_t>(n);
    }
  });

  pc::RealClock clock;
  pc::Machine m(clock);
  pc::Uart uart(m, pc::UartVariant::k16550A, kBase, 4);
  auto line = pc::SocketLine::adopt(fds[0], false, clock);
  uart.attach(line.get());
  m.add_host_io(*line);
  sender = {&m, total, true};
  m.set_vector(kVector, transmit_irq);
  m.outb(kBase + 2, 0xC7);
  // Raises DTR, RTS and OUT2; on a PC, OUT2 gates the UART's interrupt to the PIC.
  m.outb(kBase + 4, 0x0B);
  m.outb(0x21, m.inb(0x21) & ~0x10);

  auto t0 = std::chrono::steady_clock::now();
  m.outb(kBase + 1, 0x02);  // empty-transmitter interrupts start the flow
  // The sender goes idle once its last byte enters the UART, so the received count must also reach
  // the total.
  while (sender.busy || received < total) {
    if (!line->cts()) {
      m.release_time_slice();
    } else {
      m.checkpoint();
      if (!sender.busy) m.release_time_slice();
    }
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  reader.join();
  std::printf("uart + socket line: %zu bytes in %.3f s = %.1f MB/s (target >= 10 MB/s)\n", total, s,
              total / s / 1e6);
  // The line, declared after the UART, is destroyed first, so its pointer is dropped here.
  uart.attach(nullptr);
  return 0;
}
