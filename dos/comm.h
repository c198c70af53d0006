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
    uint16_t portbase{0};
    int16_t sPort{1};
    uint16_t divisor{1};
    int16_t noSerFifo{0};
    SharedU16 itimer{0};
    SharedU16 ipoi{0};
    SharedU16 ilen{0};
    SharedU16 ifull{0};  // Length - 1 of the frame awaited: a restarted frame expects it again
    SharedU16 imsg{0};
    SharedU16 ierr{0};
    SharedU16 opoi{0};
    SharedU16 olen{0};
    SharedU16 omsg{0};
    SharedU16 oempty{1};
    volatile uint8_t ibuf[kCommBufferSize];
    volatile uint8_t obuf[kCommBufferSize];
    uint8_t lcr, dll, dlh;
    uint8_t imask;
    it_type oldvects[2];
    it_type old_timer;
    TimeStamp start;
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
