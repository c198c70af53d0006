// A UART line for tests: bytes (with line errors) arrive at given times, transmitted bytes
// are recorded with the time their start bit left, and a responder may answer them.
#pragma once
#include <stdint.h>

#include <functional>
#include <vector>

#include "dos/pc/machine.h"

namespace teldo::pc {

class ScriptedLine final : public Line {
public:
    struct Arrival {
        Nanos at;
        uint8_t byte;
        uint8_t errors;  // LSR bits: parity, framing, break
    };
    struct Sent {
        Nanos at;
        uint8_t byte;
    };
    using Responder = std::function<void(ScriptedLine& line, uint8_t byte, Nanos at)>;

    // A byte whose last bit arrives at `at`.
    void arrive(Nanos at, uint8_t byte, uint8_t errors = 0);
    // count bytes, the first at `at`, then one every `spacing`.
    void arrive(Nanos at, const uint8_t* bytes, int count, Nanos spacing);
    void setResponder(Responder responder) { responder_ = std::move(responder); }

    const std::vector<Sent>& sent() const { return sent_; }
    std::vector<uint8_t> sentBytes() const;
    uint16_t divisor() const { return divisor_; }
    uint8_t format() const { return format_; }
    bool dtr() const { return dtr_; }
    bool rts() const { return rts_; }
    bool breakOn() const { return break_; }
    int pending() const { return static_cast<int>(arrivals_.size()); }
    // Bytes the UART's wire queue refused.
    int refused() const { return refused_; }

    void transmit(uint8_t byte) override;
    void setFormat(uint16_t divisor, uint8_t format) override;
    void setBreak(bool on) override { break_ = on; }
    void setModemControl(bool dtr, bool rts) override;
    Nanos nextArrival() const override;
    void deliverDue(Nanos t, Uart& uart) override;

    // The time source transmit() stamps with (the machine's present).
    void setClock(const std::function<Nanos()>& now) { now_ = now; }

private:
    std::vector<Arrival> arrivals_;  // sorted by time
    std::vector<Sent> sent_;
    Responder responder_;
    std::function<Nanos()> now_;
    uint16_t divisor_ = 0;
    uint8_t format_ = 0;
    bool dtr_ = false, rts_ = false, break_ = false;
    int refused_ = 0;
};

}  // namespace teldo::pc
