// The PC's serial port and interrupt controller as the serial driver
// programs them: the UART's registers and their bits, the 8259's ports and
// commands, and what the driver's modem check finds.
#pragma once

#include <cstdint>

namespace door {

// --- UART register offsets from the base address
constexpr uint16_t kUartData = 0;
constexpr uint16_t kUartIer = 1;
constexpr uint16_t kUartIir = 2;  // read; FIFO control on write
constexpr uint16_t kUartLcr = 3;
constexpr uint16_t kUartMcr = 4;
constexpr uint16_t kUartLsr = 5;
constexpr uint16_t kUartMsr = 6;
constexpr uint16_t kUartPortCount = 8;
// The end of the ports a PC's own devices decode (the UARTs, the 8259).
constexpr uint16_t kIsaPortEnd = 0x400;

// --- interrupt enable
constexpr uint8_t kIerThrEmpty = 0x02;
constexpr uint8_t kIerReceiveOnly = 0x0D;   // receive data, line status, modem status
constexpr uint8_t kIerTransmitting = 0x0B;  // receive data, transmitter empty, modem status

// --- interrupt identification
constexpr uint8_t kIirNothingPending = 0x01;
constexpr uint8_t kIirCauseBits = 0x06;
constexpr uint8_t kIirModemStatus = 0x00;
constexpr uint8_t kIirThrEmpty = 0x02;
constexpr uint8_t kIirReceived = 0x04;  // a FIFO time-out (0x0C) lands here too
constexpr uint8_t kIirLineStatus = 0x06;
constexpr uint8_t kIirFifoWorking = 0x80;

// --- FIFO control (written at the identification register's offset)
constexpr uint8_t kFifoOnTrigger14 = 0xC1;
constexpr uint8_t kFifoEnableOnly = 0x01;
constexpr uint8_t kFifoOff = 0x00;

// --- modem control
constexpr uint8_t kMcrDtr = 0x01;
constexpr uint8_t kMcrRts = 0x02;
constexpr uint8_t kMcrOut2 = 0x08;
constexpr uint8_t kMcrOnline = kMcrDtr | kMcrRts | kMcrOut2;
// What modem control keeps when DTR goes down: the two unused outputs
// and loopback, with DTR, RTS and OUT2 cleared.
constexpr uint8_t kMcrDropDtrKeep = 0xF4;
// What the line keeps after a lost carrier: DTR and OUT2, RTS off.
constexpr uint8_t kMcrAfterCarrierLoss = kMcrDtr | kMcrOut2;

// --- line status
constexpr uint8_t kLsrDataReady = 0x01;
constexpr uint8_t kLsrErrors = 0x1E;  // overrun, parity, framing, break
constexpr uint8_t kLsrThrEmpty = 0x20;

// --- modem status
constexpr uint8_t kMsrCts = 0x10;
constexpr uint8_t kMsrDsr = 0x20;
constexpr uint8_t kMsrCarrier = 0x80;
// A modem ready to take bytes: CTS, DSR and carrier all up.
constexpr uint8_t kMsrOnline = kMsrCts | kMsrDsr | kMsrCarrier;

// --- the 8259 interrupt controller
constexpr uint16_t kPicCommandPort = 0x20;
constexpr uint16_t kPicMaskPort = 0x21;
constexpr uint8_t kPicEndOfInterrupt = 0x20;
constexpr uint8_t kFirstIrqVector = 0x08;  // IRQ 0's vector; IRQ n is n further on

// What com_modem_check finds after raising DTR and RTS again.
enum class ModemCheck : uint8_t {
  kReady = 0,
  kCtsHeld = 1,  // the modem holds CTS down: wait before sending
  kCarrierLost = 3,
};

}  // namespace door
