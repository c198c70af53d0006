// COMM: the interrupt-driven UART and timer driver of teldo. One port at a time; all state
// is module state (CommState). Results: 0 = success, as the DOS driver reports them.
// Nothing here prints. Uses only the operations of dos/platform.h.
#pragma once
#include <stdint.h>

#include "dos/platform.h"

namespace teldo {

constexpr int kCommBufferSize = 512;

// The driver's module state. The fields the handlers share with the main flow are
// SharedU16 and the buffers volatile.
struct CommState {
    uint16_t portbase{0};       // I/O base of the open UART; 0: no port open
    int16_t sPort{1};           // COM number of the open port (1 or 2): which vector to restore
    uint16_t divisor{1};        // 115200 / rate; also scales the byte gap limit (3 x divisor ticks)
    int16_t noSerFifo{0};       // 1: the chip has no working FIFO
    SharedU16 itimer{0};        // ticks left before a half-received frame starts again
    SharedU16 ipoi{0};          // write position in ibuf; non-zero: a frame is partly in
    SharedU16 ilen{0};          // bytes still expected after the next one
    SharedU16 ifull{0};         // Length - 1 of the frame awaited: a restarted frame expects it again
    SharedU16 imsg{0};          // 1: a complete frame lies in ibuf, not yet taken
    SharedU16 ierr{0};          // 1: a line error ended the frame being received
    SharedU16 opoi{0};          // read position in obuf of the next byte to send
    SharedU16 olen{0};          // length of the frame in obuf
    SharedU16 omsg{0};          // 1: a frame is going out (bytes left to hand to the UART)
    SharedU16 oempty{1};        // 1: the last frame has left the holding register
    volatile uint8_t ibuf[kCommBufferSize];  // receive frame
    volatile uint8_t obuf[kCommBufferSize];  // transmit frame
    uint8_t lcr, dll, dlh;      // line control and divisor latch as found at open
    uint8_t imask;              // 8259 mask as found at open
    it_type oldvects[2];        // vectors 0x0B and 0x0C as found at open
    it_type old_timer;          // vector 8 as found at open; the timer hook chains to it
    TimeStamp start;            // reference moment of timeout()
};

// Back to the state at program start (for tests; the program starts there).
void resetComm();
const CommState& commState();

// Used by the downloader.
uint8_t initSerial(int port, uint32_t baud, int ItDis);
void closeSerial();
// Length 1 to 512. 0 = started, 1 = the previous frame was still going out after 500 ms.
int put_block(const uint8_t* data, uint16_t Length);
// Length 1 to 512. 0 = a frame came, 1 = line error or nothing complete within TimeOut ms.
int get_block(uint8_t* data, uint16_t Length, int32_t TimeOut);

// Inside the module.
void changeBaud(uint32_t Baud);
void reinit();
void initFifos();
void clr_iir();
void com_int();
void new_timer();
int ihand();
int ohand();
int32_t timeout(int wait_flg);

// Polled and auxiliary operations (the downloader does not use them).
int serialOut(uint8_t x);
int serialIn(int32_t time);
void sendBreak();
void WaitEmpty();
void SpeedUp(uint32_t baud);
int32_t systime();

}  // namespace teldo
